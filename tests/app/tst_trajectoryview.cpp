// The window's trajectory side on real GROMACS output: the four views and their fallbacks,
// refused and damaged files, the slider, playback, "Show input", "Latest GROMACS structure"
// and the VMD export.
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "pdblines.h"
#include "testsettings.h"
#include "viewer/pdbviewerwidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace
{

// The macro must expand to a string literal, since it is joined to "/trajectory" at compile time.
// The source names in the data tables are relative to this folder.
const QString dataDir = QStringLiteral(QUORMD_TEST_DATA "/trajectory");

// The names keep the order of the units, so a comparison with an expected list also checks which
// chain comes first.
QStringList unitNames(const std::vector<PdbProtein>& units)
{
    QStringList names;
    for (const PdbProtein& unit : units)
        names << unit.name;
    return names;
}

// Every atom has the same weight, whatever its unit or element. The units must hold at least one
// atom, because the count divides the sum.
QVector3D meanPosition(const std::vector<PdbProtein>& units)
{
    QVector3D sum;
    int count = 0;
    for (const PdbProtein& unit : units)
        for (const AtomRecord& atom : unit.atoms)
        {
            sum += atom.position;
            ++count;
        }
    return sum / float(count);
}

// The lookup goes by the item's data key, not by its visible text, so it holds in either language.
// An unknown key gives -1, which would leave the combo box with nothing selected.
int viewIndex(const QComboBox* combo, const QString& view)
{
    return combo->findData(view);
}

// The coordinate columns of every atom record, model after model.
QByteArrayList pdbCoordinateLines(const QString& path)
{
    // A file that cannot be opened gives an empty list, the same result as a file without atom
    // records.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines;
    // Offset 30 with length 24 covers PDB columns 31 to 54, the three 8-character fields x, y and
    // z. They stay as text, so a comparison is exact to the last printed digit and ignores names,
    // numbering and header records.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("ATOM") || line.startsWith("HETATM"))
            lines << line.mid(30, 24);
    return lines;
}

} // namespace

// Qt Test runs the private slots in their declared order and calls each "_data" slot first to fill
// the rows of its test. Tests share only the settings folder; the project folder is new for each
// row. A typical test puts files in place with provide(), loads them through loadView(), then
// compares the window's labels, log, slider and viewer with the loaded frames. The checks read the
// window's own members directly, so renaming one there breaks this code.
class TrajectoryViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and, for a test with data, before each of its rows.
    void init();

    void loadsTheViewsTrajectory_data();
    void loadsTheViewsTrajectory();
    void missingTrajectoryWarns();
    void unreadableTrajectoryWarnsOnRequest();
    void refusedTrajectoryKeepsPreviousView_data();
    void refusedTrajectoryKeepsPreviousView();
    void viewChangeLoadsOnlyInSimulationMode();
    void sliderShowsFrameUnderFixedCamera();
    void playbackLoopsAndToggles();
    void playWithoutTrajectoryTriesOneLoad();
    void oneFrameTrajectoryStaysOnItsFrame();
    void showInputLeavesTheFrames();
    void latestStructure_data();
    void latestStructure();
    void latestStructureFailures();
    void exportTrajectoryPdb();
    void pdbTrajectoriesAreWrittenFromXtcOnRequest();

private:
    // Copies test data into the project folder: pairs of (file in the data folder, name there).
    void provide(const QStringList& sourcesAndNames);
    void loadView(MainWindow& window, const QString& view);

    QTemporaryDir settingsFolder;
    // Held by pointer because init() replaces it. Deleting the old QTemporaryDir also removes its
    // folder, so no file passes from one row to the next.
    QScopedPointer<QTemporaryDir> project;
};

void TrajectoryViewTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void TrajectoryViewTest::init()
{
    // A window takes up the project folder stored in the settings, so an earlier test's folder
    // must be cleared before a new window is made.
    clearStoredSettings();
    project.reset(new QTemporaryDir);
    QVERIFY(project->isValid());
}

void TrajectoryViewTest::provide(const QStringList& sourcesAndNames)
{
    // The list is read in steps of two, source then target name. The bound index + 1 means that a
    // last entry without a partner is skipped.
    for (int index = 0; index + 1 < sourcesAndNames.size(); index += 2)
    {
        const QString target = project->filePath(sourcesAndNames[index + 1]);
        // QFile::copy refuses to overwrite, so a file provided earlier under the same name has to
        // go first. The result is not checked, because usually there is nothing to remove.
        QFile::remove(target);
        // A failed check returns from this helper and marks the test as failed, but the calling
        // test goes on to its next line.
        QVERIFY2(QFile::copy(dataDir + "/" + sourcesAndNames[index], target), qPrintable(sourcesAndNames[index]));
    }
}

void TrajectoryViewTest::loadView(MainWindow& window, const QString& view)
{
    // The run is set before the view is chosen and the button clicked, because the button looks
    // for files in the current run's folder. In a window still showing the input, the view change
    // alone loads nothing, so the click makes the only load.
    window.setCurrentRun(project->path());
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, view));
    QTest::mouseClick(window.loadTrajectoryButton, Qt::LeftButton);
}

void TrajectoryViewTest::loadsTheViewsTrajectory_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<int>("frames");

    // The segment map and the processed structure are shared by the first three rows. Each row
    // adds one trajectory under the name its view looks for.
    const QStringList run3al1 = {"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb",
                                 "processed.pdb"};
    const QStringList units3al1 = {"3al1_protein_chain_A", "3al1_protein_chain_B"};
    QTest::newRow("continuous, blank chains")
        << "continuous" << run3al1 + QStringList({"3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"})
        << "continuous no-jump interaction trajectory" << units3al1 << 3;
    // This source has two frames where the continuous one has three, so the frame count also tells
    // which file was read.
    QTest::newRow("cluster, chains from md.tpr")
        << "cluster" << run3al1 + QStringList({"3al1/md_raw_protein_trajectory.pdb", "md_bound_cluster_trajectory.pdb"})
        << "bound-complex cluster inspection view (not dissociation evidence)" << units3al1 << 2;
    // Only the aligned file is present, so the reference view has to use it and its description
    // must say "(fallback)". The 1HPV row below reads the same file name through the aligned view,
    // where that word must not appear.
    QTest::newRow("reference with only the aligned file")
        << "reference" << run3al1 + QStringList({"3al1/md_gui_continuous_trajectory.pdb", "md_gui_protein_trajectory.pdb"})
        << "PBC-corrected aligned trajectory (fallback)" << units3al1 << 3;
    // A run without PDB trajectories: each view is an XTC file read with its reference PDB.
    const QStringList xtcRun = {"3al1_views/display_segment_map.tsv", "display_segment_map.tsv",
                                "3al1_views/processed.pdb", "processed.pdb"};
    QTest::newRow("continuous XTC")
        << "continuous"
        << xtcRun + QStringList({"3al1_views/md_gui_whole_reference.pdb", "md_gui_whole_reference.pdb",
                                 "3al1_views/md_gui_nojump.xtc", "md_gui_nojump.xtc"})
        << "continuous no-jump interaction trajectory" << units3al1 << 5;
    // An XTC file holds coordinates but no atom or residue names. This row has no
    // md_gui_whole_reference.pdb, so the names have to come from processed.pdb.
    QTest::newRow("cluster XTC read with processed.pdb")
        << "cluster" << xtcRun + QStringList({"3al1_views/md_bound_cluster.xtc", "md_bound_cluster.xtc"})
        << "bound-complex cluster inspection view (not dissociation evidence)" << units3al1 << 5;
    // The two chains have the same sequence, so this row checks that they still come out as two
    // units with their own names and in order.
    QTest::newRow("1HPV identical chains")
        << "aligned"
        << QStringList({"1hpv/display_segment_map.tsv", "display_segment_map.tsv", "1hpv/processed.pdb", "processed.pdb",
                        "1hpv/md_gui_continuous_trajectory.pdb", "md_gui_protein_trajectory.pdb"})
        << "aligned conformation trajectory (fit applied)"
        << QStringList({"1hpv_protease_dimer_chain_A", "1hpv_protease_dimer_chain_B"}) << 3;
}

void TrajectoryViewTest::loadsTheViewsTrajectory()
{
    QFETCH(QString, view);
    QFETCH(QStringList, files);
    QFETCH(QString, description);
    QFETCH(QStringList, units);
    QFETCH(int, frames);

    // The files must be in the folder before the button is clicked, since that is when the window
    // looks for them.
    provide(files);
    MainWindow window;
    loadView(window, view);

    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: %1 | frames=%2").arg(description).arg(frames));
    QVERIFY(window.runLog.endsWith(QString("Loaded %1; frames: %2\n").arg(description).arg(frames)));
    QVERIFY(window.viewerShowsSimulation);
    QCOMPARE(window.trajectoryFrames.frameCount(), frames);
    QCOMPARE(window.trajectoryFrameIndex, 0);
    QCOMPARE(window.trajectorySlider->maximum(), frames - 1);
    QCOMPARE(window.trajectorySlider->value(), 0);
    QCOMPARE(unitNames(window.viewerProteins), units);
    QVERIFY(window.viewerProteins[0].color != window.viewerProteins[1].color);
    // Doubling the first unit's atom count gives the total only because both chains in these data
    // sets are equally long. The name comparison above has already established that there are two
    // units.
    QVERIFY(window.viewer->overlayText().startsWith(
        QString("Protein units: 2 | Atoms: %1 |").arg(window.viewerProteins[0].atomCount() * 2)));
    QVector3D center;
    float radius = 0.0f;
    // The camera must take its centre and radius from the whole trajectory's fixed scene. Both the
    // window's stored copy and the viewer's own values are compared with it.
    QVERIFY(window.trajectoryFrames.fixedScene(center, radius));
    QCOMPARE(window.trajectorySceneCenter, center);
    QCOMPARE(window.trajectorySceneRadius, radius);
    QCOMPARE(window.viewer->sceneCenter(), center);
    QCOMPARE(window.viewer->sceneRadius(center), radius);
}

void TrajectoryViewTest::missingTrajectoryWarns()
{
    // The recorder is made before the load so that the box the load opens is caught in its list of
    // requests.
    DialogRecorder dialogs;
    MainWindow window;
    loadView(window, "continuous");
    const QString text = "No protein trajectory found yet. Run GROMACS first.\nFolder: " + project->path();
    QVERIFY(window.runLog.endsWith(text + "\n"));
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("No trajectory"));
    QCOMPARE(dialogs.requests[0].text, text);
    QVERIFY(!window.viewerShowsSimulation);
    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: input PDBs"));
    QVERIFY(window.trajectoryFrames.empty());
}

// The button's load names the reader's refusal in a box; a view change only logs it.
void TrajectoryViewTest::unreadableTrajectoryWarnsOnRequest()
{
    // A GRO file under the trajectory's PDB name exists and can be opened but has no PDB atom
    // records, so the reader itself refuses it. This differs from the missing file of the test
    // above.
    provide({"3al1/em.gro", "md_gui_continuous_trajectory.pdb"});
    DialogRecorder dialogs;
    MainWindow window;
    loadView(window, "continuous");
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].text, QString("Could not load trajectory: No frames found in trajectory PDB."));

    // The failed load left the window in input mode, where a view change loads nothing. Setting
    // the flag by hand makes the change below attempt a load, and the box count must stay at the
    // one from the button.
    window.viewerShowsSimulation = true;
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "cluster"));
    QCOMPARE(dialogs.requests.size(), size_t(1));
}

void TrajectoryViewTest::refusedTrajectoryKeepsPreviousView_data()
{
    QTest::addColumn<QStringList>("badFile");
    QTest::addColumn<QString>("error");

    // The bad file takes the cluster view's own name, so the good continuous trajectory stays in
    // place beside it.
    QTest::newRow("not a trajectory")
        << QStringList({"3al1/em.gro", "md_bound_cluster_trajectory.pdb"}) << "No frames found in trajectory PDB.";
}

// A file of the same run that the reader refuses changes nothing but the log.
void TrajectoryViewTest::refusedTrajectoryKeepsPreviousView()
{
    QFETCH(QStringList, badFile);
    QFETCH(QString, error);

    provide({"1hpv/display_segment_map.tsv", "display_segment_map.tsv", "1hpv/processed.pdb", "processed.pdb",
             "1hpv/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    provide(badFile);
    MainWindow window;
    loadView(window, "continuous");
    // Moving to frame 1 before the refused load makes a reset visible. On frame 0 a view that had
    // been reset would look the same as one left alone.
    window.trajectorySlider->setValue(1);
    const QString status = window.viewerStatusLabel->text();
    const QVector3D shown = window.viewerProteins[0].atoms[0].position;

    // The window is in simulation mode now, so the view change itself starts the load that is
    // refused.
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "cluster"));

    QVERIFY(window.runLog.endsWith("Could not load trajectory: " + error + "\n"));
    QVERIFY(window.analysisLog->toPlainText().endsWith("Trajectory viewer unavailable: " + error));
    QCOMPARE(window.viewerStatusLabel->text(), status);
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
    QCOMPARE(window.trajectoryFrameIndex, 1);
    QCOMPARE(window.trajectorySlider->maximum(), 2);
    QCOMPARE(window.viewerProteins[0].atoms[0].position, shown);
    QCOMPARE(window.viewerProteins.size(), size_t(2));
}

void TrajectoryViewTest::viewChangeLoadsOnlyInSimulationMode()
{
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb",
             "3al1/md_raw_protein_trajectory.pdb", "md_bound_cluster_trajectory.pdb"});
    MainWindow window;
    window.setCurrentRun(project->path());
    // Successful and failed loads both write to the run log, so an unchanged log shows that the
    // view change did not try one.
    const QString log = window.runLog;
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "cluster"));
    QCOMPARE(window.runLog, log);
    QVERIFY(window.trajectoryFrames.empty());

    QTest::mouseClick(window.loadTrajectoryButton, Qt::LeftButton);
    QCOMPARE(window.trajectoryFrames.frameCount(), 2);
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "continuous"));
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
    QVERIFY(window.runLog.endsWith("Loaded continuous no-jump interaction trajectory; frames: 3\n"));
}

void TrajectoryViewTest::sliderShowsFrameUnderFixedCamera()
{
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    MainWindow window;
    loadView(window, "continuous");
    // The camera is read at frame 0 and compared again at frame 2, so a refit to the new frame
    // would show as a moved centre or another radius.
    const QVector3D center = window.viewer->sceneCenter();
    const float radius = window.viewer->sceneRadius(center);

    window.trajectorySlider->setValue(2);
    // Without the run's md.mdp the simulated time is unknown and left out.
    QCOMPARE(window.viewerStatusLabel->text(),
             QString::fromUtf8("Continuous no-jump interaction trajectory \u00b7 frame 3/3"));
    QCOMPARE(window.trajectoryFrameIndex, 2);
    // Frame indices start at 0 while the label counts from 1, so index 2 is shown as "frame 3/3".
    const std::vector<PdbProtein> third = window.trajectoryFrames.frameUnits(2);
    QCOMPARE(window.viewerProteins[1].atoms[7].position, third[1].atoms[7].position);
    // The same atom must lie elsewhere in frame 0. Without this, the comparison above would also
    // pass if the viewer had never left the first frame.
    QVERIFY(window.viewerProteins[1].atoms[7].position != window.trajectoryFrames.frameUnits(0)[1].atoms[7].position);
    QCOMPARE(window.viewer->sceneCenter(), center);
    QCOMPARE(window.viewer->sceneRadius(center), radius);

    // Indices outside 0 to 2 are ignored, not moved to the nearest end: if they were, -1 would
    // bring the view to frame 0 instead of leaving it at 2.
    window.setTrajectoryFrame(3);
    window.setTrajectoryFrame(-1);
    QCOMPARE(window.trajectoryFrameIndex, 2);
    QCOMPARE(window.viewerStatusLabel->text(),
             QString::fromUtf8("Continuous no-jump interaction trajectory \u00b7 frame 3/3"));
}

void TrajectoryViewTest::playbackLoopsAndToggles()
{
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    // The frames of this trajectory are 0.002 ps apart, every step saved.
    writeTextFile(*project, "md.mdp", "dt                  = 0.002 ; ps\nnstxout_compressed = 1\n");
    MainWindow window;
    loadView(window, "continuous");
    window.retranslateUi(true);

    QTest::mouseClick(window.playButton, Qt::LeftButton);
    QCOMPARE(window.playButton->text(), QString("暫停"));
    QVERIFY(window.playbackTimer.isActive());
    // 120 ms is about 8.3 frames per second, which the speed control below shows as 8. The
    // interval follows the control's formula only once its value is changed.
    QCOMPARE(window.playbackTimer.interval(), 120);
    // The timer drives the steps.
    QTRY_COMPARE(window.trajectoryFrameIndex, 1);
    // The timer is stopped directly, not through the button, so that it adds no steps between the
    // manual ones below. The index stays at 1 and the button still reads as playing.
    window.playbackTimer.stop();

    // This step goes from frame 1 to frame 2. Its time is index times dt times the saving
    // interval: 2 x 0.002 x 1 = 0.004 ps.
    window.playbackStep();
    QCOMPARE(window.viewerStatusLabel->text(),
             QString::fromUtf8("連續不跳躍交互作用軌跡 \u00b7 0.004 ps \u00b7 第 3/3 影格"));
    // After the last of three frames the step wraps round to index 0, and the time starts again at
    // 0.000 ps.
    window.playbackStep();
    QCOMPARE(window.trajectoryFrameIndex, 0);
    QCOMPARE(window.viewerStatusLabel->text(),
             QString::fromUtf8("連續不跳躍交互作用軌跡 \u00b7 0.000 ps \u00b7 第 1/3 影格"));
    QCOMPARE(window.trajectorySlider->value(), 0);

    // The speed control sets the step interval, in frames per second.
    QCOMPARE(window.playbackSpeedSpin->value(), 8);
    // 1000 ms / 20 frames per second = 50 ms. A request for 0 must still give a usable interval,
    // which comes out as one frame per second, 1000 ms.
    window.playbackSpeedSpin->setValue(20);
    QCOMPARE(window.playbackTimer.interval(), 50);
    window.playbackSpeedSpin->setValue(0);
    QCOMPARE(window.playbackTimer.interval(), 1000);

    window.playbackTimer.start();
    // The click has to act as a pause because the timer is running, and it must both stop the
    // timer and set the label back.
    QTest::mouseClick(window.playButton, Qt::LeftButton);
    QCOMPARE(window.playButton->text(), QString("播放"));
    QVERIFY(!window.playbackTimer.isActive());

    // The trajectory gone, the next step stops playback.
    window.playbackTimer.start();
    // Starting the timer directly does not touch the button, so its text is set by hand to match a
    // window that is playing.
    window.playButton->setText("暫停");
    window.trajectoryFrames.clear();
    window.playbackStep();
    QVERIFY(!window.playbackTimer.isActive());
    QCOMPARE(window.playButton->text(), QString("播放"));
}

void TrajectoryViewTest::playWithoutTrajectoryTriesOneLoad()
{
    DialogRecorder dialogs;
    MainWindow window;
    window.setCurrentRun(project->path());
    QTest::mouseClick(window.playButton, Qt::LeftButton);
    // Play with no frames loaded tries a load itself. The message must appear once: no second
    // attempt, and no timer left running on an empty trajectory.
    QCOMPARE(window.runLog.count("No protein trajectory found yet. Run GROMACS first."), 1);
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QVERIFY(!window.playbackTimer.isActive());
    QCOMPARE(window.playButton->text(), QString("Play"));

    // The same window finds files that appear after its first failure. The second click loads them
    // and starts playing at once, without the run being set again.
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    QTest::mouseClick(window.playButton, Qt::LeftButton);
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
    QVERIFY(window.playbackTimer.isActive());
    QCOMPARE(window.playButton->text(), QString("Pause"));
}

void TrajectoryViewTest::oneFrameTrajectoryStaysOnItsFrame()
{
    // A single-structure PDB under the trajectory's name gives a trajectory of exactly one frame.
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_latest_protein_structure.pdb", "md_gui_continuous_trajectory.pdb"});
    MainWindow window;
    loadView(window, "continuous");
    QTest::mouseClick(window.playButton, Qt::LeftButton);
    // With one frame the next index wraps to 0 again. The label keeps the text written by the
    // load, and the timer goes on, as a trajectory is still present.
    window.playbackStep();
    window.playbackStep();
    QCOMPARE(window.trajectoryFrameIndex, 0);
    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: continuous no-jump interaction trajectory | frames=1"));
    QVERIFY(window.playbackTimer.isActive());
}

// After "Show input" the viewer stays on the input units, whatever frame was shown before.
void TrajectoryViewTest::showInputLeavesTheFrames()
{
    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    MainWindow window;
    loadView(window, "continuous");
    window.trajectorySlider->setValue(2);
    QTest::mouseClick(window.showInputButton, Qt::LeftButton);

    QVERIFY(!window.viewerShowsSimulation);
    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: input PDBs"));
    // No input PDB was added in this test, so the input view has no units. Any other count would
    // mean that simulation units were still shown.
    QVERIFY(window.viewer->overlayText().startsWith("Protein units: 0 |"));
    const QString log = window.runLog;
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "aligned"));
    QCOMPARE(window.runLog, log);
    // A redraw must take its units from the input and not bring back frame 2, which was on screen
    // before the click.
    window.refreshViewer();
    QVERIFY(window.viewer->overlayText().startsWith("Protein units: 0 |"));
}

void TrajectoryViewTest::latestStructure_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("fileName");

    const QStringList run3al1 = {"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb",
                                 "processed.pdb"};
    // The md.gro here comes from another protein, so the unit names reveal it if the GRO file is
    // taken before the PDB that keeps the chains.
    QTest::newRow("chain-preserving latest PDB")
        << run3al1 + QStringList({"3al1/md_gui_latest_protein_structure.pdb", "md_gui_latest_protein_structure.pdb",
                                  "1hpv/em.gro", "md.gro"})
        << QStringList({"3al1_protein_chain_A", "3al1_protein_chain_B"}) << "md_gui_latest_protein_structure.pdb";
    // The two GRO files come from different runs, so a wrong choice is visible. GRO has no chain
    // identifiers, so the units are named from the file and a running number.
    QTest::newRow("npt.gro before em.gro")
        << run3al1 + QStringList({"1hpv/em.gro", "npt.gro", "3al1/em.gro", "em.gro"})
        << QStringList({"npt_protein_1", "npt_protein_2"}) << "npt.gro";
    QTest::newRow("processed.pdb as one unit") << run3al1 << QStringList({"processed"}) << "processed.pdb";
}

void TrajectoryViewTest::latestStructure()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, units);
    QFETCH(QString, fileName);

    provide(files);
    // A trajectory is loaded and moved to its last frame first, so that the button has frames, an
    // index and a slider range to clear.
    provide({"3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    MainWindow window;
    loadView(window, "continuous");
    window.trajectorySlider->setValue(2);
    QCOMPARE(window.latestExistingStructureFile(), project->filePath(fileName));

    QTest::mouseClick(window.latestStructureButton, Qt::LeftButton);
    QCOMPARE(window.viewerStatusLabel->text(), "Viewer: latest GROMACS structure - " + fileName);
    QCOMPARE(unitNames(window.viewerProteins), units);
    QVERIFY(window.viewerShowsSimulation);
    QVERIFY(window.trajectoryFrames.empty());
    QCOMPARE(window.trajectoryFrameIndex, 0);
    QCOMPARE(window.trajectorySlider->maximum(), 0);
    // The camera fits this structure again.
    QVERIFY((window.viewer->sceneCenter() - meanPosition(window.viewerProteins)).length() < 1e-3f);

    // With the trajectory gone, Play loads it again.
    QTest::mouseClick(window.playButton, Qt::LeftButton);
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
    QVERIFY(window.playbackTimer.isActive());
}

void TrajectoryViewTest::latestStructureFailures()
{
    MainWindow window;
    window.setCurrentRun(project->path());
    QTest::mouseClick(window.latestStructureButton, Qt::LeftButton);
    QVERIFY(window.runLog.endsWith("No GROMACS structure file found yet. Run GROMACS first.\nFolder: " + project->path()
                                   + "\n"));
    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: input PDBs"));

    provide({"3al1/display_segment_map.tsv", "display_segment_map.tsv", "3al1/processed.pdb", "processed.pdb",
             "3al1/md_gui_continuous_trajectory.pdb", "md_gui_continuous_trajectory.pdb"});
    // The second line of a GRO file is its atom count, and -12 is refused. This file is chosen
    // ahead of processed.pdb, and its failure must not lead on to that one: the loaded trajectory
    // stays as it was.
    writeTextFile(*project, "nvt.gro", "Protein in water\n -12\n");
    loadView(window, "continuous");
    const QString status = window.viewerStatusLabel->text();
    QTest::mouseClick(window.latestStructureButton, Qt::LeftButton);
    QVERIFY(window.runLog.endsWith("Viewer could not load GRO: Invalid GRO atom count.\n"));
    QCOMPARE(window.viewerStatusLabel->text(), status);
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
}

void TrajectoryViewTest::exportTrajectoryPdb()
{
    MainWindow window;
    DialogRecorder dialogs;
    window.setCurrentRun(project->path());
    const QString source = project->filePath("md_vmd_pbc_protein_trajectory.pdb");
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("No trajectory PDB"));
    QCOMPARE(dialogs.requests[0].text,
             "md_vmd_pbc_protein_trajectory.pdb was not found in the project folder. Run GROMACS analysis first.\n\n"
             "Run GROMACS first, then export again.\n\nExpected file:\n"
                 + source);

    provide({"3al1/md_raw_protein_trajectory.pdb", "md_vmd_pbc_protein_trajectory.pdb"});
    dialogs.requests.clear();
    // No answer is queued, so the save dialog counts as cancelled. It is the only request: a
    // cancelled export shows no further box.
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::SaveFile);
    QCOMPARE(dialogs.requests[0].title, QString("Export VMD trajectory PDB"));
    QCOMPARE(dialogs.requests[0].text, source);
    QCOMPARE(dialogs.requests[0].filter, QString("PDB trajectory (*.pdb)"));

    QTemporaryDir targets;
    // The target already exists and the answer below lacks the suffix. The export must add ".pdb"
    // and then replace the old content, which the byte comparison confirms.
    writeTextFile(targets, "for_vmd.pdb", "old export\n");
    dialogs.requests.clear();
    dialogs.answerNext({targets.filePath("for_vmd")});
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    QCOMPARE(dialogs.requests.back().title, QString("Exported"));
    QCOMPARE(dialogs.requests.back().text, "VMD trajectory PDB exported:\n" + targets.filePath("for_vmd.pdb")
                                               + "\n\nOpen this file in VMD as a PDB trajectory.");
    QFile exported(targets.filePath("for_vmd.pdb"));
    QFile original(source);
    QVERIFY(exported.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), original.readAll());

    dialogs.requests.clear();
    // The folder does not exist, so the copy fails. The message repeats the name unchanged, which
    // shows that the upper-case suffix is accepted and no second one added.
    const QString unreachable = targets.filePath("missing/folder/out.PDB");
    dialogs.answerNext({unreachable});
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests.back().title, QString("Export failed"));
    QCOMPARE(dialogs.requests.back().text,
             "Could not copy trajectory PDB to:\n" + unreachable + "\n\nSource:\n" + source);

    // Accepting the suggested name, the run's own file, keeps it.
    const QByteArray content = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    dialogs.answerNext({source});
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    QFile kept(source);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
}

// A run without PDB copies: the VMD export and the view export write them from the XTC files,
// with the coordinates the engine's own PDB conversion of the same frames has.
void TrajectoryViewTest::pdbTrajectoriesAreWrittenFromXtcOnRequest()
{
    // The fitted XTC goes in under the name the VMD export reads, while its expected coordinates
    // lie in the data folder's md_gui_protein_trajectory.pdb.
    provide({"3al1_views/display_segment_map.tsv", "display_segment_map.tsv", "3al1_views/processed.pdb",
             "processed.pdb", "3al1_views/md_gui_whole_reference.pdb", "md_gui_whole_reference.pdb",
             "3al1_views/md_gui_nojump.xtc", "md_gui_nojump.xtc", "3al1_views/md_analysis_whole_reference.pdb",
             "md_analysis_whole_reference.pdb", "3al1_views/md_gui_fitted.xtc", "md_vmd_fitted.xtc"});
    MainWindow window;
    window.setCurrentRun(project->path());
    // No trajectory is loaded here; choosing the view only tells the export which files to
    // convert.
    window.trajectoryViewCombo->setCurrentIndex(viewIndex(window.trajectoryViewCombo, "continuous"));
    DialogRecorder dialogs;

    const QString view = project->filePath("continuous_copy.pdb");
    dialogs.answerNext({view});
    window.exportViewAsPdb();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    // Only the coordinate columns are compared, frame after frame, so header lines and other
    // columns may differ. A lost, repeated or reordered frame, or another rounding, would still
    // fail.
    QCOMPARE(pdbCoordinateLines(view), pdbCoordinateLines(dataDir + "/3al1_views/md_gui_continuous_trajectory.pdb"));

    const QString vmd = project->filePath("for_vmd.pdb");
    dialogs.answerNext({vmd});
    window.exportTrajectoryPdb();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    QVERIFY(dialogs.requests.back().text.contains(vmd));
    QCOMPARE(pdbCoordinateLines(vmd), pdbCoordinateLines(dataDir + "/3al1_views/md_gui_protein_trajectory.pdb"));
}

// QTEST_MAIN creates the application object that widgets need before the tests run. The moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TrajectoryViewTest)
#include "tst_trajectoryview.moc"
