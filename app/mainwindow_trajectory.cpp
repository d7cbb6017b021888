// Trajectory viewing: the four trajectory views, playback, the latest structure and the VMD export.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/runsettings.h"
#include "trajectory/pdbtrajectorywriter.h"
#include "viewer/pdbviewerwidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// "continuous no-jump interaction trajectory (fallback)" -> "Continuous no-jump interaction trajectory"
QString viewNameOfDescription(const QString& description)
{
    // A description without " (" comes back whole, since section() then finds a single part.
    QString name = description.section(" (", 0, 0).trimmed();
    // Indexing the first character of an empty string would be out of range.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

// What each trajectory file shows, as the window's Chinese mode names it.
const std::pair<const char*, const char*> chineseViewDescriptions[] = {
    {"reference-anchored interaction trajectory (protein 1 aligned; partner motion visible)",
     "參考錨定交互作用軌跡（蛋白質 1 對齊；可見夥伴的運動）"},
    {"aligned conformation trajectory (fit applied)", "對齊構形軌跡（已套用擬合）"},
    {"bound-complex cluster inspection view (not dissociation evidence)", "結合複合體群聚檢視（不作為解離證據）"},
    {"continuous no-jump interaction trajectory", "連續不跳躍交互作用軌跡"},
    {"continuous no-jump interaction trajectory (fallback)", "連續不跳躍交互作用軌跡（替代）"},
    {"PBC-corrected aligned trajectory (fallback)", "PBC 校正後的對齊軌跡（替代）"},
    {"PBC-corrected fitted analysis trajectory", "PBC 校正後的擬合分析軌跡"},
    {"raw trajectory (PBC artefacts may remain)", "原始軌跡（可能仍有 PBC 假影）"},
};

// The whole description has to match an entry, bracket included, which is why the fallback
// variants have entries of their own. Text with no entry is returned in English, so a description
// reworded at its source loses its translation without any error.
QString viewDescriptionText(const QString& description, bool chinese)
{
    if (!chinese)
        return description;
    for (const auto& [english, translated] : chineseViewDescriptions)
    {
        if (description == QLatin1String(english))
            return QString::fromUtf8(translated);
    }
    return description;
}

// "參考錨定交互作用軌跡（蛋白質 1 對齊；可見夥伴的運動）" -> "參考錨定交互作用軌跡"
QString chineseViewName(const QString& description)
{
    // The cut is made at the full-width bracket after translating. An untranslated description has
    // an ordinary bracket instead and therefore keeps its full text.
    return viewDescriptionText(description, true).section(QStringLiteral("（"), 0, 0).trimmed();
}

// Copies a trajectory file to target; the suggested target is the source itself, and keeping it is
// the export (removing it first would lose it).
bool copiedTrajectory(const QString& source, const QString& target, bool chinese, QString* error)
{
    // Canonical paths resolve links and relative parts, so two spellings of one file compare
    // equal. A target that does not exist yet gives an empty path, which differs from that of an
    // existing source, and the copy goes ahead.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return true;
    // QFile::copy refuses to overwrite, so an old target has to go first. A failed removal is not
    // tested here; the copy then fails and reports it.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (QFile::copy(source, target))
        return true;
    *error = (chinese ? QStringLiteral("無法將軌跡 PDB 複製到：\n%1\n\n來源：\n%2")
                      : QStringLiteral("Could not copy trajectory PDB to:\n%1\n\nSource:\n%2"))
                 .arg(target, source);
    return false;
}

// The PDB file named in a save chooser, with ".pdb" added when missing; empty when cancelled.
QString chosenPdbTarget(MainWindow& window, const QString& title, const QString& suggested)
{
    QString target =
        Dialogs::saveFileName(&window, title, suggested, window.uiText("PDB trajectory (*.pdb)", "PDB 軌跡 (*.pdb)"));
    // An empty result stays empty because the callers take it as a cancelled dialog. The test
    // ignores case: "run.PDB" is kept, while "run.xtc" becomes "run.xtc.pdb".
    if (!target.isEmpty() && !target.endsWith(".pdb", Qt::CaseInsensitive))
        target += ".pdb";
    return target;
}

// Writes target from an XTC trajectory and its reference PDB, or copies a PDB trajectory (no
// reference), under a wait cursor.
bool writtenPdbTrajectory(const MainWindow& window, const QString& source, const QString& reference,
                          const QString& target, QString* error)
{
    // Override cursors form a stack, so each set needs its restore. Keep early returns out of the
    // lines between, or the wait cursor stays on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty reference is the switch to plain copying. The error pointer must be valid, as
    // copiedTrajectory writes through it on failure.
    const bool written = reference.isEmpty() ? copiedTrajectory(source, target, window.chineseUi(), error)
                                             : PdbTrajectoryWriter::writeFromXtc(source, reference, target, error);
    QGuiApplication::restoreOverrideCursor();
    return written;
}

// The spacing of the saved frames, dt x nstxout-compressed of the run's md.mdp; 0 when unknown.
double frameIntervalPs(const QString& projectDir)
{
    QFile file(QDir(projectDir).filePath("md.mdp"));
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    const QString text = QString::fromUtf8(file.readAll());
    bool dtOk = false;
    bool stepsOk = false;
    const double dt = MdpReader::value(text, "dt").toDouble(&dtOk);
    const double steps = MdpReader::value(text, "nstxout-compressed").toDouble(&stepsOk);
    // dt is the time of one step in ps and the other value the steps between saved frames: 0.002 x
    // 5000 gives 10 ps. A missing, unreadable or non-positive value gives 0, which makes
    // trajectoryFrameStatus leave the time out.
    return dtOk && stepsOk && dt > 0 && steps > 0 ? dt * steps : 0.0;
}

// Enough decimals that neighbouring frames differ: 2 for 10 ps frames, 3 for 0.002 ps.
QString simulatedTimeText(double timePs, double intervalPs)
{
    // For 0.002 ps, -log10 is about 2.7 and rounds up to 3; for 10 ps it is -1 and the minimum of
    // 2 applies. The interval must be above zero, since the logarithm of 0 is infinite;
    // trajectoryFrameStatus checks this before calling.
    const int decimals = std::max(2, int(std::ceil(-std::log10(intervalPs))));
    return QString::number(timePs, 'f', decimals) + " ps";
}

} // namespace

QWidget* MainWindow::buildPlaybackSpeedControl()
{
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    playbackSpeedSpin = new QSpinBox;
    // The lower limit of 1 also protects the division by this value that sets the timer interval.
    playbackSpeedSpin->setRange(1, 60);
    playbackSpeedSpin->setValue(8);
    playbackSpeedSpin->setSuffix(" fps");
    playbackSpeedSpin->setToolTip("Playback speed in frames per second.");
    layout->addWidget(new QLabel("Speed:"));
    layout->addWidget(playbackSpeedSpin);
    layout->addStretch(1);
    return control;
}

// Frames count from 0 inside and from 1 on screen. With 10 ps spacing and 1000 frames, frame 2
// reads "20.00 ps" and "frame 3/1000". The time is index times interval, so it counts from the
// first saved frame. The Chinese name is derived on each call from the full description, while the
// English one was prepared at loading.
QString MainWindow::trajectoryFrameStatus(int frame) const
{
    QStringList parts = {chineseUi() ? chineseViewName(trajectoryViewDescription) : trajectoryViewName};
    if (trajectoryFrameIntervalPs > 0)
        parts << simulatedTimeText(frame * trajectoryFrameIntervalPs, trajectoryFrameIntervalPs);
    parts << QString(uiText("frame %1/%2", "第 %1/%2 影格")).arg(frame + 1).arg(trajectoryFrames.frameCount());
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The slider is the one route to a new frame: dragging and playbackStep both change its value, and
// its signal calls setTrajectoryFrame. All the widgets named here must exist before this runs.
void MainWindow::connectTrajectorySignals()
{
    connect(latestStructureButton, &QPushButton::clicked, this, &MainWindow::loadLatestStageStructure);
    connect(loadTrajectoryButton, &QPushButton::clicked, this, &MainWindow::loadTrajectoryOnRequest);
    connect(trajectoryViewCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        // Another view is loaded at once only if the viewer already shows simulation data;
        // otherwise the choice waits for the load button. Without a problem pointer a failure goes
        // to the log and opens no dialog.
        if (viewerShowsSimulation)
            loadTrajectoryFromProject();
    });
    connect(playButton, &QPushButton::clicked, this, &MainWindow::togglePlayback);
    connect(trajectorySlider, &QSlider::valueChanged, this, [this](int value) {
        // "Show input" shrinks the slider to 0-0 while the trajectory stays loaded; the value that
        // this clamps to is not a frame choice and must not switch the viewer back to the frames.
        if (trajectorySlider->maximum() == trajectoryFrames.frameCount() - 1)
            setTrajectoryFrame(value);
    });
    connect(&playbackTimer, &QTimer::timeout, this, &MainWindow::playbackStep);
    // Whole milliseconds: 8 fps gives 125 and 60 fps gives 16. A running timer takes on the new
    // interval, so playback need not be restarted.
    connect(playbackSpeedSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int framesPerSecond) { playbackTimer.setInterval(1000 / framesPerSecond); });
    connect(exportTrajectoryPdbButton, &QPushButton::clicked, this, &MainWindow::exportTrajectoryPdb);
    connect(exportViewPdbButton, &QPushButton::clicked, this, &MainWindow::exportViewAsPdb);
}

void MainWindow::loadTrajectoryOnRequest()
{
    QString problem;
    if (!loadTrajectoryFromProject(&problem))
        Dialogs::warning(this, uiText("No trajectory", "沒有軌跡"), problem);
}

// Works in two phases: finding and reading the file touch no viewer state, so after a failure the
// previous trajectory stays on screen. Only then are the frames, slider, status and view replaced
// together. A caller that wants to show the failure passes problem; the log gets it either way.
bool MainWindow::loadTrajectoryFromProject(QString* problem)
{
    const QString dir = currentProjectDir;
    const TrajectorySource source =
        TrajectoryLoader::trajectorySourceForView(dir, trajectoryViewCombo->currentData().toString());
    // The folder is tested as well as the file, because a path built from an empty folder name
    // could point into the working directory.
    if (dir.isEmpty() || !QFileInfo::exists(source.path))
    {
        // The log text stays English, while the text for the dialog follows the window's language.
        const QString text = "No protein trajectory found yet. Run GROMACS first.\nFolder: " + currentRunText();
        appendLog(text);
        if (problem)
            *problem = uiText("No protein trajectory found yet. Run GROMACS first.\nFolder: ",
                              "尚未找到蛋白質軌跡。請先執行 GROMACS。\n資料夾：")
                       + currentRunText();
        return false;
    }

    Trajectory loaded;
    QString error;
    // The segment map is looked for in the run folder, but processed.pdb beside the trajectory
    // file, which may lie in another folder.
    if (!TrajectoryLoader::loadTrajectory(source.path, loaded, &error, QDir(dir).filePath("display_segment_map.tsv"),
                                          QFileInfo(source.path).dir().filePath("processed.pdb")))
    {
        appendLog("Could not load trajectory: " + error);
        analysisLog->appendPlainText("Trajectory viewer unavailable: " + error);
        if (problem)
            *problem = uiText("Could not load trajectory: ", "無法載入軌跡：") + error;
        return false;
    }

    // The frames are replaced before the slider range is set, because the slider's handler
    // compares its maximum with the new frame count.
    trajectoryFrames = std::move(loaded);
    trajectoryFrameIndex = 0;
    trajectoryViewName = viewNameOfDescription(source.description);
    trajectoryViewDescription = source.description;
    trajectoryFrameIntervalPs = frameIntervalPs(dir);
    updateTrajectoryFixedScene();
    viewerProteins = trajectoryFrames.frameUnits(0);
    viewerShowsSimulation = true;
    const int frameCount = trajectoryFrames.frameCount();
    // If the slider stood at 40 and the new trajectory has 30 frames, the range clamps it to 29
    // and the handler shows that frame; setValue(0) then goes back to the first. If it already
    // stood at 0 no signal comes, which is why the viewer state is also set directly above.
    trajectorySlider->setRange(0, frameCount - 1);
    trajectorySlider->setValue(0);
    const QString description = source.description;
    // Set after the slider moves, since their handler writes its own frame status to the same
    // label. The lambda holds copies, so it can be run again after this method has returned.
    setLiveText(viewerStatusLabel, [this, description, frameCount] {
        return QString(uiText("Viewer: %1 | frames=%2", "檢視器：%1 | 影格數=%2"))
            .arg(viewDescriptionText(description, chineseUi()))
            .arg(frameCount);
    });
    refreshViewer();
    appendLog(QString("Loaded %1; frames: %2").arg(source.description).arg(frameCount));
    return true;
}

void MainWindow::setTrajectoryFrame(int frame)
{
    const int frameCount = trajectoryFrames.frameCount();
    // Out-of-range frames are ignored, which also covers every index when no trajectory is loaded.
    if (frame < 0 || frame >= frameCount)
        return;
    trajectoryFrameIndex = frame;
    viewerProteins = trajectoryFrames.frameUnits(frame);
    viewerShowsSimulation = true;
    // The same centre and radius for each frame, so the view is not refitted as the molecules
    // move.
    viewer->setFixedScene(trajectorySceneCenter, trajectorySceneRadius);
    setLiveText(viewerStatusLabel, [this, frame] { return trajectoryFrameStatus(frame); });
    // The viewer receives the address of the member, so viewerProteins must already hold the new
    // frame and must not be replaced by a local copy.
    viewer->setProteins(&viewerProteins);
}

// The timer itself is the playing state; no separate flag has to be kept in step with it. The
// first press with nothing loaded tries to load, and if that fails the user has already seen the
// warning.
void MainWindow::togglePlayback()
{
    if (trajectoryFrames.empty())
    {
        loadTrajectoryOnRequest();
        if (trajectoryFrames.empty())
            return;
    }
    if (playbackTimer.isActive())
    {
        playbackTimer.stop();
        playButton->setText(uiText("Play", "播放"));
    }
    else
    {
        playbackTimer.start();
        playButton->setText(uiText("Pause", "暫停"));
    }
}

void MainWindow::playbackStep()
{
    // Loading a single structure clears the frames without stopping the timer, so the next tick
    // ends playback and resets the button.
    if (trajectoryFrames.empty())
    {
        playbackTimer.stop();
        playButton->setText(uiText("Play", "播放"));
        return;
    }
    // Playback loops: with 1000 frames, index 999 is followed by 0.
    const int next = trajectoryFrameIndex + 1 < trajectoryFrames.frameCount() ? trajectoryFrameIndex + 1 : 0;
    trajectorySlider->setValue(next);
}

void MainWindow::updateTrajectoryFixedScene()
{
    // The call fills both members when it succeeds; they are handed to the viewer only then, and
    // otherwise the previous fixed scene is removed.
    if (!trajectoryFrames.fixedScene(trajectorySceneCenter, trajectorySceneRadius))
    {
        viewer->clearFixedScene();
        return;
    }
    viewer->setFixedScene(trajectorySceneCenter, trajectorySceneRadius);
}

QString MainWindow::latestExistingStructureFile() const
{
    return currentProjectDir.isEmpty() ? QString() : TrajectoryLoader::latestStructureFile(currentProjectDir);
}

// Shows one structure in place of the trajectory. It is read into a local first, so a failure
// leaves the viewer and the loaded frames as they were.
void MainWindow::loadLatestStageStructure()
{
    const QString path = latestExistingStructureFile();
    if (path.isEmpty())
    {
        appendLog("No GROMACS structure file found yet. Run GROMACS first.\nFolder: " + currentRunText());
        return;
    }
    std::vector<PdbProtein> units;
    QString error;
    if (!TrajectoryLoader::loadLatestStructure(path, units, &error))
    {
        appendLog(error);
        return;
    }

    viewerProteins = std::move(units);
    viewerShowsSimulation = true;
    viewer->clearFixedScene();
    // Cleared before the slider is reset: the handler then compares the maximum 0 with a count of
    // 0 minus 1, finds them different and ignores the clamped value.
    trajectoryFrames.clear();
    trajectoryFrameIndex = 0;
    trajectorySlider->setRange(0, 0);
    trajectorySlider->setValue(0);
    const QString fileName = QFileInfo(path).fileName();
    setLiveText(viewerStatusLabel, [this, fileName] {
        return uiText("Viewer: latest GROMACS structure - ", "檢視器：最新 GROMACS 結構 - ") + fileName;
    });
    refreshViewer();
}

// The fitted analysis trajectory for VMD: copied when the run wrote its PDB form, otherwise written
// from its XTC form and the analysis reference.
void MainWindow::exportTrajectoryPdb()
{
    const QDir run(currentProjectDir);
    const QString source = currentProjectDir.isEmpty() ? QString() : run.filePath("md_vmd_pbc_protein_trajectory.pdb");
    const QString fitted = run.filePath("md_vmd_fitted.xtc");
    const QString reference = run.filePath("md_analysis_whole_reference.pdb");
    // An existing PDB wins over conversion, and conversion needs both the fitted XTC and its
    // reference. The folder test comes first because QDir with an empty path means the working
    // directory, where files of these names would belong to no selected run.
    const bool fromXtc = !currentProjectDir.isEmpty() && !QFileInfo::exists(source) && QFileInfo::exists(fitted)
                         && QFileInfo::exists(reference);
    if (source.isEmpty() || (!QFileInfo::exists(source) && !fromXtc))
    {
        Dialogs::warning(this, uiText("No trajectory PDB", "沒有軌跡 PDB"),
                         uiText("md_vmd_pbc_protein_trajectory.pdb was not found in the project folder. Run GROMACS "
                                "analysis first.\n\nRun GROMACS first, then export again.\n\nExpected file:\n",
                                "專案資料夾中找不到 md_vmd_pbc_protein_trajectory.pdb。請先執行 GROMACS 分析。\n\n"
                                "請先執行 GROMACS，再重新輸出。\n\n預期的檔案：\n")
                             + (source.isEmpty() ? currentRunText() : source));
        return;
    }
    // When converting, this file does not exist yet, but its name still serves as the suggestion.
    const QString target = chosenPdbTarget(*this, uiText("Export VMD trajectory PDB", "輸出 VMD 軌跡 PDB"), source);
    if (target.isEmpty())
        return;
    QString error;
    const bool written = fromXtc ? writtenPdbTrajectory(*this, fitted, reference, target, &error)
                                 : writtenPdbTrajectory(*this, source, QString(), target, &error);
    if (written)
        Dialogs::information(this, uiText("Exported", "已輸出"),
                             QString(uiText("VMD trajectory PDB exported:\n%1\n\nOpen this file in VMD as a PDB "
                                            "trajectory.",
                                            "VMD 軌跡 PDB 已輸出：\n%1\n\n請在 VMD 中以 PDB 軌跡開啟此檔案。"))
                                 .arg(QFileInfo(target).absoluteFilePath()));
    else
        Dialogs::warning(this, uiText("Export failed", "輸出失敗"), error);
}

// Exports the view chosen in the combo box, even if the viewer is currently showing something else
// or that view was never loaded. The path and folder are checked as in loadTrajectoryFromProject.
void MainWindow::exportViewAsPdb()
{
    const TrajectorySource source =
        TrajectoryLoader::trajectorySourceForView(currentProjectDir, trajectoryViewCombo->currentData().toString());
    if (currentProjectDir.isEmpty() || !QFileInfo::exists(source.path))
    {
        Dialogs::warning(this, uiText("No trajectory", "沒有軌跡"),
                         uiText("No protein trajectory found yet. Run GROMACS first.\nFolder: ",
                                "尚未找到蛋白質軌跡。請先執行 GROMACS。\n資料夾：")
                             + currentRunText());
        return;
    }
    // completeBaseName drops only the last suffix: "a.b.xtc" becomes "a.b.pdb". For a view that is
    // already a PDB in the run folder this suggests the source itself, which copiedTrajectory
    // accepts without copying.
    const QString suggested = QDir(currentProjectDir).filePath(QFileInfo(source.path).completeBaseName() + ".pdb");
    const QString target = chosenPdbTarget(*this, uiText("Export PDB trajectory", "輸出 PDB 軌跡"), suggested);
    if (target.isEmpty())
        return;
    QString error;
    // XTC holds coordinates but no atom names, so it needs a reference structure; a PDB source
    // leaves this empty and is copied.
    const QString reference =
        TrajectoryLoader::isXtcFile(source.path) ? TrajectoryLoader::xtcReferencePath(source.path) : QString();
    if (writtenPdbTrajectory(*this, source.path, reference, target, &error))
        Dialogs::information(this, uiText("Exported", "已輸出"),
                             uiText("Exported:\n", "已輸出：\n") + QFileInfo(target).absoluteFilePath());
    else
        Dialogs::warning(this, uiText("Export failed", "輸出失敗"), error);
}
