/*
 * Exercises the analysis console of the main window from the typed command to the plotted result.
 * A test fills the command and stdin fields and calls runAnalysisConsole, which either refuses
 * with a dialog or starts consoleProcess in a new folder below console_results; resulting .xvg
 * files are then listed in the result selector and shown in the plot. Tests whose names begin with
 * real need gmx on the search path and skip themselves without it, while the others use small
 * shell scripts as the engine. DialogRecorder collects the message boxes so that their kind, title
 * and text can be compared. Settings and engine scripts live in temporary folders shared by the
 * whole test object.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "plot/analysisplotwidget.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

// Upper limit for one command. The wait ends as soon as the process does, so a high value costs
// time only when something hangs.
constexpr int commandTimeoutMs = 60000;

// Ends in a colon and a space because the rows append the refused subcommand. These texts are
// compared in full, so a change of wording in the window has to be repeated here.
const QString allowListRefusal = "Only GROMACS analysis or trajectory post-processing commands are permitted here. "
                                 "The entered command is not on the validated console allow-list: ";
const QString shellRefusal =
    "Shell operators are not accepted. Put interactive selections in the Selection / stdin field.";
const QString unsafeOutputRefusal =
    "Console outputs must use relative filenames and are written inside an isolated console_results folder.";
// Expected as the last console line whenever a command ends without a result to list, including
// after a stop.
const QString noXvgLine = "No .xvg file was produced in the isolated console folder. The command may generate "
                          "another file type, print text only, or require corrected selections.";

// Stands in for gmx: records its arguments and its stdin in the working folder, and writes every
// argument ending in .xvg as a file, as an engine writes the outputs it is given.
const char* recordingEngine = "printf '%s\\n' \"$@\" > arguments.txt\n"
                              "cat > stdin.txt\n"
                              "for value in \"$@\"; do\n"
                              "  case \"$value\" in *.xvg) printf '0 1\\n1 2\\n' > \"$value\" ;; esac\n"
                              "done\n";

// Stands in for a long-running gmx command.
const char* hangingEngine = "exec sleep 60\n";

// A failed check inside a helper returns from the helper alone, so the calling test continues,
// although it is already marked as failed. The file is closed on return, which matters for scripts
// that are started right afterwards.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A missing file and an empty file both give an empty array. A test that expects empty content
// therefore needs a second sign that the engine ran, such as its arguments.txt.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are included so that a stray dot file is noticed too. If the folder does not
    // exist the walk is empty, which callers rely on when no console folder was made.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(folder).relativeFilePath(walk.next()));
    // Directory order is not defined, and the lists are compared as a whole before and after a
    // command.
    files.sort();
    return files;
}

// Gives the folders directly below console_results, one for each command that got that far, or an
// empty list when console_results does not exist.
QStringList consoleFoldersOf(const QString& projectDir)
{
    return QDir(projectDir + "/console_results").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString lastLine(const QPlainTextEdit* pane)
{
    // Takes the last text block, so a line feed at the end of the pane would make this an empty
    // string.
    return pane->document()->lastBlock().text();
}

} // namespace

// initTestCase runs once, init before each test and also before each data row, so a row does not
// start with settings stored by the row before it.
class ConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void consoleTextsFollowTheLanguage_data();
    void consoleTextsFollowTheLanguage();
    void enterAndRunButtonStartTheCommand();

    void realEnergyResultIsListedAndPlotted_data();
    void realEnergyResultIsListedAndPlotted();
    void realRmsDropsTheExecutableName_data();
    void realRmsDropsTheExecutableName();
    void realHelpRunsWithoutResult();
    void realSelectionComparesInsideQuotes();

    void refusalsAreShownAndEchoed_data();
    void refusalsAreShownAndEchoed();
    void busyTasksRefuseTheConsole_data();
    void busyTasksRefuseTheConsole();
    void runningCommandRefusesPipelineAndAnalysisUntilStopped();

    void stdinIsWrittenThenClosed_data();
    void stdinIsWrittenThenClosed();
    void adversarialCommandsStayInTheirConsoleFolder_data();
    void adversarialCommandsStayInTheirConsoleFolder();

private:
    // A project folder with the short real run's energy file, a protein-only run input and a
    // four-frame protein trajectory (tests/data/console).
    QString makeProject(const QTemporaryDir& folder);
    QString writeEngine(const QString& name, const char* body);
    static QString realEngine();
    // Runs the command as the user would and waits until it has ended.
    static void runCommand(MainWindow& window, const QString& command, const QString& stdinText = QString());

    // Both folders are members because they have to outlast the single test: windows created later
    // still use the settings folder, and the engine scripts are started from the other. They are
    // deleted together with the test object.
    QTemporaryDir settingsFolder;
    QTemporaryDir engineFolder;
};

void ConsoleTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    // Has to happen before the first MainWindow is built, so that windows work with settings in
    // the temporary folder and not with those of the person running the tests.
    isolateUserSettings(settingsFolder);
}

void ConsoleTest::init()
{
    clearStoredSettings();
}

QString ConsoleTest::makeProject(const QTemporaryDir& folder)
{
    // Works on copies, so that whatever an engine does to its inputs leaves the test data
    // unchanged. The caller's temporary folder must live as long as the window that is given the
    // returned path.
    for (const char* name : {"md.edr", "md.tpr", "md.xtc"})
        QFile::copy(QDir(QUORMD_TEST_DATA).filePath(QString("console/") + name), folder.filePath(name));
    return folder.path();
}

// The interpreter line is added here, so a body holds nothing but commands. Calling it again with
// the same name replaces the script.
QString ConsoleTest::writeEngine(const QString& name, const char* body)
{
    const QString path = engineFolder.filePath(name);
    writeFile(path, QByteArray("#!/bin/sh\n") + body);
    // Without the execute right the process could not start. The write right is kept because
    // several tests write an engine named gmx to the same path.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString ConsoleTest::realEngine()
{
    // Empty when gmx is not found, which is the condition the real tests skip on.
    return QStandardPaths::findExecutable("gmx");
}

void ConsoleTest::runCommand(MainWindow& window, const QString& command, const QString& stdinText)
{
    // The spy is connected before the command starts, so the end of a fast engine cannot be
    // missed.
    QSignalSpy finished(&window.consoleProcess, &QProcess::finished);
    window.consoleCommandEdit->setText(command);
    window.consoleStdinEdit->setPlainText(stdinText);
    window.runAnalysisConsole();
    // A refused command starts no process. Checking the state first reports that at once instead
    // of waiting for the full timeout.
    QVERIFY(window.consoleProcess.state() != QProcess::NotRunning);
    // Waiting runs the event loop, which the window needs to receive the process output and to
    // handle the end of the command.
    QVERIFY(finished.wait(commandTimeoutMs));
}

void ConsoleTest::consoleTextsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    // The texts are compared by position, so their order must match the list built by shownTexts
    // in the test.
    QTest::addColumn<QStringList>("texts"); // title, syntax, stdin label, output label, placeholders, buttons
    QTest::newRow("English")
        << "English"
        << QStringList{"GROMACS Analysis Console",
                       "Command syntax: enter an analysis subcommand, e.g.  energy -f md.edr -o my_temperature.xvg  "
                       "or  rms -s md.tpr -f md.xtc -o custom_rmsd.xvg\nYou may also begin with gmx. Shell operators "
                       "are not accepted. Output .xvg files are written inside an isolated console_results folder "
                       "and added to Results automatically.",
                       "Selection / stdin lines, one response per line (optional):",
                       "Console output:",
                       "Example: energy -f md.edr -o console_temperature.xvg",
                       "Example for gmx energy:\nTemperature",
                       "Run console analysis",
                       "Stop console analysis"};
    QTest::newRow("Traditional Chinese")
        << "繁體中文"
        << QStringList{"GROMACS 分析主控台",
                       "指令格式：輸入分析子命令，例如 energy -f md.edr -o my_temperature.xvg 或 rms -s md.tpr -f "
                       "md.xtc -o custom_rmsd.xvg\n也可以用 gmx 開頭。不接受殼層運算符號。輸出的 .xvg 檔會存入"
                       "隔離的 console_results 資料夾，並自動加入結果選單。",
                       "選擇項目／標準輸入，每行一個回應（選填）：",
                       "主控台輸出：",
                       "範例：energy -f md.edr -o console_temperature.xvg",
                       "gmx energy 範例：\nTemperature",
                       "執行主控台分析",
                       "停止主控台分析"};
}

void ConsoleTest::consoleTextsFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    MainWindow window;
    // Reads the widgets anew at each call, so the same function serves before and after a language
    // change.
    const auto shownTexts = [&window] {
        return QStringList{window.consoleGroup->title(),
                           window.consoleHelpLabel->text(),
                           window.consoleStdinLabel->text(),
                           window.consoleOutputLabel->text(),
                           window.consoleCommandEdit->placeholderText(),
                           window.consoleStdinEdit->placeholderText(),
                           window.runConsoleButton->text(),
                           window.stopConsoleButton->text()};
    };
    const QStringList englishTexts = shownTexts();

    // Selects the other language first. A combo box reports no change when its current entry is
    // selected again, so without this step the English row would test nothing.
    window.languageCombo->setCurrentText(language == "English" ? "繁體中文" : "English");
    window.languageCombo->setCurrentText(language);
    QCOMPARE(shownTexts(), texts);
    window.languageCombo->setCurrentText("English");
    // Returning to English must give back exactly the texts the window had when it was built, so
    // both ways of setting them have to agree.
    QCOMPARE(shownTexts(), englishTexts);

    // The group closes the results tab, in the pane below the analysis log.
    const auto* panes = qobject_cast<QSplitter*>(window.analysisLog->parentWidget()->parentWidget());
    QVERIFY(panes);
    QCOMPARE(panes->indexOf(window.analysisLog->parentWidget()), 1);
    QVERIFY(panes->widget(2)->isAncestorOf(window.consoleGroup));
    QVERIFY(window.consoleHelpLabel->wordWrap());
    QCOMPARE(window.consoleStdinEdit->maximumHeight(), 70);
    QVERIFY(window.consoleOutput->isReadOnly());
    // Once the pane holds 4000 lines the oldest are dropped, which bounds the memory a talkative
    // command can take.
    QCOMPARE(window.consoleOutput->maximumBlockCount(), 4000);
    QCOMPARE(window.consoleOutput->minimumHeight(), 145);
}

void ConsoleTest::enterAndRunButtonStartTheCommand()
{
    MainWindow window;
    DialogRecorder dialogs;
    // The command field is still empty, so a refusal proves that the Return key and the button
    // both reach the start routine without needing an engine.
    QTest::keyClick(window.consoleCommandEdit, Qt::Key_Return);
    window.runConsoleButton->click();
    window.stopConsoleButton->click();
    // Three actions but two dialogs: Stop does nothing, without complaint, when no command is
    // running.
    QCOMPARE(dialogs.requests.size(), size_t(2));
    for (const DialogRequest& request : dialogs.requests)
    {
        QCOMPARE(request.kind, DialogRequest::Warning);
        QCOMPARE(request.title, QString("No command"));
        QCOMPARE(request.text, QString("Enter a GROMACS analysis command first."));
    }
    QVERIFY(window.consoleOutput->toPlainText().isEmpty());
}

void ConsoleTest::realEnergyResultIsListedAndPlotted_data()
{
    // The suffix that marks a console result in the selector is translated, while the file name in
    // front of it is not.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("entry");
    QTest::newRow("English") << "English" << "temp.xvg (console)";
    QTest::newRow("Traditional Chinese") << "繁體中文" << "temp.xvg（主控台）";
}

// The engine field holds the bare name engine detection records for an engine on the search path.
void ConsoleTest::realEnergyResultIsListedAndPlotted()
{
    QFETCH(QString, language);
    QFETCH(QString, entry);
    if (realEngine().isEmpty())
        QSKIP("GROMACS (gmx) is not on the search path.");
    QTemporaryDir project;
    MainWindow window;
    window.languageCombo->setCurrentText(language);
    window.gmxPathEdit->setText("gmx");
    window.setCurrentRun(makeProject(project));
    DialogRecorder dialogs;

    // gmx energy asks for the terms to extract, and the stdin text answers that prompt.
    runCommand(window, "gmx energy -f md.edr -o temp.xvg", "Temperature");
    QVERIFY(dialogs.requests.empty());
    const QString folder = window.consoleFolder;
    // The project path is escaped because it is literal text inside a pattern. The folder name
    // must end in groups of 8, 6 and 3 digits.
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(project.path())
                                + "/console_results/run_\\d{8}_\\d{6}_\\d{3}$")
                 .match(folder)
                 .hasMatch(),
             qPrintable(folder));
    // Results are identified by their path relative to the project. The same string serves as
    // entry in consoleResultFiles and as data of the selector item, so the comparisons below use
    // it for both.
    const QString relative = QDir(project.path()).relativeFilePath(folder + "/temp.xvg");
    const QString output = window.consoleOutput->toPlainText();
    // The engine runs inside the console folder, where md.edr does not exist. The echoed command
    // therefore shows the input as an absolute path into the project, while the output name stays
    // relative and lands in the console folder.
    QVERIFY2(output.startsWith("\n> gmx energy -f " + project.path() + "/md.edr -o temp.xvg\n"
                               "Isolated output folder: " + folder + "\n[stdin selections supplied]\n"),
             qPrintable(output));
    QVERIFY2(output.endsWith("Console command finished with exit code 0.\nAdded console result to selector: "
                             + relative),
             qPrintable(output));
    QVERIFY(!QFileInfo::exists(project.filePath("temp.xvg")));

    QCOMPARE(window.consoleResultFiles, QStringList{relative});
    QCOMPARE(window.analysisCombo->currentData().toString(), relative);
    QCOMPARE(window.analysisCombo->currentText(), entry);
    QCOMPARE(window.analysisPlot->sourcePath, folder + "/temp.xvg");
    QCOMPARE(window.analysisPlot->series.size(), 1);
    QVERIFY(window.analysisPlot->series[0].size() >= 2);
    // Counting exactly one log line catches a result that is loaded twice, for instance once when
    // it is listed and again when it is selected.
    QCOMPARE(window.analysisLog->toPlainText().count("Displayed result file: temp.xvg"), 1);
    QCOMPARE(window.aboutView->toPlainText(), window.bundledLicenseNotice(language != "English"));

    // The same command again gets a folder of its own; both results stay listed.
    runCommand(window, "gmx energy -f md.edr -o temp.xvg", "Temperature");
    QVERIFY(window.consoleFolder != folder);
    const QString second = QDir(project.path()).relativeFilePath(window.consoleFolder + "/temp.xvg");
    // Both files are called temp.xvg, so the folder part of the relative path is what keeps the
    // entries apart. The newest one becomes the current entry.
    QCOMPARE(window.consoleResultFiles, QStringList({relative, second}));
    QVERIFY(window.analysisCombo->findData(relative) >= 0);
    QCOMPARE(window.analysisCombo->currentData().toString(), second);
    QCOMPARE(window.analysisPlot->sourcePath, window.consoleFolder + "/temp.xvg");
}

// The leading executable name is recognised in any mix of capitals, with .exe, as the MPI variant
// or behind a folder. These files need not exist: the name is dropped and the engine from the path
// field is started.
void ConsoleTest::realRmsDropsTheExecutableName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("GMX.EXE") << "GMX.EXE";
    QTest::newRow("Gmx_Mpi") << "Gmx_Mpi";
    QTest::newRow("with a folder") << "/opt/gromacs/bin/gmx";
}

void ConsoleTest::realRmsDropsTheExecutableName()
{
    QFETCH(QString, executable);
    if (realEngine().isEmpty())
        QSKIP("GROMACS (gmx) is not on the search path.");
    QTemporaryDir project;
    MainWindow window;
    window.gmxPathEdit->setText(realEngine());
    window.setCurrentRun(makeProject(project));

    // gmx rms asks twice, for the group to fit and for the group to measure, so two answers are
    // supplied.
    runCommand(window, executable + " rms -s md.tpr -f md.xtc -o r.xvg", "Backbone\nBackbone");
    const QString output = window.consoleOutput->toPlainText();
    // However the executable was typed, the echo shows plain gmx, followed by both input files as
    // absolute paths.
    QVERIFY2(output.contains("\n> gmx rms -s " + project.path() + "/md.tpr -f " + project.path()
                             + "/md.xtc -o r.xvg\n"),
             qPrintable(output));
    QVERIFY2(output.contains("Console command finished with exit code 0."), qPrintable(output));
    QCOMPARE(window.analysisPlot->sourcePath, window.consoleFolder + "/r.xvg");
    // value(0) gives an empty series when nothing was plotted, so a failure shows up as a wrong
    // size and not as an index out of range.
    QCOMPARE(window.analysisPlot->series.value(0).size(), 4); // one RMSD value per frame
}

void ConsoleTest::realHelpRunsWithoutResult()
{
    if (realEngine().isEmpty())
        QSKIP("GROMACS (gmx) is not on the search path.");
    QTemporaryDir project;
    MainWindow window;
    window.gmxPathEdit->setText(realEngine());
    window.setCurrentRun(makeProject(project));

    // Typed without gmx in front, which the echo adds. Printing text alone is a normal success:
    // exit code 0, no new entry in the results and a line saying that no .xvg file was made.
    runCommand(window, "help");
    const QString output = window.consoleOutput->toPlainText();
    QVERIFY2(output.startsWith("\n> gmx help\nIsolated output folder: "), qPrintable(output));
    QVERIFY2(output.contains("SYNOPSIS"), qPrintable(output));
    QVERIFY2(output.endsWith("Console command finished with exit code 0.\n" + noXvgLine), qPrintable(output));
    QVERIFY(window.consoleResultFiles.isEmpty());
}

// "<" inside a quoted selection reaches the engine as part of one argument: 4 of the 24 C-alpha
// atoms of the test protein have a residue number below 105, in every one of the 4 frames.
void ConsoleTest::realSelectionComparesInsideQuotes()
{
    if (realEngine().isEmpty())
        QSKIP("GROMACS (gmx) is not on the search path.");
    QTemporaryDir project;
    MainWindow window;
    window.gmxPathEdit->setText(realEngine());
    window.setCurrentRun(makeProject(project));
    DialogRecorder dialogs;

    // The raw string keeps the inner quotes, which the console has to interpret itself since no
    // shell is involved. The -os file holds the size of the selection for each frame.
    runCommand(window, R"(gmx select -s md.tpr -f md.xtc -select "name CA and resnr < 105" -os ca_count.xvg)");
    QVERIFY(dialogs.requests.empty());
    const QString output = window.consoleOutput->toPlainText();
    QVERIFY2(output.contains("Console command finished with exit code 0."), qPrintable(output));
    QCOMPARE(window.analysisPlot->sourcePath, window.consoleFolder + "/ca_count.xvg");
    const QList<QPointF> counts = window.analysisPlot->series.value(0);
    QCOMPARE(counts.size(), 4);
    for (const QPointF& count : counts)
        QCOMPARE(count.y(), 4.0);
}

// Refusals caused by the text of the command are echoed in the console pane as well. Those caused
// by its surroundings, such as the engine or the project folder, appear in the dialog alone, and
// so does the empty command.
void ConsoleTest::refusalsAreShownAndEchoed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("engine");  // "recording" for the recording engine, else the field's text
    QTest::addColumn<QString>("project"); // "project", "missing" or "console_results is a file"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("echoed");    // the refusal is also the last console line after "BLOCKED: "
    QTest::addColumn<int>("folders");    // console folders made

    QTest::newRow("empty command") << "   " << "recording" << "project" << "No command"
                                   << "Enter a GROMACS analysis command first." << false << 0;
    // Once the executable name is dropped nothing remains. This is a blocked command and not an
    // empty field, hence the different title and the echo.
    QTest::newRow("executable name alone") << "gmx" << "recording" << "project" << "Command blocked"
                                           << "No GROMACS command was entered." << true << 0;
    QTest::newRow("not allow-listed") << "mdrun -deffnm x" << "recording" << "project" << "Command blocked"
                                      << allowListRefusal + "mdrun" << true << 0;
    QTest::newRow("pipe") << "energy -f md.edr | grep Temperature" << "recording" << "project"
                          << "Command blocked" << shellRefusal << true << 0;
    // The comparison sign inside the quotes is acceptable, as realSelectionComparesInsideQuotes
    // shows; the one behind the closing quote is what triggers the refusal.
    QTest::newRow("redirection after a quoted selection")
        << R"(select -s md.tpr -select "resnr < 105" > out.txt)" << "recording" << "project" << "Command blocked"
        << shellRefusal << true << 0;
    // Fixes the order of the checks. Engine and project are both unusable here, yet the message is
    // about the command, so its text is examined first.
    QTest::newRow("blocked before the engine is looked at")
        << "mdrun" << "" << "missing" << "Command blocked" << allowListRefusal + "mdrun" << true << 0;
    QTest::newRow("no engine") << "energy -f md.edr" << "" << "project" << "GROMACS not found"
                               << "Select a valid gmx.exe before running console analysis." << false << 0;
    QTest::newRow("engine file missing") << "energy -f md.edr" << "/nonexistent/bin/gmx" << "project"
                                         << "GROMACS not found"
                                         << "Select a valid gmx.exe before running console analysis." << false << 0;
    QTest::newRow("bare name not on the search path")
        << "energy -f md.edr" << "quormd_engine_nowhere" << "project" << "GROMACS not found"
        << "Select a valid gmx.exe before running console analysis." << false << 0;
    // The marker stands for a path that is not known until the test has created its temporary
    // folder; the test puts it in before comparing.
    QTest::newRow("no project folder") << "energy -f md.edr" << "recording" << "missing"
                                       << "Project directory not found"
                                       << "Select a valid project directory first.\nFolder: @@GONE@@" << false << 0;
    // A plain file already occupies the name console_results, so a folder cannot be created there.
    QTest::newRow("console folder cannot be made")
        << "energy -f md.edr" << "recording" << "console_results is a file" << "Console directory failed"
        << "Could not create isolated console output directory." << false << 0;
    // Output paths are examined after the console folder has been made, so one folder remains. The
    // test still requires that it contains no file.
    QTest::newRow("output in the parent folder") << "energy -f md.edr -o ../r.xvg" << "recording" << "project"
                                                 << "Unsafe output path" << unsafeOutputRefusal << true << 1;
    QTest::newRow("absolute output") << "rms -s md.tpr -f md.xtc -o /tmp/r.xvg" << "recording" << "project"
                                     << "Unsafe output path" << unsafeOutputRefusal << true << 1;
}

void ConsoleTest::refusalsAreShownAndEchoed()
{
    QFETCH(QString, command);
    QFETCH(QString, engine);
    QFETCH(QString, project);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, echoed);
    QFETCH(int, folders);
    QTemporaryDir projectFolder;
    makeProject(projectFolder);
    // The fetched text is a copy local to this row, so it can be changed in place.
    text.replace("@@GONE@@", projectFolder.filePath("gone"));
    if (project == "console_results is a file")
        writeFile(projectFolder.filePath("console_results"), "not a folder");
    MainWindow window;
    window.gmxPathEdit->setText(engine == "recording" ? writeEngine("gmx", recordingEngine) : engine);
    window.setCurrentRun(project == "missing" ? projectFolder.filePath("gone") : projectFolder.path());
    window.consoleCommandEdit->setText(command);
    // Created after the window is set up, so the single request counted below comes from the run
    // itself.
    DialogRecorder dialogs;

    window.runAnalysisConsole();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, title);
    QCOMPARE(dialogs.requests[0].text, text);
    // Compares the whole pane, so a refused command may leave nothing else there, such as an echo
    // of the command line.
    QCOMPARE(window.consoleOutput->toPlainText(), echoed ? "BLOCKED: " + text : QString());
    QCOMPARE(window.consoleProcess.state(), QProcess::NotRunning);
    if (project != "console_results is a file")
        QCOMPARE(consoleFoldersOf(projectFolder.path()).size(), folders);
    QCOMPARE(filesBelow(projectFolder.path() + "/console_results"), QStringList());
}

void ConsoleTest::busyTasksRefuseTheConsole_data()
{
    QTest::addColumn<QString>("busy");
    // The kind is stored as a plain int, so the enumeration need not be known to Qt's type system.
    // Both sides are converted in the comparison.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString taskText =
        "Wait for the simulation or standard analysis task to finish before running a console analysis.";
    QTest::newRow("pipeline") << "pipeline" << int(DialogRequest::Warning) << "Task running" << taskText;
    QTest::newRow("standard analysis") << "analysis" << int(DialogRequest::Warning) << "Task running" << taskText;
    // Starting a second console command is answered with an information box, whereas the two other
    // tasks give a warning.
    QTest::newRow("console command") << "console" << int(DialogRequest::Information) << "Console analysis running"
                                     << "A console analysis command is already running.";
}

void ConsoleTest::busyTasksRefuseTheConsole()
{
    QFETCH(QString, busy);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QTemporaryDir project;
    MainWindow window;
    window.setCurrentRun(makeProject(project));
    window.consoleCommandEdit->setText("energy -f md.edr -o temp.xvg");
    // For the console row this first choice is replaced below, after a genuine console command has
    // been started.
    QProcess* process = busy == "pipeline" ? &window.runProcess : &window.analysisProcess;
    if (busy == "console")
    {
        window.gmxPathEdit->setText(writeEngine("gmx_hanging", hangingEngine));
        window.runAnalysisConsole();
        process = &window.consoleProcess;
    }
    else
    {
        window.gmxPathEdit->setText(writeEngine("gmx", recordingEngine));
        // A sleeping process started in the window's own process object is enough, because the
        // state of that object is what makes the window busy.
        process->start("sleep", {"60"});
    }
    QVERIFY(process->waitForStarted());
    // Taken after the busy task has started: in the console row the running command already owns a
    // folder, and the refused one must not add another.
    const QStringList foldersBefore = consoleFoldersOf(project.path());
    DialogRecorder dialogs;

    window.runAnalysisConsole();
    // The process is ended before the comparisons, since a failing comparison leaves the test at
    // once and would destroy the window with a process still running.
    process->kill();
    process->waitForFinished();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(int(dialogs.requests[0].kind), kind);
    QCOMPARE(dialogs.requests[0].title, title);
    QCOMPARE(dialogs.requests[0].text, text);
    QCOMPARE(consoleFoldersOf(project.path()), foldersBefore);
}

// The opposite direction to busyTasksRefuseTheConsole: while a console command runs, neither the
// simulation nor the standard analysis may start. Each refusal names the action it prevented.
void ConsoleTest::runningCommandRefusesPipelineAndAnalysisUntilStopped()
{
    QTemporaryDir project;
    MainWindow window;
    // This script replaces its shell with sleep, so a stop reaches the long-running program itself
    // and leaves no child behind.
    window.gmxPathEdit->setText(writeEngine("gmx_hanging", hangingEngine));
    window.setCurrentRun(makeProject(project));
    window.consoleCommandEdit->setText("energy -f md.edr");
    window.runAnalysisConsole();
    QVERIFY(window.consoleProcess.waitForStarted());
    DialogRecorder dialogs;

    window.runProject();
    window.runAnalysis();
    QCOMPARE(dialogs.requests.size(), size_t(2));
    QCOMPARE(dialogs.requests[0].title, QString("Console analysis running"));
    QCOMPARE(dialogs.requests[0].text, QString("Stop the console analysis command before launching a simulation."));
    QCOMPARE(dialogs.requests[1].title, QString("Console analysis running"));
    QCOMPARE(dialogs.requests[1].text,
             QString("Stop the console analysis command before running the standard analysis pipeline."));
    QCOMPARE(window.runProcess.state(), QProcess::NotRunning);
    QCOMPARE(window.analysisProcess.state(), QProcess::NotRunning);

    window.stopAnalysisConsole();
    // No event loop runs in the test between the stop and this check, so stopAnalysisConsole has
    // to wait for the end of the process before it returns.
    QCOMPARE(window.consoleProcess.state(), QProcess::NotRunning);
    const QStringList lines = window.consoleOutput->toPlainText().split('\n');
    // Takes the two lines before the last. The exit code is read from the process because a
    // stopped program has no fixed one.
    QCOMPARE(lines.mid(lines.size() - 3, 2),
             QStringList({"Stopping console analysis command...", QString("Console command finished with exit code %1.")
                                                                      .arg(window.consoleProcess.exitCode())}));
    QCOMPARE(lines.last(), noXvgLine);

    // A second stop finds nothing running and must leave the pane as it is, without another
    // stopping message.
    window.stopAnalysisConsole();
    QCOMPARE(lastLine(window.consoleOutput), noXvgLine);
}

void ConsoleTest::stdinIsWrittenThenClosed_data()
{
    QTest::addColumn<QString>("stdinText");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("marked"); // "[stdin selections supplied]" is echoed
    // An engine reading line by line needs the last answer to be terminated, so a missing line
    // feed is added, and an existing one is not doubled.
    QTest::newRow("line feed added") << "Backbone\nBackbone" << QByteArray("Backbone\nBackbone\n") << true;
    QTest::newRow("line feed kept") << "Temperature\n" << QByteArray("Temperature\n") << true;
    // Text made of nothing but blanks is passed on byte for byte but does not count as a
    // selection, so the note in the console is missing.
    QTest::newRow("blank text sent unchanged") << "  \n" << QByteArray("  \n") << false;
    QTest::newRow("nothing") << "" << QByteArray() << false;
}

// The recording engine reads stdin to its end: the command ends only once the channel is closed.
void ConsoleTest::stdinIsWrittenThenClosed()
{
    QFETCH(QString, stdinText);
    QFETCH(QByteArray, received);
    QFETCH(bool, marked);
    QTemporaryDir project;
    MainWindow window;
    window.gmxPathEdit->setText(writeEngine("gmx", recordingEngine));
    window.setCurrentRun(makeProject(project));

    runCommand(window, "energy -f md.edr", stdinText);
    QCOMPARE(fileContent(window.consoleFolder + "/stdin.txt"), received);
    // Shows that the engine gets each word as a separate argument, without the executable name and
    // with the input as an absolute path. It also proves that the engine ran in the row whose
    // stdin is empty.
    QCOMPARE(fileContent(window.consoleFolder + "/arguments.txt"),
             QByteArray("energy\n-f\n") + QFile::encodeName(project.path()) + "/md.edr\n");
    QCOMPARE(window.consoleOutput->toPlainText().contains("\n[stdin selections supplied]\n"), marked);
}

void ConsoleTest::adversarialCommandsStayInTheirConsoleFolder_data()
{
    QTest::addColumn<QString>("command");   // {sandbox} stands for the folder holding the project
    // An empty list doubles as the mark of a refusal, so a row for an accepted command needs at
    // least its subcommand here.
    QTest::addColumn<QStringList>("received"); // the engine's arguments; empty when refused
    QTest::newRow("parent folder") << "energy -f md.edr -o ../x.xvg" << QStringList{};
    QTest::newRow("absolute") << "energy -f md.edr -o {sandbox}/x.xvg" << QStringList{};
    QTest::newRow("absolute, double dash") << "energy -f md.edr --o {sandbox}/x.xvg" << QStringList{};
    // The path begins inside the console folder, but sub/.. cancels out and ../x.xvg remains, so
    // looking at the first part alone would not be enough.
    QTest::newRow("climbs out of a subfolder") << "energy -f md.edr -o sub/../../x.xvg" << QStringList{};
    QTest::newRow("Windows drive") << R"(energy -f md.edr -o C:\x.xvg)" << QStringList{};
    // The semicolon is refused even inside quotes, which differs from the comparison sign in a
    // selection.
    QTest::newRow("semicolon inside quotes") << R"(energy -f md.edr -o "x.xvg; touch pwned")" << QStringList{};
    QTest::newRow("command chain") << "energy -f md.edr -o x.xvg && touch pwned" << QStringList{};
    // Accepted because no shell expands it: the characters are an ordinary, if unusual, file name,
    // and the engine writes a file with exactly that name.
    QTest::newRow("shell expansion stays text") << R"(energy -f md.edr -o "$(touch pwned)x.xvg")"
                                                << QStringList{"energy", "-f", "{project}/md.edr", "-o",
                                                               "$(touch pwned)x.xvg"};
    QTest::newRow("quoted words stay one argument")
        << R"(gmx select -s md.tpr -select "name CA and resnr 1 to 5" -oc "count me.xvg")"
        << QStringList{"select", "-s", "{project}/md.tpr", "-select", "name CA and resnr 1 to 5", "-oc",
                       "count me.xvg"};
}

// Whatever the command, the engine writes only inside the new console folder and no shell sees
// the text: the recording engine writes every .xvg argument it is given, a shell would run touch.
void ConsoleTest::adversarialCommandsStayInTheirConsoleFolder()
{
    QFETCH(QString, command);
    QFETCH(QStringList, received);
    // The project is one level below the sandbox, so a file written beside or above the project
    // still falls within the folder that is searched.
    QTemporaryDir sandbox;
    QVERIFY(QDir().mkpath(sandbox.filePath("project")));
    const QString projectDir = sandbox.filePath("project");
    for (const char* name : {"md.edr", "md.tpr"})
        QFile::copy(QDir(QUORMD_TEST_DATA).filePath(QString("console/") + name), QDir(projectDir).filePath(name));
    // Records the files present before the command; anything else found later was made by it.
    const QStringList fixture = filesBelow(sandbox.path());
    MainWindow window;
    window.gmxPathEdit->setText(writeEngine("gmx", recordingEngine));
    window.setCurrentRun(projectDir);
    DialogRecorder dialogs;

    // The replacement changes command itself and returns it, so both names hold the final text
    // from here on.
    const QString typed = command.replace("{sandbox}", sandbox.path());
    if (received.isEmpty())
    {
        window.consoleCommandEdit->setText(typed);
        window.runAnalysisConsole();
        QCOMPARE(dialogs.requests.size(), size_t(1));
        QVERIFY(window.consoleOutput->toPlainText().startsWith("BLOCKED: "));
        QCOMPARE(window.consoleProcess.state(), QProcess::NotRunning);
        // File lists ignore folders, so an empty console folder left by a late refusal is allowed,
        // but a new file anywhere in the sandbox is not.
        QCOMPARE(filesBelow(sandbox.path()), fixture);
        return;
    }
    runCommand(window, typed);
    QVERIFY(dialogs.requests.empty());
    const QString arguments = QString::fromLocal8Bit(fileContent(window.consoleFolder + "/arguments.txt"));
    // The engine ends each argument with a line feed, which would otherwise give an empty last
    // part. The project path is filled into received itself, so later uses see the final values.
    QCOMPARE(arguments.split('\n', Qt::SkipEmptyParts), received.replaceInStrings("{project}", projectDir));
    // The slash at the end makes the prefix stand for this folder alone and not for another whose
    // name starts the same way.
    const QString folder = QDir(sandbox.path()).relativeFilePath(window.consoleFolder) + "/";
    for (const QString& file : filesBelow(sandbox.path()))
    {
        QVERIFY2(fixture.contains(file) || file.startsWith(folder), qPrintable(file));
        QVERIFY2(QFileInfo(file).fileName() != "pwned", qPrintable(file));
    }
    // In the accepted rows the output name is the last argument. The file must exist in the
    // console folder and be listed as a result, spaces and special characters included.
    QVERIFY(QFileInfo::exists(window.consoleFolder + "/" + received.last()));
    QVERIFY(window.consoleResultFiles.contains(QDir(projectDir).relativeFilePath(window.consoleFolder) + "/"
                                               + received.last()));
}

// This main function creates a full widget application, which MainWindow needs, in contrast to the
// tests of the command line program.
QTEST_MAIN(ConsoleTest)
#include "tst_console.moc"
