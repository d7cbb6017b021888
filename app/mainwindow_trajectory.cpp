// Trajectory viewing: the four trajectory views, playback, the latest structure and the VMD export.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/runsettings.h"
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

namespace
{

// "continuous no-jump interaction trajectory (fallback)" -> "Continuous no-jump interaction trajectory"
QString viewNameOfDescription(const QString& description)
{
    QString name = description.section(" (", 0, 0).trimmed();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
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
    return dtOk && stepsOk && dt > 0 && steps > 0 ? dt * steps : 0.0;
}

// Enough decimals that neighbouring frames differ: 2 for 10 ps frames, 3 for 0.002 ps.
QString simulatedTimeText(double timePs, double intervalPs)
{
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
    playbackSpeedSpin->setRange(1, 60);
    playbackSpeedSpin->setValue(8);
    playbackSpeedSpin->setSuffix(" fps");
    playbackSpeedSpin->setToolTip("Playback speed in frames per second.");
    layout->addWidget(new QLabel("Speed:"));
    layout->addWidget(playbackSpeedSpin);
    layout->addStretch(1);
    return control;
}

QString MainWindow::trajectoryFrameStatus(int frame) const
{
    QStringList parts = {trajectoryViewName};
    if (trajectoryFrameIntervalPs > 0)
        parts << simulatedTimeText(frame * trajectoryFrameIntervalPs, trajectoryFrameIntervalPs);
    parts << QString("frame %1/%2").arg(frame + 1).arg(trajectoryFrames.frameCount());
    return parts.join(QStringLiteral(" \u00b7 "));
}

void MainWindow::connectTrajectorySignals()
{
    connect(latestStructureButton, &QPushButton::clicked, this, &MainWindow::loadLatestStageStructure);
    connect(loadTrajectoryButton, &QPushButton::clicked, this, &MainWindow::loadTrajectoryOnRequest);
    connect(trajectoryViewCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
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
    connect(playbackSpeedSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int framesPerSecond) { playbackTimer.setInterval(1000 / framesPerSecond); });
    connect(exportTrajectoryPdbButton, &QPushButton::clicked, this, &MainWindow::exportTrajectoryPdb);
}

void MainWindow::loadTrajectoryOnRequest()
{
    QString problem;
    if (!loadTrajectoryFromProject(&problem))
        Dialogs::warning(this, "No trajectory", problem);
}

bool MainWindow::loadTrajectoryFromProject(QString* problem)
{
    const QString dir = currentProjectDir;
    const TrajectorySource source =
        TrajectoryLoader::trajectorySourceForView(dir, trajectoryViewCombo->currentData().toString());
    if (dir.isEmpty() || !QFileInfo::exists(source.path))
    {
        const QString text = "No protein trajectory PDB found yet. Run GROMACS first.\nFolder: " + currentRunText();
        appendLog(text);
        if (problem)
            *problem = text;
        return false;
    }

    Trajectory loaded;
    QString error;
    if (!TrajectoryLoader::loadMultiModelPdb(source.path, loaded, &error, QDir(dir).filePath("display_segment_map.tsv"),
                                             QFileInfo(source.path).dir().filePath("processed.pdb")))
    {
        appendLog("Could not load trajectory: " + error);
        analysisLog->appendPlainText("Trajectory viewer unavailable: " + error);
        if (problem)
            *problem = "Could not load trajectory: " + error;
        return false;
    }

    trajectoryFrames = std::move(loaded);
    trajectoryFrameIndex = 0;
    trajectoryViewName = viewNameOfDescription(source.description);
    trajectoryFrameIntervalPs = frameIntervalPs(dir);
    updateTrajectoryFixedScene();
    viewerProteins = trajectoryFrames.frameUnits(0);
    viewerShowsSimulation = true;
    const int frameCount = trajectoryFrames.frameCount();
    trajectorySlider->setRange(0, frameCount - 1);
    trajectorySlider->setValue(0);
    viewerStatusLabel->setText(QString("Viewer: %1 | frames=%2").arg(source.description).arg(frameCount));
    refreshViewer();
    appendLog(QString("Loaded %1; frames: %2").arg(source.description).arg(frameCount));
    return true;
}

void MainWindow::setTrajectoryFrame(int frame)
{
    const int frameCount = trajectoryFrames.frameCount();
    if (frame < 0 || frame >= frameCount)
        return;
    trajectoryFrameIndex = frame;
    viewerProteins = trajectoryFrames.frameUnits(frame);
    viewerShowsSimulation = true;
    viewer->setFixedScene(trajectorySceneCenter, trajectorySceneRadius);
    viewerStatusLabel->setText(trajectoryFrameStatus(frame));
    viewer->setProteins(&viewerProteins);
}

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
        playButton->setText("Play");
    }
    else
    {
        playbackTimer.start();
        playButton->setText("Pause");
    }
}

void MainWindow::playbackStep()
{
    if (trajectoryFrames.empty())
    {
        playbackTimer.stop();
        playButton->setText("Play");
        return;
    }
    const int next = trajectoryFrameIndex + 1 < trajectoryFrames.frameCount() ? trajectoryFrameIndex + 1 : 0;
    trajectorySlider->setValue(next);
}

void MainWindow::updateTrajectoryFixedScene()
{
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
    trajectoryFrames.clear();
    trajectoryFrameIndex = 0;
    trajectorySlider->setRange(0, 0);
    trajectorySlider->setValue(0);
    viewerStatusLabel->setText("Viewer: latest GROMACS structure - " + QFileInfo(path).fileName());
    refreshViewer();
}

void MainWindow::exportTrajectoryPdb()
{
    const QString source =
        currentProjectDir.isEmpty() ? QString() : QDir(currentProjectDir).filePath("md_vmd_pbc_protein_trajectory.pdb");
    if (source.isEmpty() || !QFileInfo::exists(source))
    {
        Dialogs::warning(this, "No trajectory PDB",
                         "md_vmd_pbc_protein_trajectory.pdb was not found in the project folder. Run GROMACS "
                         "analysis first.\n\nRun GROMACS first, then export again.\n\nExpected file:\n"
                             + (source.isEmpty() ? currentRunText() : source));
        return;
    }
    QString target =
        Dialogs::saveFileName(this, "Export VMD trajectory PDB", source, "PDB trajectory (*.pdb)");
    if (target.isEmpty())
        return;
    if (!target.endsWith(".pdb", Qt::CaseInsensitive))
        target += ".pdb";
    // The suggested target is the source itself: keeping it is the export, removing it would lose it.
    const bool sameFile = QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath();
    if (!sameFile && QFileInfo::exists(target))
        QFile::remove(target);

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool copied = sameFile || QFile::copy(source, target);
    QGuiApplication::restoreOverrideCursor();
    if (copied)
        Dialogs::information(this, "Exported",
                             "VMD trajectory PDB exported:\n" + QFileInfo(target).absoluteFilePath()
                                 + "\n\nOpen this file in VMD as a PDB trajectory.");
    else
        Dialogs::warning(this, "Export failed",
                         "Could not copy trajectory PDB to:\n" + target + "\n\nSource:\n" + source);
}
