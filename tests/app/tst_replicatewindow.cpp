// Replicate sets, continuing and extending runs, driven through the window with the installed
// GROMACS on tiny run lengths: a set of two generated with the Replicates count, run with one
// progress bar that names the replicate, analysed with the statistics across the replicates and
// their overlays in the results browser; a complete run refused continuation; a finished
// replicate extended.
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "metrics/replicatestatistics.h"
#include "plot/analysisplotwidget.h"
#include "project/replicateset.h"
#include "filetext.h"
#include "testsettings.h"
#include "trajectory/xtcfile.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>

namespace
{

const QString complexPdb = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");
constexpr int runTimeoutMs = 900000;

// Checksums of every file below folder, by relative path.
std::map<QString, QByteArray> checksums(const QString& folder)
{
    std::map<QString, QByteArray> sums;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        const QString path = files.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        sums[QDir(folder).relativeFilePath(path)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
    }
    return sums;
}

int frameCount(const QString& path)
{
    XtcIndex index;
    return XtcFile::scan(path, index) ? int(index.frames.size()) : -1;
}

// With QUORMD_SCREENSHOTS set to a folder, the tab as the user sees it, scrolled to inSight.
void saveTab(MainWindow& window, int tab, const QString& name, QWidget* inSight = nullptr)
{
    const QString folder = qEnvironmentVariable("QUORMD_SCREENSHOTS");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    window.show();
    window.resize(1366, 700);
    window.tabs->setCurrentIndex(tab);
    QApplication::processEvents();
    for (QWidget* parent = inSight ? inSight->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent))
        {
            area->ensureWidgetVisible(inSight);
            QApplication::processEvents();
            break;
        }
    window.grab().save(QDir(folder).filePath(name));
}

bool waitForRun(MainWindow& window)
{
    QSignalSpy finished(&window.runProcess, &QProcess::finished);
    return window.runProcess.state() == QProcess::NotRunning || finished.wait(runTimeoutMs);
}

} // namespace

class ReplicateWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generatedSetHasItsReplicates();
    void setRunsWithOneBarAndIsAnalysed();
    void completeRunIsNotContinued();
    void finishedReplicateIsExtended();

private:
    void prepareShortRun(MainWindow& window);

    QTemporaryDir settingsFolder;
    QTemporaryDir workspace;
    QString setFolder; // the set the run test made, for the continuation tests
};

void ReplicateWindowTest::initTestCase()
{
    if (QStandardPaths::findExecutable("gmx").isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace.path());
}

// 1 ps NVT and NPT, 2 ps production saving every step, two replicates.
void ReplicateWindowTest::prepareShortRun(MainWindow& window)
{
    DialogRecorder dialogs;
    dialogs.answerNext({complexPdb});
    window.loadPdbFiles();
    window.gmxPathEdit->setText("gmx");
    window.minimizationStepsSpin->setValue(100);
    window.nvtSpin->setValue(1);
    window.nptSpin->setValue(1);
    window.productionSpin->setValue(2);
    window.seedSpin->setValue(1000);
    window.replicatesSpin->setValue(2);
    window.cpuThreadsSpin->setValue(std::min(2, std::max(1, QThread::idealThreadCount())));
}

// "Generate" with two replicates writes a set: the prepared system's folder with a folder and
// a seed for each replicate.
void ReplicateWindowTest::generatedSetHasItsReplicates()
{
    MainWindow window;
    prepareShortRun(window);
    QVERIFY(!window.continueRunButton->isEnabled() && !window.extendRunButton->isEnabled());
    DialogRecorder dialogs;
    window.generateProject();
    QCOMPARE(int(dialogs.requests.size()), 1);
    QCOMPARE(dialogs.requests[0].text, "Replicate set of 2 independent replicates generated in a new isolated folder:\n"
                                           + window.currentProjectDir);
    ReplicateSetRecord record;
    QVERIFY(ReplicateSet::read(window.currentProjectDir, record));
    QCOMPARE(record.seeds, std::vector<int>({1001, 1002}));
    QVERIFY(QFileInfo(window.currentProjectDir + "/rep_02/run_project.sh").isFile());
    QVERIFY(window.runPickerCombos[0]->currentText().startsWith(QFileInfo(window.currentProjectDir).fileName()));

    // A replicate that never ran has no production checkpoint to extend from.
    const QString replicate = window.currentProjectDir + "/rep_01";
    window.setCurrentRun(replicate);
    QVERIFY(window.extendRunButton->isEnabled());
    const std::map<QString, QByteArray> before = checksums(replicate);
    window.extendRun();
    QCOMPARE(int(dialogs.requests.size()), 2);
    QCOMPARE(dialogs.requests[1].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[1].title, QString("Cannot extend the production"));
    QCOMPARE(window.runProcess.state(), QProcess::NotRunning);
    QVERIFY(checksums(replicate) == before);
    window.setCurrentRun(QFileInfo(replicate).path());

    saveTab(window, 1, "replicates_setup_en.png", window.replicatesSpin);
    window.applyLanguage("繁體中文");
    saveTab(window, 1, "replicates_setup_zh.png", window.replicatesSpin);
}

void ReplicateWindowTest::setRunsWithOneBarAndIsAnalysed()
{
    MainWindow window;
    prepareShortRun(window);
    // What the bar says while the set runs, and the log lines that came before each full bar.
    QStringList formats;
    QTimer sampler;
    sampler.setInterval(20);
    connect(&sampler, &QTimer::timeout, &window, [&] {
        const QString format = window.runProgressBar->format();
        if (formats.isEmpty() || formats.back() != format)
        {
            if (format.startsWith("Replicate 2/2 · [9/12]") && !formats.back().startsWith("Replicate 2/2 · [9/12]"))
                saveTab(window, 1, "replicate_run_en.png");
            formats << format;
        }
    });
    QStringList logsAtFullBar;
    connect(window.runProgressBar, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value == 100)
            logsAtFullBar << window.logView->toPlainText();
    });
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    sampler.start();
    QVERIFY(waitForRun(window));
    sampler.stop();

    setFolder = window.currentProjectDir;
    QVERIFY2(window.runStatusLabel->text() == "● DONE", qPrintable(window.runLog.right(3000)));
    QCOMPARE(window.runProgressBar->value(), 100);
    QCOMPARE(readText(setFolder + "/PIPELINE_STATUS.txt"), QString("DONE\nexit code 0\n"));
    for (const char* replicate : {"rep_01", "rep_02"})
        QCOMPARE(frameCount(QDir(setFolder).filePath(QString(replicate) + "/md.xtc")), 1001);

    // One bar for the set, naming the replicate and its stage, full only once the last replicate is done.
    QVERIFY2(std::any_of(formats.begin(), formats.end(),
                         [](const QString& format) { return format.startsWith("Replicate 1/2 · [7/12] NVT · "); }),
             qPrintable(formats.join('\n')));
    QVERIFY2(std::any_of(formats.begin(), formats.end(),
                         [](const QString& format) {
                             return format.startsWith("Replicate 2/2 · [9/12] production MD · ");
                         }),
             qPrintable(formats.join('\n')));
    QVERIFY(!logsAtFullBar.isEmpty());
    for (const QString& log : logsAtFullBar)
        QVERIFY2(log.section("=== Replicate 2/2: rep_02 ===", 1).contains("\nDONE"), qPrintable(log.right(2000)));

    QSignalSpy analysed(&window.analysisProcess, &QProcess::finished);
    window.runAnalysis();
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    QVERIFY(analysed.wait(runTimeoutMs));
    const QString log = window.analysisLog->toPlainText();
    QVERIFY2(log.contains("Official GROMACS analysis finished with exit code 0"), qPrintable(log.right(3000)));
    QVERIFY2(!log.contains("Derived interface metric generation failed"), qPrintable(log.right(3000)));
    const QString summary = readText(setFolder + "/" + ReplicateStatistics::summaryFileName);
    QVERIFY2(summary.startsWith("#") && summary.contains("\nppi_mindist\t"), qPrintable(summary));

    // The browser lists the overlays under their own labels; each plots one series per replicate.
    const std::vector<ReplicateResultFile> overlays = ReplicateStatistics::resultFiles();
    QCOMPARE(window.analysisCombo->currentData().toString(), overlays.front().fileName);
    for (const ReplicateResultFile& overlay : overlays)
    {
        const int index = window.analysisCombo->findData(overlay.fileName);
        QVERIFY2(index >= 0, qPrintable(overlay.fileName));
        QCOMPARE(window.analysisCombo->itemText(index), overlay.english);
        window.analysisCombo->setCurrentIndex(index);
        QCOMPARE(window.analysisPlot->series.size(), 2);
        QCOMPARE(window.analysisPlot->shownLegend(0), QString("rep_01"));
        QCOMPARE(window.analysisPlot->shownLegend(1), QString("rep_02"));
    }
    window.analysisCombo->setCurrentIndex(window.analysisCombo->findData(overlays.front().fileName));
    saveTab(window, 2, "replicate_overlay_en.png");
    window.applyLanguage("繁體中文");
    saveTab(window, 2, "replicate_overlay_zh.png");
    window.analysisCombo->setCurrentIndex(window.analysisCombo->findData(overlays[1].fileName));
    saveTab(window, 2, "replicate_overlay_contacts_zh.png");
}

// Continuing a complete run is refused through a message, and nothing in its folder changes.
void ReplicateWindowTest::completeRunIsNotContinued()
{
    if (setFolder.isEmpty())
        QSKIP("needs the set of the run test");
    MainWindow window;
    const QString replicate = QDir(setFolder).filePath("rep_01");
    window.setCurrentRun(replicate);
    QVERIFY(window.continueRunButton->isEnabled());
    const std::map<QString, QByteArray> before = checksums(replicate);
    DialogRecorder dialogs;
    window.continueRun();
    QCOMPARE(int(dialogs.requests.size()), 1);
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("Cannot continue the run"));
    QVERIFY2(dialogs.requests[0].text.startsWith("Nothing was changed.\n"), qPrintable(dialogs.requests[0].text));
    QCOMPARE(window.runProcess.state(), QProcess::NotRunning);
    QVERIFY(checksums(replicate) == before);
}

// A finished replicate's production extended by 1 ps: 500 more steps at the same output
// interval, in md.xtc and in its re-exported view, and the window says to analyse again.
void ReplicateWindowTest::finishedReplicateIsExtended()
{
    if (setFolder.isEmpty())
        QSKIP("needs the set of the run test");
    MainWindow window;
    const QString replicate = QDir(setFolder).filePath("rep_02");
    window.setCurrentRun(replicate);
    window.extendNsSpin->setValue(0.001);
    DialogRecorder dialogs;
    window.extendRun();
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    QVERIFY(!window.continueRunButton->isEnabled() && !window.extendRunButton->isEnabled());
    QVERIFY(waitForRun(window));
    QVERIFY2(window.runStatusLabel->text() == "● DONE", qPrintable(window.runLog.right(3000)));
    QVERIFY(window.runStatusDetailLabel->text().contains("run the GROMACS analysis again"));
    QVERIFY(window.extendRunButton->isEnabled());
    QCOMPARE(frameCount(replicate + "/md.xtc"), 1501);
    QCOMPARE(frameCount(replicate + "/md_gui_nojump.xtc"), 1501);
    QCOMPARE(readText(replicate + "/PIPELINE_STATUS.txt"), QString("DONE\nexit code 0\n"));
}

QTEST_MAIN(ReplicateWindowTest)
#include "tst_replicatewindow.moc"
