/*
 * Checks the installation of a packaged GROMACS engine through the main window. Each package is
 * built on the spot from shell scripts that print a version report, placed in an installers folder
 * beside the test program, and installed with installBundledGmx(). The results are read from the
 * recorded dialogs, the path field, the stored settings, the log and the engine folder.
 * initTestCase() first redirects the settings, the data folder and PATH. init() then wipes the
 * state before each test, so a test has to write its own package before it installs.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <vector>

namespace
{

// One file of a fake engine package.
struct PackageFile
{
    QString path;    // relative to the package root
    QString content; // file text
    // An entry written with two values, {path, text}, is executable; plain data files have to pass
    // false.
    bool executable = true;
};

// An engine that answers the version query like GROMACS without a GPU backend.
QString fakeEngine(const QString& version)
{
    // printf repeats its format for each argument, so fakeEngine("2026.1") prints two lines:
    // "GROMACS version:    2026.1" and "GPU support:        disabled". The version sits inside
    // single quotes in the script and must not contain one itself.
    return "#!/bin/sh\nprintf '%s\\n' 'GROMACS version:    " + version + "' 'GPU support:        disabled'\n";
}

#ifdef Q_OS_WIN
// The dialog text lists platform-specific program names, and the failure test compares it in full.
const QString installFailedText = QStringLiteral(
    "Archive was extracted, but no executable gmx.exe, gmx_mpi.exe, or gmx_d.exe could be detected.");
#else
const QString installFailedText =
    QStringLiteral("Archive was extracted, but no executable gmx, gmx_mpi, or gmx_d could be detected.");
#endif

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    // QFile::open() does not create folders, so the parent path comes first. write() returns -1 on
    // an error, so an empty text with 0 bytes written still counts as success. The file is closed
    // when the function returns, before a caller packs or runs it.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

bool runTool(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess tool;
    tool.setWorkingDirectory(workingFolder);
    tool.start(program, arguments);
    // waitForFinished() is false both when the program cannot start and when 30 seconds run out.
    // The exit code means something only after a normal exit, hence the order of the checks.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Packs the files into a .tar.gz or .zip archive (by the archive's name) with the system tools.
bool writePackage(const QString& archive, const std::vector<PackageFile>& files)
{
    // The files are laid out here as they should appear in the package; the folder disappears when
    // the function returns.
    QTemporaryDir stage;
    for (const PackageFile& file : files)
    {
        const QString path = QDir(stage.path()).filePath(file.path);
        if (!writeFile(path, file.content))
            return false;
        // setPermissions() replaces the whole set, so reading and writing are listed as well. The
        // archive carries these bits, which is how a test can ship an engine that is not
        // executable.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (file.executable)
            permissions |= QFile::ExeOwner;
        QFile::setPermissions(path, permissions);
    }
    // zip adds to an archive that already exists, which would keep entries of an earlier package.
    // The parent folder is created next because removeInstallation() deletes it.
    QFile::remove(archive);
    if (!QDir().mkpath(QFileInfo(archive).path()))
        return false;
    // Packing "." from the stage folder keeps the entry paths relative to the package root. The
    // tools run inside that folder, so the archive path must be absolute.
    if (archive.endsWith(".zip"))
        return runTool("zip", {"-q", "-r", archive, "."}, stage.path());
    return runTool("tar", {"-czf", archive, "-C", stage.path(), "."}, stage.path());
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls init() and cleanup() around
// each data row, not just around each test function.
class EngineInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutArchiveExplainsWhereToPutOne();
    void lookupBeforeAnyInstallation();

    void installsPackagedEngine_data();
    void installsPackagedEngine();
    void archiveWithoutWorkingEngineFails_data();
    void archiveWithoutWorkingEngineFails();
    void secondInstallationReplacesFirst();
    void startupPrefersInstalledEngine();

private:
    QString archivePath(const QString& name) const;
    void removeInstallation();

    QTemporaryDir settingsFolder;
    QTemporaryDir searchFolder; // the whole search path: the archive tools, and no GROMACS
    QString systemEngine;       // a GROMACS on the search path, for the test that puts one there
    // Set in initTestCase() once the test mode is on, and deleted with its contents around each
    // test.
    QString engineFolder;
    QString installersFolder;
};

void EngineInstallTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QVERIFY(searchFolder.isValid());
    isolateUserSettings(settingsFolder);
    // Must come before writableLocation(): without the test mode that call returns the user's real
    // data folder, which removeInstallation() would then delete.
    QStandardPaths::setTestModeEnabled(true);
    engineFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Last guard before anything is deleted. If a check fails in initTestCase(), Qt Test runs none
    // of the test functions.
    QVERIFY2(engineFolder.contains("/.qttest/"), qPrintable(engineFolder));
    installersFolder = QDir(QCoreApplication::applicationDirPath()).filePath("installers");

    const QDir search(searchFolder.path());
    // The tools are looked up while PATH still has its original value; after qputenv() below, only
    // these links can be found.
    for (const char* tool : {"tar", "gzip", "zip", "unzip"})
    {
        const QString program = QStandardPaths::findExecutable(tool);
        // A missing tool is passed over here. tar and gzip are demanded below, while zip and unzip
        // only decide whether the zip row runs.
        if (!program.isEmpty())
            QVERIFY(QFile::link(program, search.filePath(tool)));
    }
    QVERIFY2(QFileInfo::exists(search.filePath("tar")) && QFileInfo::exists(search.filePath("gzip")),
             "tar and gzip are needed to build the test packages");
    systemEngine = search.filePath("gmx");
    // The fake engines still run with this short PATH, because they name /bin/sh by its full path
    // and use only commands built into the shell.
    qputenv("PATH", QFile::encodeName(searchFolder.path()));
}

void EngineInstallTest::init()
{
    clearStoredSettings();
    removeInstallation();
    // An engine left on the search path could be picked up by the next test. remove() just returns
    // false when there is none.
    QFile::remove(systemEngine);
}

void EngineInstallTest::cleanup()
{
    // init() cleans up too, but only this call runs after the last test and leaves no packages
    // beside the test program.
    removeInstallation();
}

void EngineInstallTest::removeInstallation()
{
    // removeRecursively() accepts a folder that does not exist, so this also works before the
    // first installation.
    QDir(engineFolder).removeRecursively();
    QDir(installersFolder).removeRecursively();
}

QString EngineInstallTest::archivePath(const QString& name) const
{
    return QDir(installersFolder).filePath(name);
}

void EngineInstallTest::withoutArchiveExplainsWhereToPutOne()
{
    MainWindow window;
    // A path that is already set shows that an installation that cannot start leaves the field
    // alone.
    window.gmxPathEdit->setText("/opt/previous/bin/gmx");
    DialogRecorder dialogs;
    window.installBundledGmx();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("No optional GROMACS package"));
    QCOMPARE(dialogs.requests[0].text,
             QString("No optional packaged GROMACS archive was found next to the application.\n"
                     "Place a compatible Linux GROMACS package at installers/gromacs_linux.tar.gz, or use Browse to "
                     "select an existing executable.\n"
                     "When an engine is distributed with Quor MD, retain the license and corresponding-source "
                     "materials for that exact package."));
    QCOMPARE(window.gmxPathEdit->text(), QString("/opt/previous/bin/gmx"));
}

void EngineInstallTest::lookupBeforeAnyInstallation()
{
    MainWindow window;
    // With nothing installed, the path is the default place under the engine folder, although no
    // file exists there.
    QCOMPARE(window.internalGmxPath(), QDir(engineFolder).filePath("gromacs/bin/gmx"));
    // Blank names need their own result, since Qt takes an empty QDir path as the current folder
    // and a search would then walk through that.
    QCOMPARE(window.findGmxUnderDirectory(""), QString());
    QCOMPARE(window.findGmxUnderDirectory("  "), QString());
    QCOMPARE(window.findGmxUnderDirectory(engineFolder), QString());
}

void EngineInstallTest::installsPackagedEngine_data()
{
    QTest::addColumn<QString>("tarEngine"); // engine path inside gromacs_linux.tar.gz; empty: no such archive
    QTest::addColumn<QString>("zipEngine"); // engine path inside gromacs_linux.zip; empty: no such archive
    QTest::addColumn<QString>("installed"); // expected executable, relative to the engine folder
    QTest::addColumn<QString>("version");

    QTest::newRow("tar.gz") << "gromacs/bin/gmx" << "" << "gromacs/bin/gmx" << "2026.2-tar";
    QTest::newRow("zip") << "" << "gromacs/bin/gmx" << "gromacs/bin/gmx" << "2026.2-zip";
    // Both archives unpack to the same path, so only the version suffix shows which one was used:
    // "-tar" here.
    QTest::newRow("both: tar.gz first") << "gromacs/bin/gmx" << "gromacs/bin/gmx" << "gromacs/bin/gmx" << "2026.2-tar";
    // The expected path is not the default gromacs/bin/gmx, so internalGmxPath() has to return the
    // engine that was found.
    QTest::newRow("own layout, MPI build") << "GROMACS-2026.2/bin/gmx_mpi" << "" << "GROMACS-2026.2/bin/gmx_mpi"
                                           << "2026.2-tar";
}

void EngineInstallTest::installsPackagedEngine()
{
    QFETCH(QString, tarEngine);
    QFETCH(QString, zipEngine);
    QFETCH(QString, installed);
    QFETCH(QString, version);
    const QDir search(searchFolder.path());
    // Checked in the search folder, as the application sees no other programs. QSKIP leaves out
    // just this row.
    if (!zipEngine.isEmpty() && !(QFileInfo::exists(search.filePath("zip")) && QFileInfo::exists(search.filePath("unzip"))))
        QSKIP("zip packages need the zip and unzip programs");
    const PackageFile licence{"LICENSE.txt", "LGPL-2.1", false};
    if (!tarEngine.isEmpty())
        QVERIFY(writePackage(archivePath("gromacs_linux.tar.gz"), {{tarEngine, fakeEngine("2026.2-tar")}, licence}));
    if (!zipEngine.isEmpty())
        QVERIFY(writePackage(archivePath("gromacs_linux.zip"), {{zipEngine, fakeEngine("2026.2-zip")}, licence}));

    MainWindow window;
    DialogRecorder dialogs;
    window.installBundledGmx();

    const QString executable = QDir(engineFolder).filePath(installed);
    QCOMPARE(dialogs.requests.size(), size_t(0));
    QCOMPARE(window.gmxPathEdit->text(), executable);
    // QSettings objects for the same file share their data within a process, so this one sees the
    // window's change at once.
    QCOMPARE(QSettings("Tessaline", "Quor MD").value("gmxPath").toString(), executable);
    QCOMPARE(window.internalGmxPath(), executable);
    // Just the value of the version line is kept: "GROMACS version:    2026.2-zip" gives
    // "2026.2-zip".
    QCOMPARE(window.detectedGmxReport, version);
    QCOMPARE(window.gpuDecisionText, QString("CPU mode: selected GROMACS does not report an enabled GPU backend."));
    const QString log = window.logView->toPlainText();
    QVERIFY(log.contains("Installing optional packaged GROMACS engine; Quor MD will detect the installed engine "
                         "version and CPU/GPU capability after extraction. See licenses/ for any engine included with "
                         "this distribution."));
    // The log ends with the script's whole output, without its final line break.
    QVERIFY(log.endsWith("Packaged GROMACS engine installed and detected:\nGROMACS version:    " + version +
                         "\nGPU support:        disabled"));
}

void EngineInstallTest::archiveWithoutWorkingEngineFails_data()
{
    QTest::addColumn<QString>("enginePath");   // empty: the archive holds no file named like an engine
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("found"); // what the engine lookup finds, relative to the engine folder

    QTest::newRow("no engine file") << "" << "" << true << "";
    // The name fits, but the lookup passes over a file that cannot be executed.
    QTest::newRow("gmx without the executable bit") << "gromacs/bin/gmx" << fakeEngine("2026.2") << false << "";
    // The lookup does return this file; the installation fails because its output is no GROMACS
    // version report.
    QTest::newRow("gmx that is not GROMACS") << "gromacs/bin/gmx" << "#!/bin/sh\necho 'Usage: convert'\n" << true
                                             << "gromacs/bin/gmx";
}

void EngineInstallTest::archiveWithoutWorkingEngineFails()
{
    QFETCH(QString, enginePath);
    QFETCH(QString, engineText);
    QFETCH(bool, executable);
    QFETCH(QString, found);
    // This file is in each row's package, so its presence afterwards proves that the archive was
    // unpacked.
    std::vector<PackageFile> files{{"gromacs/share/README", "GROMACS documentation", false}};
    if (!enginePath.isEmpty())
        files.push_back({enginePath, engineText, executable});
    QVERIFY(writePackage(archivePath("gromacs_linux.tar.gz"), files));

    MainWindow window;
    window.gmxPathEdit->setText("/opt/previous/bin/gmx");
    DialogRecorder dialogs;
    window.installBundledGmx();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("Install failed"));
    QCOMPARE(dialogs.requests[0].text, installFailedText);
    QCOMPARE(window.gmxPathEdit->text(), QString("/opt/previous/bin/gmx"));
    // A failed installation does not undo the extraction; the unpacked files stay in the engine
    // folder.
    QVERIFY(QFileInfo::exists(QDir(engineFolder).filePath("gromacs/share/README")));
    // The lookup does not judge what the program prints, so the last row still finds its gmx here.
    QCOMPARE(window.findGmxUnderDirectory(engineFolder),
             found.isEmpty() ? QString() : QDir(engineFolder).filePath(found));
}

void EngineInstallTest::secondInstallationReplacesFirst()
{
    const QString archive = archivePath("gromacs_linux.tar.gz");
    MainWindow window;
    QVERIFY(writePackage(archive, {{"gromacs/bin/gmx", fakeEngine("2026.1")}}));
    window.installBundledGmx();
    const QString firstExecutable = window.gmxPathEdit->text();
    QCOMPARE(window.detectedGmxReport, QString("2026.1"));

    // The new package has the same engine path, so only the reported version, 2026.1 before and
    // 2026.2 after, can prove that the file was replaced and queried again.
    QVERIFY(writePackage(archive, {{"gromacs/bin/gmx", fakeEngine("2026.2")}}));
    DialogRecorder dialogs;
    window.installBundledGmx();
    QCOMPARE(dialogs.requests.size(), size_t(0));
    QCOMPARE(window.gmxPathEdit->text(), firstExecutable);
    QCOMPARE(window.detectedGmxReport, QString("2026.2"));
}

// An installed engine is found on the next start even after the field was emptied, and is
// preferred to a GROMACS on the search path.
void EngineInstallTest::startupPrefersInstalledEngine()
{
    QVERIFY(writePackage(archivePath("gromacs_linux.tar.gz"), {{"gromacs/bin/gmx", fakeEngine("2026.2-packaged")}}));
    {
        // The inner block destroys this window before the next one is built, as when the
        // application is closed and started again.
        MainWindow window;
        window.installBundledGmx();
        window.gmxPathEdit->clear();
        // clear() does not emit editingFinished(), so the signal is sent by hand to make the
        // window handle the emptied field as it would after typing.
        emit window.gmxPathEdit->editingFinished();
    }
    // Written only after the first window is gone, so both engines exist when the second one
    // starts.
    QVERIFY(writeFile(systemEngine, fakeEngine("2026.2-system")));
    QFile::setPermissions(systemEngine, QFile::ReadOwner | QFile::ExeOwner);

    MainWindow restarted;
    QCOMPARE(restarted.gmxPathEdit->text(), QDir(engineFolder).filePath("gromacs/bin/gmx"));
    QCOMPARE(restarted.detectedGmxReport, QString("2026.2-packaged"));
    QVERIFY(restarted.logView->toPlainText().startsWith("Installed Quor MD engine detected:\nGROMACS version:"));
}

// The test class is declared in this source file, so the code that moc generates for it has to be
// included here, after the class.
QTEST_MAIN(EngineInstallTest)
#include "tst_engineinstall.moc"
