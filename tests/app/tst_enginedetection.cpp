/*
 * Exercises how a MainWindow finds a GROMACS engine, reads its version report and decides whether
 * to offer the GPU. Fake engines, nvidia-smi and lspci are small shell scripts in a temporary
 * folder that init() empties and makes the whole search path, so a test's scripts are the machine
 * the window sees. Scripts that startup detection should find must exist before the window is
 * constructed, since detection runs in the constructor. The tests then compare the path field,
 * stored setting, decision text, tool tip and log with exact expected texts. The last test uses a
 * real /usr/bin/gmx instead and skips itself when that cannot give a fixed answer.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace
{

// Marks a tool row whose tool is absent from the search path.
const QString missingTool = QStringLiteral("<missing>");

// Device lines as `lspci -mm -nn` prints them.
const QString nvidiaVga = QStringLiteral(
    R"(01:00.0 "VGA compatible controller [0300]" "NVIDIA Corporation [10de]" "GA102 [GeForce RTX 3080] [2206]" -ra1 -p00 "NVIDIA Corporation [10de]" "Device [1467]")");
// The vendor field ends in two bracketed parts, and only the last one, the numeric id, may be
// stripped: "[AMD/ATI] [1002]" has to become "[AMD/ATI]".
const QString amdDisplay = QStringLiteral(
    R"(03:00.0 "Display controller [0380]" "Advanced Micro Devices, Inc. [AMD/ATI] [1002]" "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] [73bf]" -rc1 -p00 "" "")");
// Carries the AMD vendor name on a device that is not a display controller, so a search for the
// vendor anywhere in the listing would wrongly count it as a Radeon.
const QString amdAudio = QStringLiteral(
    R"(00:1f.3 "Audio device [0403]" "Advanced Micro Devices, Inc. [AMD] [1022]" "Family 17h HD Audio Controller [15e3]" -p00 "" "")");
const QString hostBridge = QStringLiteral(R"(00:00.0 "Host bridge [0600]" "Intel Corporation [8086]" "Device [0d57]" -p00 "" "")");

// The doubled backslash leaves \n for the shell's printf to expand, while the final \n ends the
// script line itself.
const QString nvidiaSmiListingOneGpu = QStringLiteral("printf 'NVIDIA GeForce RTX 3080, 550.54.14\\n'\n");
// Prints a non-empty line and then fails, so output alone cannot pass as evidence of a GPU.
const QString nvidiaSmiWithoutDriver = QStringLiteral(
    "printf 'NVIDIA-SMI has failed because it could not communicate with the NVIDIA driver.\\n'\nexit 9\n");
// The opposite case: a successful exit code with no GPU listed, which must not count as evidence
// either.
const QString nvidiaSmiListingNothing = QStringLiteral("exit 0\n");

// The Chinese tool tip builders below embed this version, so they only match engines whose report
// was made with it.
const QString fakeVersion = QStringLiteral("2026.2-fake");

// A version report in the layout of `gmx --version`; an empty GPU line leaves that line out.
QString versionReport(const QString& version, const QString& gpuSupport)
{
    // The version appears twice: in the banner, which the log checks look for, and on the "GROMACS
    // version:" line, whose bare value the tests expect in detectedGmxReport.
    QString report = ":-) GROMACS - gmx, " + version + " (-:\n\nGROMACS version:    " + version +
                     "\nPrecision:          mixed\n";
    // An empty value drops the whole line instead of leaving a label with no value, which gives
    // the "no GPU support line" row a report different from "disabled".
    if (!gpuSupport.isEmpty())
        report += "GPU support:        " + gpuSupport + "\n";
    return report + "SIMD instructions:  AVX2_256\n";
}

// These sentence builders repeat the window's wording character for character, because the tests
// compare with QCOMPARE. A change of wording in the window needs the same change here.
QString noBackendSentence()
{
    return QStringLiteral("CPU mode: selected GROMACS does not report an enabled GPU backend.");
}

QString noEvidenceSentence(const QString& backend)
{
    return "CPU mode: GROMACS reports " + backend +
           " support, but matching local GPU/runtime evidence was not detected.";
}

QString gpuOfferedSentence(const QString& backend)
{
    return "GPU preliminarily enabled: GROMACS reports " + backend +
           " support and candidate hardware was detected. The run performs a one-step GPU compatibility probe and "
           "automatically falls back to CPU if this engine cannot execute on that device.";
}

// The Chinese builders return the whole tool tip, version line included. The English ones return
// only the decision, and gpuDecision() puts the "Detected GROMACS" line in front.
QString noBackendChinese()
{
    return "已偵測 GROMACS：" + fakeVersion + "\n目前選擇的 GROMACS 未回報已啟用的 GPU 後端，將使用 CPU 模式。";
}

QString noEvidenceChinese(const QString& backend)
{
    return "已偵測 GROMACS：" + fakeVersion + "\nGROMACS 回報 " + backend +
           " 支援，但未偵測到相符的本機 GPU／執行環境證據，將使用 CPU 模式。";
}

QString gpuOfferedChinese(const QString& backend)
{
    return "已偵測 GROMACS：" + fakeVersion + "\n已勾選 GPU：GROMACS 回報 " + backend +
           " 支援且偵測到候選硬體。執行時會實測相容性；失敗時自動改用 CPU。";
}

void writeFile(const QString& path, const QString& text)
{
    // The file is closed when this local goes out of scope, so the text is flushed and a script is
    // no longer open for writing by the time a window starts it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

const QString noValidEngineSentence = QStringLiteral("CPU mode: no validated GPU acceleration selected.");
const QString noValidEngineToolTip = QStringLiteral("No valid GROMACS executable is selected; CPU mode is used.");

} // namespace

// Qt Test calls initTestCase() once and init() before each data row, not just before each test
// function, so rows of the same test do not see each other's scripts or settings. A slot ending in
// _data supplies the rows for the slot of the same name.
class EngineDetectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionQueryReadsBothChannels_data();
    void versionQueryReadsBothChannels();
    void pathsThatAreNeverRun_data();
    void pathsThatAreNeverRun();
    void hangingEngineIsKilledAndInvalid();

    void videoControllerNamesFromLspci_data();
    void videoControllerNamesFromLspci();

    void gpuDecision_data();
    void gpuDecision();
    void noValidEngineInChinese();

    void startupSearchesSystemNamesInOrder_data();
    void startupSearchesSystemNamesInOrder();
    void startupKeepsOnlyAWorkingSelectedPath_data();
    void startupKeepsOnlyAWorkingSelectedPath();
    void editedPathIsSavedAndReevaluated();
    void browsePicksAnExecutable();
    void cancelledBrowseChangesNothing();

    void debianGromacsOnFreshStart();

private:
    // The write helpers return the full path of the script, which tests use when an engine is to
    // be selected by path instead of found by name.
    QString writeScript(const QString& name, const QString& body);
    QString writeEngine(const QString& name, const QString& standardOutput, const QString& standardError = QString(),
                        int exitCode = 0);
    void writeLspci(const QString& output);
    bool ran(const QString& tool) const;
    QString storedGmxPath() const;

    // Both folders live as long as the test object and are deleted with it. Settings and tools are
    // kept apart because init() deletes the files in the tool folder by listing them.
    QTemporaryDir settingsFolder;
    QTemporaryDir toolFolder; // the only folder on the search path: fake engines and tools
};

void EngineDetectionTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QVERIFY(toolFolder.isValid());
    isolateUserSettings(settingsFolder);
    // Keeps a packaged engine the user installed out of the detection under test.
    QStandardPaths::setTestModeEnabled(true);
}

void EngineDetectionTest::init()
{
    // Clearing the stored path makes the next window behave as on a first start; a path saved by
    // an earlier test would otherwise be tried as the selected engine.
    clearStoredSettings();
    QDir tools(toolFolder.path());
    // This also removes the .out and .err texts and the .ran markers. A leftover lspci.ran would
    // make ran() report a call that the current row never made.
    for (const QString& entry : tools.entryList(QDir::Files))
        QVERIFY(tools.remove(entry));
    // Replaces the search path instead of extending it, so a real gmx, nvidia-smi or lspci on the
    // machine cannot be found by name.
    qputenv("PATH", QFile::encodeName(toolFolder.path()));
}

// The scripts run with only the tool folder on their search path, so they use shell built-ins
// and absolute paths.
QString EngineDetectionTest::writeScript(const QString& name, const QString& body)
{
    const QString path = QDir(toolFolder.path()).filePath(name);
    writeFile(path, "#!/bin/sh\n" + body);
    // The execute bit is needed because the script is started as a program, with /bin/sh taken
    // from its first line.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// An engine that prints the given texts on its two channels and ends with the exit code.
QString EngineDetectionTest::writeEngine(const QString& name, const QString& standardOutput,
                                         const QString& standardError, int exitCode)
{
    // The texts go into files beside the script instead of into its body, so quotes, percent signs
    // or thousands of characters need no shell escaping.
    const QString texts = QDir(toolFolder.path()).filePath(name);
    writeFile(texts + ".out", standardOutput);
    writeFile(texts + ".err", standardError);
    // The first arg() fills both %1 places with the same path and the second fills %2. Engine
    // "gmx" with exit code 0 thus prints gmx.out, then gmx.err on the error channel, then exits 0.
    return writeScript(name, QString("/bin/cat '%1.out'\n/bin/cat '%1.err' >&2\nexit %2\n").arg(texts).arg(exitCode));
}

void EngineDetectionTest::writeLspci(const QString& output)
{
    // Writing no script at all is what makes the tool absent; an empty output would still leave an
    // lspci that runs successfully.
    if (output == missingTool)
        return;
    // The script first creates an empty lspci.ran beside itself, which ran() looks for. The output
    // sits in single quotes, so it must not contain one. The two-argument arg() fills both places
    // in one pass, so a %1 inside the output would stay as it is.
    writeScript("lspci", QString(": > '%1.ran'\nprintf '%s\\n' '%2'\n")
                             .arg(QDir(toolFolder.path()).filePath("lspci"), output));
}

bool EngineDetectionTest::ran(const QString& tool) const
{
    // Only scripts that write a marker can be asked about, and here that is lspci alone. For
    // another tool the answer would be false even after it ran.
    return QFileInfo::exists(QDir(toolFolder.path()).filePath(tool + ".ran"));
}

QString EngineDetectionTest::storedGmxPath() const
{
    // A new QSettings object reads the same entry the window uses. A key that was never written
    // yields an empty string, so "not stored" and "stored empty" look alike to the tests.
    return QSettings("Tessaline", "Quor MD").value("gmxPath").toString();
}

void EngineDetectionTest::versionQueryReadsBothChannels_data()
{
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("report");

    QTest::newRow("output, then error channel") << "GROMACS version: 2026.2\n" << "note on stderr\n" << 0 << true
                                                << "GROMACS version: 2026.2\nnote on stderr\n";
    // The exit code is 3 and the only hint is the word gmx on the error channel, so validity must
    // come from the text and not from how the process ended.
    QTest::newRow("only gmx on the error channel, failing exit code")
        << "" << ":-) gmx tool (-:\n" << 3 << true << ":-) gmx tool (-:\n";
    QTest::newRow("case does not matter") << "gromacs 2026\n" << "" << 0 << true << "gromacs 2026\n";
    QTest::newRow("not GROMACS") << "Usage: convert [options]\n" << "" << 0 << false << "Usage: convert [options]\n";
    // This makes 8 + 5000 = 5008 characters, so the expected report is "GROMACS " followed by 3992
    // x characters.
    const QString longReport = "GROMACS " + QString(5000, QLatin1Char('x'));
    QTest::newRow("long report cut at 4000 characters") << longReport << "" << 0 << true << longReport.left(4000);
}

void EngineDetectionTest::versionQueryReadsBothChannels()
{
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);
    QFETCH(int, exitCode);
    QFETCH(bool, valid);
    QFETCH(QString, report);

    MainWindow window;
    // The name is not one that startup searches for, and the window already exists, so the
    // explicit calls below are what runs this engine.
    const QString engine = writeEngine("candidate_engine", standardOutput, standardError, exitCode);
    QString captured;
    QCOMPARE(window.checkGmxExecutable(engine, &captured), valid);
    QCOMPARE(captured, report);
    // The report pointer is optional: a null one must give the same verdict.
    QCOMPARE(window.checkGmxExecutable(engine, nullptr), valid);
}

void EngineDetectionTest::pathsThatAreNeverRun_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("missing file") << "/nonexistent/bin/gmx";
    // Only the three engine names are left to the search path; another bare name is a missing file.
    QTest::newRow("other bare name on the search path") << "gmx_sp";
}

void EngineDetectionTest::pathsThatAreNeverRun()
{
    QFETCH(QString, path);
    // A fully working engine is put on the search path under this name, so the "gmx_sp" row fails
    // because of the name rule and not because nothing was there to run.
    writeEngine("gmx_sp", versionReport(fakeVersion, "disabled"));
    MainWindow window;
    // The sentinel shows that a rejected path leaves the caller's report alone; clearing it to an
    // empty string would fail the comparison.
    QString report = "untouched";
    QVERIFY(!window.checkGmxExecutable(path, &report));
    QCOMPARE(report, QString("untouched"));
}

void EngineDetectionTest::hangingEngineIsKilledAndInvalid()
{
    // The engine prints a convincing version line before it hangs, so partial output must not make
    // it valid. With exec, sleep replaces the shell, so killing the started process ends the sleep
    // too and no child keeps the output channels open.
    const QString engine = writeScript("hanging_engine", "printf 'GROMACS version: 2026.2\\n'\nexec /bin/sleep 60\n");
    MainWindow window;
    window.gmxPathEdit->setText(engine);
    // Called directly because setText() does not emit editingFinished, so changing the field from
    // code does not by itself count as a finished edit.
    window.updateGmxGpuCompatibility();
    QCOMPARE(window.detectedGmxReport, QString());
    QCOMPARE(window.gpuDecisionText, noValidEngineSentence);
    QCOMPARE(window.gpuCheck->toolTip(), noValidEngineToolTip);
    QVERIFY(!window.gpuCheck->isEnabled());
}

void EngineDetectionTest::videoControllerNamesFromLspci_data()
{
    QTest::addColumn<QString>("lspciOutput");
    QTest::addColumn<QString>("names");

    // Four devices go in and two come out, in listing order, joined by "; ". Each name is vendor
    // plus device without the trailing id: "GA102 [GeForce RTX 3080] [2206]" keeps its first
    // bracket and loses [2206].
    QTest::newRow("display classes only, joined")
        << QStringList{hostBridge, nvidiaVga, amdAudio, amdDisplay}.join('\n')
        << "NVIDIA Corporation GA102 [GeForce RTX 3080]; "
           "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]";
    QTest::newRow("3D controller") << R"(02:00.0 "3D controller [0302]" "NVIDIA Corporation [10de]" "GH100 [H100 PCIe] [2331]" -ra1 -p00 "" "")"
                                   << "NVIDIA Corporation GH100 [H100 PCIe]";
    QTest::newRow("no display controller") << QStringList{hostBridge, amdAudio}.join('\n') << "";
    // A missing tool gives the same empty result as a listing without display controllers, not an
    // error text.
    QTest::newRow("lspci missing") << missingTool << "";
}

void EngineDetectionTest::videoControllerNamesFromLspci()
{
    QFETCH(QString, lspciOutput);
    QFETCH(QString, names);
    writeLspci(lspciOutput);
    MainWindow window;
    QCOMPARE(window.queryWindowsVideoControllers(), names);
}

void EngineDetectionTest::gpuDecision_data()
{
    QTest::addColumn<QString>("gpuSupport"); // empty: the report has no GPU support line
    // For CUDA the rows show that nvidia-smi must both succeed and list something. An NVIDIA card
    // in the lspci output is not enough, as the failing, empty and missing nvidia-smi rows all
    // have one and are still refused.
    QTest::addColumn<QString>("nvidiaSmi");  // script body, or missingTool
    QTest::addColumn<QString>("lspci");      // output, or missingTool
    QTest::addColumn<bool>("offered");
    // False means the report alone settles the matter, so lspci must not be started. It is true
    // for any named backend, even one the window does not know.
    QTest::addColumn<bool>("hardwareQueried");
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("chineseToolTip");

    QTest::newRow("CUDA, nvidia-smi lists a GPU")
        << "CUDA" << nvidiaSmiListingOneGpu << nvidiaVga << true << true << gpuOfferedSentence("CUDA")
        << gpuOfferedChinese("CUDA");
    QTest::newRow("CUDA, nvidia-smi fails") << "CUDA" << nvidiaSmiWithoutDriver << nvidiaVga << false << true
                                            << noEvidenceSentence("CUDA") << noEvidenceChinese("CUDA");
    QTest::newRow("CUDA, nvidia-smi lists nothing") << "CUDA" << nvidiaSmiListingNothing << nvidiaVga << false << true
                                                    << noEvidenceSentence("CUDA") << noEvidenceChinese("CUDA");
    QTest::newRow("CUDA, no nvidia-smi") << "CUDA" << missingTool << nvidiaVga << false << true
                                         << noEvidenceSentence("CUDA") << noEvidenceChinese("CUDA");
    // The NVIDIA card comes first, so the match has to look beyond the first display controller.
    QTest::newRow("HIP on a Radeon") << "HIP" << missingTool << QStringList{nvidiaVga, amdDisplay}.join('\n') << true
                                     << true << gpuOfferedSentence("HIP") << gpuOfferedChinese("HIP");
    // Neither half is enough: the display controller is from the wrong vendor, and the AMD device
    // is not a display controller.
    QTest::newRow("HIP, NVIDIA card and AMD audio only")
        << "HIP" << nvidiaSmiListingOneGpu << QStringList{nvidiaVga, amdAudio}.join('\n') << false << true
        << noEvidenceSentence("HIP") << noEvidenceChinese("HIP");
    QTest::newRow("OpenCL with a display controller") << "OpenCL" << missingTool << nvidiaVga << true << true
                                                      << gpuOfferedSentence("OpenCL") << gpuOfferedChinese("OpenCL");
    QTest::newRow("OpenCL without display controller") << "OpenCL" << missingTool << hostBridge << false << true
                                                       << noEvidenceSentence("OpenCL") << noEvidenceChinese("OpenCL");
    QTest::newRow("SYCL without lspci") << "SYCL" << missingTool << missingTool << false << true
                                        << noEvidenceSentence("SYCL") << noEvidenceChinese("SYCL");
    // Working NVIDIA evidence is present, yet an unrecognised backend must fall to the "no
    // evidence" text and not borrow the evidence of another backend.
    QTest::newRow("unknown backend") << "Metal" << nvidiaSmiListingOneGpu << nvidiaVga << false << true
                                     << noEvidenceSentence("Metal") << noEvidenceChinese("Metal");
    QTest::newRow("disabled") << "disabled" << nvidiaSmiListingOneGpu << nvidiaVga << false << false
                              << noBackendSentence() << noBackendChinese();
    // A second spelling of "no backend", which must be treated like "disabled" and not as a
    // backend called None.
    QTest::newRow("None") << "None" << nvidiaSmiListingOneGpu << nvidiaVga << false << false << noBackendSentence()
                          << noBackendChinese();
    QTest::newRow("no GPU support line") << "" << nvidiaSmiListingOneGpu << nvidiaVga << false << false
                                         << noBackendSentence() << noBackendChinese();
}

// A fresh start finds the fake "gmx" on the search path and decides; switching the language
// decides again and only the tool tip changes.
void EngineDetectionTest::gpuDecision()
{
    QFETCH(QString, gpuSupport);
    QFETCH(QString, nvidiaSmi);
    QFETCH(QString, lspci);
    QFETCH(bool, offered);
    QFETCH(bool, hardwareQueried);
    QFETCH(QString, decision);
    QFETCH(QString, chineseToolTip);

    // The three tools must be in place before the window is constructed, because its constructor
    // already makes the decision checked below.
    writeEngine("gmx", versionReport(fakeVersion, gpuSupport));
    if (nvidiaSmi != missingTool)
        writeScript("nvidia-smi", nvidiaSmi);
    writeLspci(lspci);

    MainWindow window;
    // The field holds the bare name and not the full path, so the engine keeps being resolved
    // through the search path.
    QCOMPARE(window.gmxPathEdit->text(), QString("gmx"));
    QCOMPARE(window.detectedGmxReport, fakeVersion);
    QCOMPARE(window.gpuDecisionText, decision);
    QCOMPARE(window.gpuCheck->isEnabled(), offered);
    QCOMPARE(window.gpuCheck->isChecked(), offered);
    QCOMPARE(window.gpuCheck->toolTip(), "Detected GROMACS: " + fakeVersion + "\n" + decision);
    // Without an lspci script there is no marker to find, so the "SYCL without lspci" row cannot
    // check whether the query was attempted.
    if (lspci != missingTool)
        QCOMPARE(ran("lspci"), hardwareQueried);

    // Attached after startup, so it counts only what the language switch causes. Deciding again
    // must not flip the box off and on, even if it ends in the same state.
    QSignalSpy toggled(window.gpuCheck, &QCheckBox::toggled);
    window.languageCombo->setCurrentText("繁體中文");
    QCOMPARE(window.gpuCheck->toolTip(), chineseToolTip);
    // The decision text stays in English whatever the interface language; only the tool tip is
    // translated.
    QCOMPARE(window.gpuDecisionText, decision);
    QCOMPARE(window.gpuCheck->isChecked(), offered);
    QCOMPARE(toggled.count(), 0);
}

void EngineDetectionTest::noValidEngineInChinese()
{
    // The tool folder is empty here, so startup finds no engine and the window is already in the
    // "no valid engine" state.
    MainWindow window;
    window.languageCombo->setCurrentText("繁體中文");
    QCOMPARE(window.gpuCheck->toolTip(), QString("尚未選擇有效的 GROMACS 執行檔；目前使用 CPU 模式。"));
    QCOMPARE(window.gpuDecisionText, noValidEngineSentence);
    window.languageCombo->setCurrentText("English");
    QCOMPARE(window.gpuCheck->toolTip(), noValidEngineToolTip);
}

void EngineDetectionTest::startupSearchesSystemNamesInOrder_data()
{
    QTest::addColumn<QStringList>("workingEngines");
    QTest::addColumn<QStringList>("otherPrograms"); // named like an engine, but not GROMACS
    QTest::addColumn<QString>("selected");

    // The names are listed in reverse of the expected preference, so an order taken from when the
    // files were written would pick the wrong one.
    QTest::newRow("all three") << QStringList{"gmx_d", "gmx_mpi", "gmx"} << QStringList{} << "gmx";
    QTest::newRow("gmx_mpi before gmx_d") << QStringList{"gmx_d", "gmx_mpi"} << QStringList{} << "gmx_mpi";
    QTest::newRow("gmx_d alone") << QStringList{"gmx_d"} << QStringList{} << "gmx_d";
    QTest::newRow("a gmx that is not GROMACS is passed over") << QStringList{"gmx_d"} << QStringList{"gmx"} << "gmx_d";
    QTest::newRow("none") << QStringList{} << QStringList{"gmx"} << "";
}

void EngineDetectionTest::startupSearchesSystemNamesInOrder()
{
    QFETCH(QStringList, workingEngines);
    QFETCH(QStringList, otherPrograms);
    QFETCH(QString, selected);
    // The engine name goes into its version, for example "gmx_mpi-build", so the report also
    // proves which program was run and not just which name ended up in the field.
    for (const QString& name : workingEngines)
        writeEngine(name, versionReport(name + "-build", "disabled"));
    for (const QString& name : otherPrograms)
        writeEngine(name, "Usage: convert [options]\n");

    MainWindow window;
    QCOMPARE(window.gmxPathEdit->text(), selected);
    // What startup finds is saved at once, without any action by the user.
    QCOMPARE(storedGmxPath(), selected);
    const QString log = window.logView->toPlainText();
    if (selected.isEmpty())
    {
        QCOMPARE(window.detectedGmxReport, QString());
        QCOMPARE(window.gpuDecisionText, noValidEngineSentence);
#ifdef Q_OS_WIN
        QVERIFY(log.endsWith("GROMACS not detected. Use Browse to select any compatible Windows GROMACS executable, "
                             "or install an optional packaged engine."));
#else
        QVERIFY(log.endsWith("GROMACS not detected. Use Browse to select any compatible Linux GROMACS executable, "
                             "or install an optional packaged engine."));
#endif
        // The checks below need a version report, which does not exist when nothing was found.
        return;
    }
    QCOMPARE(window.detectedGmxReport, selected + "-build");
    QCOMPARE(window.gpuDecisionText, noBackendSentence());
    QVERIFY(log.startsWith("System GROMACS detected:\n:-) GROMACS - gmx, " + selected + "-build (-:"));
}

void EngineDetectionTest::startupKeepsOnlyAWorkingSelectedPath_data()
{
    QTest::addColumn<QString>("selectedOutput"); // empty: the selected file does not exist
    QTest::addColumn<QString>("expectedField");  // "<selected>" for the selected path itself
    QTest::addColumn<QString>("logStart");

    QTest::newRow("working selected path is kept")
        << versionReport("selected-build", "disabled") << "<selected>" << "GROMACS detected from selected path:\n";
    QTest::newRow("non-GROMACS selected path is replaced") << "Usage: convert [options]\n" << "gmx"
                                                           << "System GROMACS detected:\n";
    QTest::newRow("missing selected path is replaced") << "" << "gmx" << "System GROMACS detected:\n";
}

void EngineDetectionTest::startupKeepsOnlyAWorkingSelectedPath()
{
    QFETCH(QString, selectedOutput);
    QFETCH(QString, expectedField);
    QFETCH(QString, logStart);
    // A working system engine is available in all rows, so keeping the selected path is a real
    // preference and replacing it has a known result, "gmx".
    writeEngine("gmx", versionReport(fakeVersion, "disabled"));
    // The "chosen" folder is never created, so this path stays missing unless the row supplies an
    // output and a real script takes its place.
    QString selected = QDir(toolFolder.path()).filePath("chosen/gmx");
    if (!selectedOutput.isEmpty())
        selected = writeEngine("chosen_engine", selectedOutput);
    // The spaces around the stored path must not stop the engine from being found. The field is
    // trimmed before comparing, so this test accepts the spaces being either kept or dropped
    // there.
    QSettings("Tessaline", "Quor MD").setValue("gmxPath", " " + selected + " ");

    MainWindow window;
    QCOMPARE(window.gmxPathEdit->text().trimmed(), expectedField == "<selected>" ? selected : expectedField);
    QVERIFY(window.logView->toPlainText().startsWith(logStart));
}

void EngineDetectionTest::editedPathIsSavedAndReevaluated()
{
    MainWindow window;
    // Nothing is installed yet, so this fixes the starting state that the edit has to change.
    QVERIFY(!window.gpuCheck->isEnabled());
    const QString engine = writeEngine("cuda_engine", versionReport(fakeVersion, "CUDA"));
    writeScript("nvidia-smi", nvidiaSmiListingOneGpu);
    window.gmxPathEdit->setText(engine);
    // Emitted by hand to stand for the user leaving the field; this signal is what triggers both
    // the saving and the new decision.
    emit window.gmxPathEdit->editingFinished();
    QCOMPARE(storedGmxPath(), engine);
    QVERIFY(window.gpuCheck->isChecked());
    // No lspci script exists in this test, so the listing from nvidia-smi is enough evidence for
    // CUDA.
    QCOMPARE(window.gpuDecisionText, gpuOfferedSentence("CUDA"));
}

void EngineDetectionTest::browsePicksAnExecutable()
{
    MainWindow window;
    const QString engine = writeEngine("picked_engine", versionReport(fakeVersion, "disabled"));
    DialogRecorder dialogs;
    // The answer is queued before the click, since the click is what opens the dialog and uses the
    // result.
    dialogs.answerNext({engine});
    window.browseGmxButton->click();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::OpenFile);
    QCOMPARE(dialogs.requests[0].title, QString("Select GROMACS executable"));
    QCOMPARE(dialogs.requests[0].text, QString());
    QCOMPARE(dialogs.requests[0].filter, QString("All files (*)"));
    QCOMPARE(window.gmxPathEdit->text(), engine);
    QCOMPARE(storedGmxPath(), engine);
    QCOMPARE(window.detectedGmxReport, fakeVersion);
    QVERIFY(window.logView->toPlainText().contains("GROMACS detected from selected path:\n:-) GROMACS"));
}

void EngineDetectionTest::cancelledBrowseChangesNothing()
{
    // No engine is on the search path, so startup has nothing to replace this path with and the
    // field still shows it when the dialog opens.
    QSettings("Tessaline", "Quor MD").setValue("gmxPath", "/opt/gromacs/bin/gmx");
    MainWindow window;
    const QString logBefore = window.logView->toPlainText();
    DialogRecorder dialogs;
    // No answer was queued, which is the cancelled case. The request count proves that a dialog
    // did open, so the unchanged field is not just the result of a dead button.
    window.browseGmxButton->click();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(window.gmxPathEdit->text(), QString("/opt/gromacs/bin/gmx"));
    QCOMPARE(window.logView->toPlainText(), logBefore);
}

// Debian's own GROMACS, found through the search path on a fresh start.
void EngineDetectionTest::debianGromacsOnFreshStart()
{
    const QString debianGmx = QStringLiteral("/usr/bin/gmx");
    if (!QFileInfo(debianGmx).isExecutable())
        QSKIP("GROMACS is not installed at /usr/bin/gmx");
    QProcess query;
    // The expected values come from the installed engine itself, so the test does not depend on
    // which version the system has. The full path is needed because the search path still holds
    // only the tool folder.
    query.start(debianGmx, {"--version"});
    QVERIFY(query.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(query.readAllStandardOutput() + query.readAllStandardError())
                                  .split('\n');
    const auto valueOf = [&lines](const QString& key) {
        for (const QString& line : lines)
        {
            // The first line starting with the key wins, and the padding after the label is
            // trimmed: "GPU support:        disabled" gives "disabled". A key that is not found
            // gives an empty string.
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed();
        }
        return QString();
    };
    const QString version = valueOf("GROMACS version:");
    const QString gpuSupport = valueOf("GPU support:");
    QVERIFY(!version.isEmpty());
    // An absent GPU line also ends in this skip, because an empty value differs from "disabled".
    if (gpuSupport != "disabled")
        QSKIP("This GROMACS build reports a GPU backend; its decision depends on the machine's hardware");

    // Set before the window is constructed so that startup finds the real engine by name. init()
    // would put the tool folder back for a following test.
    qputenv("PATH", "/usr/bin:/bin");
    MainWindow window;
    QCOMPARE(window.gmxPathEdit->text(), QString("gmx"));
    QCOMPARE(window.detectedGmxReport, version);
    QCOMPARE(window.gpuDecisionText, noBackendSentence());
    QCOMPARE(window.gpuCheck->toolTip(), "Detected GROMACS: " + version + "\n" + noBackendSentence());
    QVERIFY(!window.gpuCheck->isEnabled());
    QVERIFY(!window.gpuCheck->isChecked());
}

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(EngineDetectionTest)
#include "tst_enginedetection.moc"
