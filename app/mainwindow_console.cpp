// Tab 3's analysis console: the user's own allow-listed GROMACS analysis commands, each started
// directly with its argument list in a new folder under console_results of the project folder;
// the .xvg files a command writes join the result list and the newest is plotted.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/consolecommand.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

// Runs one typed GROMACS analysis command at a time as a child process and feeds the plots it
// produces back into the window's result selector. A command passes a chain of checks, gets a
// fresh output folder and is then started; its output streams into the pane while it runs. When it
// finishes, the folder is searched for .xvg files, new ones join the selector and one is plotted.
// consoleFolder and consoleResultFiles carry the state between these steps, so the folder must be
// set before the process starts and must still be set when it finishes.
constexpr int consoleOutputCapacity = 4000; // blocks kept in the output pane
constexpr int stdinFieldMaximumHeight = 70;
constexpr int consoleOutputMinimumHeight = 145;
constexpr int stopWaitMs = 2000;

// The console's texts in one language.
struct ConsoleTexts
{
    const char* groupTitle;
    const char* syntax;
    const char* stdinLabel;
    const char* outputLabel;
    const char* commandPlaceholder;
    const char* stdinPlaceholder;
};

// Values are matched to the fields by position alone, so a new field has to go into both tables at
// the same place. All fields are char pointers, so the compiler would not notice a swap.
const ConsoleTexts englishConsoleTexts = {
    "GROMACS Analysis Console",
    "Command syntax: enter an analysis subcommand, e.g.  energy -f md.edr -o my_temperature.xvg  or  rms -s md.tpr "
    "-f md.xtc -o custom_rmsd.xvg\nYou may also begin with gmx. Shell operators are not accepted. Output .xvg files "
    "are written inside an isolated console_results folder and added to Results automatically.",
    "Selection / stdin lines, one response per line (optional):",
    "Console output:",
    "Example: energy -f md.edr -o console_temperature.xvg",
    "Example for gmx energy:\nTemperature",
};

const ConsoleTexts chineseConsoleTexts = {
    "GROMACS 分析主控台",
    "指令格式：輸入分析子命令，例如 energy -f md.edr -o my_temperature.xvg 或 rms -s md.tpr -f md.xtc -o "
    "custom_rmsd.xvg\n也可以用 gmx 開頭。不接受殼層運算符號。輸出的 .xvg 檔會存入隔離的 console_results "
    "資料夾，並自動加入結果選單。",
    "選擇項目／標準輸入，每行一個回應（選填）：",
    "主控台輸出：",
    "範例：energy -f md.edr -o console_temperature.xvg",
    "gmx energy 範例：\nTemperature",
};

// A folder under console_results named by the current UTC time to the millisecond; a numbered
// suffix keeps a folder of the same millisecond from being reused.
QString newConsoleFolderPath(const QString& projectDir)
{
    // Each part has a fixed width and UTC has no daylight saving jumps, so sorting the folder
    // names also sorts the runs by time.
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd_HHmmss_zzz");
    const QString base = QDir::cleanPath(QDir(projectDir).absoluteFilePath("console_results/run_" + stamp));
    QString candidate = base;
    // The plain name is tried first. If it and the name ending in _1 both exist, suffix 1 is
    // rejected, suffix 2 is free and the name ending in _2 is returned.
    for (int suffix = 1; QFileInfo::exists(candidate); ++suffix)
        candidate = QString("%1_%2").arg(base).arg(suffix);
    return candidate;
}

// The stdin text as the engine reads it: local 8-bit code page, ending in a line feed unless empty.
QByteArray engineInput(const QString& text)
{
    QByteArray bytes = text.toLocal8Bit();
    // The two lines "1\n2" become "1\n2\n", so the last answer is a complete line as well. Empty
    // text stays empty, which startConsoleProcess takes as nothing to send.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    return bytes;
}

// The .xvg files in folder and its subfolders, sorted by path.
QStringList xvgFilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator walk(folder, {"*.xvg"}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    // The iterator promises no order, so the sort is what makes the list repeatable. A folder that
    // does not exist gives an empty list.
    files.sort();
    return files;
}

} // namespace

// The group is created without a parent, so the caller has to take it over; the widgets added to
// its layout become its children. Texts and connections come last because both need the widgets to
// exist.
QWidget* MainWindow::buildConsoleGroup()
{
    consoleGroup = new QGroupBox;
    auto* layout = new QVBoxLayout(consoleGroup);

    consoleHelpLabel = new QLabel;
    consoleHelpLabel->setWordWrap(true);
    layout->addWidget(consoleHelpLabel);
    consoleCommandEdit = new QLineEdit;
    layout->addWidget(consoleCommandEdit);

    consoleStdinLabel = new QLabel;
    layout->addWidget(consoleStdinLabel);
    consoleStdinEdit = new QPlainTextEdit;
    consoleStdinEdit->setMaximumHeight(stdinFieldMaximumHeight);
    layout->addWidget(consoleStdinEdit);

    auto* buttons = new QHBoxLayout;
    runConsoleButton = new QPushButton("Run console analysis");
    stopConsoleButton = new QPushButton("Stop console analysis");
    buttons->addWidget(runConsoleButton);
    buttons->addWidget(stopConsoleButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    consoleOutputLabel = new QLabel;
    layout->addWidget(consoleOutputLabel);
    consoleOutput = new QPlainTextEdit;
    consoleOutput->setReadOnly(true);
    // Past this number of blocks the pane drops the oldest ones from the top, so a talkative
    // command cannot make it grow without end.
    consoleOutput->setMaximumBlockCount(consoleOutputCapacity);
    consoleOutput->setMinimumHeight(consoleOutputMinimumHeight);
    layout->addWidget(consoleOutput);

    retranslateConsole(false);
    connectConsoleSignals();
    return consoleGroup;
}

void MainWindow::connectConsoleSignals()
{
    connect(runConsoleButton, &QPushButton::clicked, this, &MainWindow::runAnalysisConsole);
    connect(consoleCommandEdit, &QLineEdit::returnPressed, this, &MainWindow::runAnalysisConsole);
    connect(stopConsoleButton, &QPushButton::clicked, this, &MainWindow::stopAnalysisConsole);
}

// Each widget is tested on its own, so a call while some are still null sets only the others. The
// tables hold UTF-8 bytes, hence the explicit conversion, without which the Chinese text could
// come out garbled.
void MainWindow::retranslateConsole(bool chinese)
{
    const ConsoleTexts& texts = chinese ? chineseConsoleTexts : englishConsoleTexts;
    if (consoleGroup)
        consoleGroup->setTitle(QString::fromUtf8(texts.groupTitle));
    if (consoleHelpLabel)
        consoleHelpLabel->setText(QString::fromUtf8(texts.syntax));
    if (consoleStdinLabel)
        consoleStdinLabel->setText(QString::fromUtf8(texts.stdinLabel));
    if (consoleOutputLabel)
        consoleOutputLabel->setText(QString::fromUtf8(texts.outputLabel));
    if (consoleCommandEdit)
        consoleCommandEdit->setPlaceholderText(QString::fromUtf8(texts.commandPlaceholder));
    if (consoleStdinEdit)
        consoleStdinEdit->setPlaceholderText(QString::fromUtf8(texts.stdinPlaceholder));
}

// Takes the typed text: whether "<" or ">" stood inside quotes is lost once it is split.
bool MainWindow::validateAnalysisConsoleCommand(const QString& command, QString* error) const
{
    return ConsoleCommand::validate(command, error);
}

// Nothing is written to disk until the text, the engine and the project folder have passed, so
// among the refused commands only one stopped by the output path check leaves an empty folder
// behind.
void MainWindow::runAnalysisConsole()
{
    if (!consoleCommandEdit || !consoleOutput)
        return;
    // The test is for anything but NotRunning, so a process that is still starting counts as busy
    // too.
    if (runProcess.state() != QProcess::NotRunning || analysisProcess.state() != QProcess::NotRunning)
    {
        Dialogs::warning(this, uiText("Task running", "工作執行中"),
                         uiText("Wait for the simulation or standard analysis task to finish before running a console "
                                "analysis.",
                                "請等模擬或標準分析工作結束後，再執行主控台分析。"));
        return;
    }
    if (consoleProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, uiText("Console analysis running", "主控台分析執行中"),
                             uiText("A console analysis command is already running.", "已有主控台分析指令在執行中。"));
        return;
    }
    const QString command = consoleCommandEdit->text().trimmed();
    if (command.isEmpty())
    {
        Dialogs::warning(this, uiText("No command", "沒有指令"),
                         uiText("Enter a GROMACS analysis command first.", "請先輸入 GROMACS 分析指令。"));
        return;
    }

    QString error;
    if (!validateAnalysisConsoleCommand(command, &error))
    {
        refuseConsoleCommand(uiText("Command blocked", "指令已被阻擋"), error);
        return;
    }
    QStringList arguments = ConsoleCommand::splitArguments(command);
    const QString engine = ConsoleCommand::resolvedEngine(gmxPathEdit->text());
    // The engine has to be an actual file here. A bare name that does not lead to a file is
    // refused, although checkGmxExecutable accepts such names.
    if (engine.isEmpty() || !QFileInfo(engine).isFile())
    {
        Dialogs::warning(this, uiText("GROMACS not found", "找不到 GROMACS"),
                         uiText("Select a valid gmx.exe before running console analysis.",
                                "請先選擇有效的 gmx.exe，再執行主控台分析。"));
        return;
    }
    const QString projectDir = currentProjectDir;
    if (projectDir.isEmpty() || !QFileInfo(projectDir).isDir())
    {
        Dialogs::warning(this, uiText("Project directory not found", "找不到專案資料夾"),
                         uiText("Select a valid project directory first.\nFolder: ", "請先選擇有效的專案資料夾。\n資料夾：")
                             + currentRunText());
        return;
    }
    const QString folder = newConsoleFolderPath(projectDir);
    if (!QDir().mkpath(folder))
    {
        Dialogs::warning(this, uiText("Console directory failed", "主控台資料夾建立失敗"),
                         uiText("Could not create isolated console output directory.", "無法建立隔離的主控台輸出資料夾。"));
        return;
    }
    // Set before the path check, which reads it; later it is the working directory of the process
    // and the place searched for results.
    consoleFolder = folder;
    // Checked only now, against the folder the engine will write into; the folder stays.
    if (!ConsoleCommand::confineToConsoleFolder(arguments, projectDir, consoleFolder, &error))
    {
        refuseConsoleCommand(uiText("Unsafe output path", "不安全的輸出路徑"), error);
        return;
    }
    echoConsoleCommand(arguments);
    startConsoleProcess(engine, arguments);
}

// The pane keeps the message after the dialog is closed. The pane is used without a null test
// because runAnalysisConsole has already made one.
void MainWindow::refuseConsoleCommand(const QString& title, const QString& message)
{
    consoleOutput->appendPlainText("BLOCKED: " + message);
    Dialogs::warning(this, title, message);
}

void MainWindow::echoConsoleCommand(const QStringList& arguments)
{
    // For reading only: the engine receives the list itself. Joining with blanks hides where an
    // argument that contains a blank begins and ends.
    consoleOutput->appendPlainText("\n> gmx " + arguments.join(' '));
    consoleOutput->appendPlainText("Isolated output folder: " + consoleFolder);
    if (!consoleStdinEdit->toPlainText().trimmed().isEmpty())
        consoleOutput->appendPlainText("[stdin selections supplied]");
}

// The connections are made anew for every command, so no output is ever delivered twice. The
// input channel is closed after the stdin text, so a prompt without answers ends the command
// instead of waiting.
void MainWindow::startConsoleProcess(const QString& engine, const QStringList& arguments)
{
    const QByteArray input = engineInput(consoleStdinEdit->toPlainText());
    // This drops every connection from the process to the window, not just those made below. One
    // made elsewhere with the window as receiver would be gone after the first command.
    disconnect(&consoleProcess, nullptr, this, nullptr);
    connect(&consoleProcess, &QProcess::readyReadStandardOutput, this,
            [this] { appendConsoleOutput(consoleProcess.readAllStandardOutput()); });
    connect(&consoleProcess, &QProcess::readyReadStandardError, this,
            [this] { appendConsoleOutput(consoleProcess.readAllStandardError()); });
    // The handlers are connected before start(), since the signal may be emitted from inside that
    // call. The input is captured by value because the lambda can run after this function has
    // returned. Closing the channel still lets the bytes already written go out.
    connect(&consoleProcess, &QProcess::started, this, [this, input] {
        if (!input.isEmpty())
            consoleProcess.write(input);
        consoleProcess.closeWriteChannel();
    });
    // The exit code is only printed. Files are collected whatever its value, so those of a failed
    // or killed command are listed as well.
    connect(&consoleProcess, &QProcess::finished, this, [this](int exitCode) {
        consoleOutput->appendPlainText(QString("Console command finished with exit code %1.").arg(exitCode));
        collectConsoleGeneratedResults();
    });
    // Relative file names given to the engine resolve against the new folder instead of the
    // application's current directory.
    consoleProcess.setWorkingDirectory(consoleFolder);
    consoleProcess.start(engine, arguments, QIODevice::ReadWrite);
}

void MainWindow::appendConsoleOutput(const QByteArray& output)
{
    // The bytes are whatever has arrived so far, not necessarily one line. appendPlainText starts
    // a new paragraph by itself, so an untrimmed line end would leave a blank line; a chunk of
    // white space adds nothing.
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (!text.isEmpty())
        consoleOutput->appendPlainText(text);
}

// The wait blocks the window for at most 2000 ms. If the process ends in that time, its finished
// signal is emitted during the wait and the results are collected before this returns; otherwise
// that happens later, from the event loop.
void MainWindow::stopAnalysisConsole()
{
    if (consoleProcess.state() == QProcess::NotRunning)
        return;
    consoleOutput->appendPlainText("Stopping console analysis command...");
    consoleProcess.kill();
    consoleProcess.waitForFinished(stopWaitMs);
}

void MainWindow::collectConsoleGeneratedResults()
{
    if (!analysisCombo || consoleFolder.isEmpty())
        return;
    const QString projectDir = currentProjectDir;
    if (projectDir.isEmpty())
        return;

    QStringList newFiles;
    for (const QString& path : xvgFilesUnder(consoleFolder))
    {
        // Entries are stored relative to the project, for example console_results/run_X/sub/a.xvg.
        // The same form is used when a run's earlier results are listed, so the duplicate test
        // compares like with like.
        const QString relative = QDir(projectDir).relativeFilePath(path);
        if (consoleResultFiles.contains(relative))
            continue;
        consoleResultFiles.append(relative);
        newFiles.append(relative);
    }

    const bool chinese = chineseUi();
    // Has to come before showConsoleResult, which looks the file up among the selector's entries.
    populateAnalysisCombo(chinese);
    if (aboutView)
        aboutView->setPlainText(bundledLicenseNotice(chinese));

    if (newFiles.isEmpty())
    {
        consoleOutput->appendPlainText("No .xvg file was produced in the isolated console folder. The command may "
                                       "generate another file type, print text only, or require corrected selections.");
        return;
    }
    for (const QString& file : newFiles)
        consoleOutput->appendPlainText("Added console result to selector: " + file);
    // The files were sorted by path, so of a.xvg and b.xvg from the same folder a.xvg is plotted.
    showConsoleResult(newFiles.first());
}

// The results of the commands already run on the current run, so that each run lists its own.
void MainWindow::collectConsoleResultsOfCurrentRun()
{
    // With the folder cleared, a command that is still running adds nothing to the selector when
    // it finishes, because collectConsoleGeneratedResults returns at once on an empty folder.
    consoleFolder.clear();
    consoleResultFiles.clear();
    if (!currentProjectDir.isEmpty())
    {
        const QDir project(currentProjectDir);
        // Sorted paths put the oldest run first. A project without this subfolder simply has no
        // entries.
        for (const QString& path : xvgFilesUnder(project.filePath("console_results")))
            consoleResultFiles.append(project.relativeFilePath(path));
    }
    populateAnalysisCombo(chineseUi());
}

// Selecting does not load by itself (the selector's signal is blocked), so the plot loads once.
void MainWindow::showConsoleResult(const QString& file)
{
    {
        // The inner block ends the blocker's life before the load below, so the selector emits
        // signals again by then. If the file is not found, the index becomes -1 and no entry is
        // selected.
        const QSignalBlocker blocker(analysisCombo);
        analysisCombo->setCurrentIndex(analysisCombo->findData(file));
    }
    loadSelectedAnalysis();
}
