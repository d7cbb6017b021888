/*
 * Checks the main window as a whole: its size and layout, log, translation, folder buttons, and
 * what happens when it closes while a task runs. Most tests build a fresh window, change its
 * members or widgets directly and compare the visible texts or sizes. Dialogs and requests to open
 * folders go to a recorder, which also supplies queued answers. The closing tests start real shell
 * scripts in the window's process objects and count the members of their process group with pgrep.
 * Those counts rely on each script leading its own group, so that the script's process id is also
 * the group id.
 */
#include "app/mainwindow.h"
#include "plot/analysisplotwidget.h"
#include "app/windowgeometry.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>

#include <memory>

// A slot whose name ends in _data fills the table for the slot of the same name without that
// ending, which then runs once for each row.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void initialSizeFollowsScreen_data();
    void initialSizeFollowsScreen();
    void initialSizeWithoutScreen();

    void tabsHaveTitlesAndMinimumContentSizes();
    void lowScreenKeepsRunStatusAndPreflightRowsInSight();
    void selectorsAndUnitItemsCarryTheirFullTextsAsToolTips();

    void logShowsTrimmedEntryAndKeepsItVerbatim();
    void logKeepsLastSixtyThousandCharacters();
    void logPaneKeepsLastFiveThousandParagraphs();
    void emptyLogEntryIsIgnored();

    void chineseRelabelsEveryTableEntry();
    void englishRestoresTextsIncludingPause();
    void selectorTextWithoutChineseMeansEnglish_data();
    void selectorTextWithoutChineseMeansEnglish();
    void aboutTextNamesThisSystemsEngine();

    void openProjectFolderPrefersProjectThenWorkspace();
    void licenseFolderProblemsAreShown();
    void browseProjectDirectory();

    void closingAnIdleWindowAsksNothing();
    void closingDuringATaskAsksAndStopsItsProcessGroup_data();
    void closingDuringATaskAsksAndStopsItsProcessGroup();
    void destroyingTheWindowDuringARunStopsItsProcessGroup();

private:
    QTemporaryDir settingsFolder;
};

void MainWindowTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void MainWindowTest::init()
{
    // Runs before each row of a data-driven test as well, so a language chosen in one row is not
    // stored for the next.
    clearStoredSettings();
}

void MainWindowTest::initialSizeFollowsScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    // The window leaves a margin of 40 in width and 60 in height: 1366 - 40 = 1326 and 728 - 60 =
    // 668.
    QTest::newRow("laptop") << QSize(1366, 728) << QSize(1326, 668);
    // The margins alone would give 3800 x 2040, so this row shows the upper limit of 1480 x 900.
    QTest::newRow("4K") << QSize(3840, 2100) << QSize(1480, 900);
    // Here the margins would leave 560 x 340. The lower limit of 640 x 480 wins, even though the
    // window is then larger than the available area.
    QTest::newRow("tiny") << QSize(600, 400) << QSize(640, 480);
}

void MainWindowTest::initialSizeFollowsScreen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, expected);
    QCOMPARE(initialWindowSize(available), expected);
}

void MainWindowTest::initialSizeWithoutScreen()
{
    // The cast selects the overload that takes a screen. Without a screen there is nothing to
    // measure, so a fixed size is expected.
    QCOMPARE(initialWindowSize(static_cast<const QScreen*>(nullptr)), QSize(1200, 760));
}

void MainWindowTest::tabsHaveTitlesAndMinimumContentSizes()
{
    MainWindow window;
    const QStringList titles = {"1. PDB + 3D View + Preflight", "2. GROMACS Setup + Run", "3. Results + Analysis",
                                "4. Validation + Publication Report", "5. Research Workflow", "6. About + Licenses"};
    QCOMPARE(window.tabs->count(), titles.size());
    for (int index = 0; index < titles.size(); ++index)
        QCOMPARE(window.tabs->tabText(index), titles[index]);

    // An invalid QSize marks a tab that must be scrollable but has no minimum size to compare. The
    // sixth tab is left out because it is not a scroll area, which is checked after the loop.
    const QList<QSize> minimumSizes = {QSize(1040, 600), QSize(), QSize(1140, 560), QSize(900, 600), QSize(1020, 650)};
    for (int index = 0; index < minimumSizes.size(); ++index)
    {
        auto* area = qobject_cast<QScrollArea*>(window.tabs->widget(index));
        QVERIFY2(area, qPrintable(QString("tab %1 is not scrollable").arg(index + 1)));
        if (minimumSizes[index].isValid())
            QCOMPARE(area->widget()->minimumSize(), minimumSizes[index]);
    }
    QVERIFY(!qobject_cast<QScrollArea*>(window.tabs->widget(5)));
    QCOMPARE(window.windowTitle(), QString("Quor MD v1.0.0 - GROMACS GUI for Protein-Protein Interaction MD"));
    QCOMPARE(window.aboutView->toPlainText(), window.bundledLicenseNotice(false));
}

// Maps the widget's top left corner into the coordinates of the area and asks whether the whole
// rectangle fits. The area must be an ancestor of the widget, as mapTo requires. A widget that has
// to be scrolled into view falls outside the area's own rectangle and fails.
bool liesInside(const QWidget* widget, const QWidget* area)
{
    return area->rect().contains(QRect(widget->mapTo(area, QPoint(0, 0)), widget->size()));
}

// 1366 x 700 is what a 1366 x 768 screen leaves after a taskbar and a title bar.
void MainWindowTest::lowScreenKeepsRunStatusAndPreflightRowsInSight()
{
    MainWindow window;
    window.resize(1366, 700);
    window.show();
    // Positions and sizes are only meaningful once the window is shown and laid out, so the test
    // waits before it measures anything.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.tabs->setCurrentIndex(1);
    const QWidget* setupTab = window.tabs->currentWidget();
    const QList<const QWidget*> alwaysShown = {window.generateButton, window.runButton, window.stopButton,
                                               window.runStatusLabel, window.runProgressBar, window.logView};
    for (const QWidget* widget : alwaysShown)
        QVERIFY2(liesInside(widget, setupTab), qPrintable(widget->metaObject()->className()));

    window.tabs->setCurrentIndex(0);
    const QWidget* inputTab = window.tabs->currentWidget();
    QVERIFY(liesInside(window.preflightTable, inputTab));
    const int rowHeight = window.preflightTable->verticalHeader()->defaultSectionSize();
    // Measures the viewport, which leaves out the table's header and scroll bars. With rows of 30
    // px, for instance, at least 90 px would be needed.
    QVERIFY2(window.preflightTable->viewport()->height() >= 3 * rowHeight,
             qPrintable(QString("preflight rows area is %1 px high").arg(window.preflightTable->viewport()->height())));

    // The plot fits its pane: taller, its time axis would lie under the log pane.
    window.tabs->setCurrentIndex(2);
    // Lets the pending layout events of the newly selected tab run, otherwise the heights could be
    // those from before the switch.
    QApplication::processEvents();
    QVERIFY2(window.analysisPlot->height() <= window.resultViews->height(),
             qPrintable(QString("plot %1 px high in a %2 px pane")
                            .arg(window.analysisPlot->height())
                            .arg(window.resultViews->height())));

    // No tab is taller than the window in either language: its own panes and splitters share the height.
    for (const char* language : {"English", "繁體中文"})
    {
        window.applyLanguage(language);
        for (int index = 0; index < window.tabs->count(); ++index)
        {
            window.tabs->setCurrentIndex(index);
            QApplication::processEvents();
            // A tab that is not a scroll area gives null here and is passed over.
            auto* area = qobject_cast<QScrollArea*>(window.tabs->currentWidget());
            if (area)
                QVERIFY2(area->verticalScrollBar()->maximum() == 0,
                         qPrintable(QString("%1 tab %2 scrolls by %3 px")
                                        .arg(language)
                                        .arg(index + 1)
                                        .arg(area->verticalScrollBar()->maximum())));
        }
    }
}

// Sends the event that Qt sends when the pointer rests on a widget, then reads the tool tip. As
// sendEvent returns only after the event is handled, the result is right whether the text is set
// beforehand or only on request.
QString toolTipShownFor(QComboBox* selector)
{
    QHelpEvent request(QEvent::ToolTip, QPoint(2, 2), selector->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(selector, &request);
    return selector->toolTip();
}

void MainWindowTest::selectorsAndUnitItemsCarryTheirFullTextsAsToolTips()
{
    MainWindow window;
    PdbProtein unit;
    unit.name = "deposited_heterodimer_with_a_long_descriptive_name_chain_A";
    // The units are put in directly without a PDB file, so the list and the contact selectors have
    // to be refreshed by hand afterwards.
    window.proteins = {unit, unit};
    window.proteins[1].name = "deposited_heterodimer_with_a_long_descriptive_name_chain_B";
    window.refreshPdbList();
    window.trajectoryViewCombo->setCurrentIndex(3);

    for (int row = 0; row < window.pdbList->count(); ++row)
        QCOMPARE(window.pdbList->item(row)->toolTip(), window.pdbList->item(row)->text());
    const QList<QComboBox*> selectors = {window.languageCombo,        window.poseModeCombo,
                                         window.styleCombo,           window.trajectoryViewCombo,
                                         window.contactProtein1Combo, window.contactProtein2Combo,
                                         window.analysisCombo};
    for (QComboBox* selector : selectors)
    {
        QVERIFY(!selector->currentText().isEmpty());
        QCOMPARE(toolTipShownFor(selector), selector->currentText());
    }
    QCOMPARE(toolTipShownFor(window.contactProtein2Combo),
             QString("deposited_heterodimer_with_a_long_descriptive_name_chain_B (chain B)"));
    QCOMPARE(toolTipShownFor(window.trajectoryViewCombo), QString("Bound-complex cluster view (inspection only)"));

    // Translation replaces the entries of selectors, so the tool tips are requested again to show
    // that they follow the new text.
    window.languageCombo->setCurrentText("繁體中文");
    for (QComboBox* selector : selectors)
        QCOMPARE(toolTipShownFor(selector), selector->currentText());
}

// Engine detection logs its finding at start-up; these tests look at their own entries only.
void clearLog(MainWindow& window)
{
    // The pane and the stored text are separate records of the log, so both have to be emptied.
    window.logView->clear();
    window.runLog.clear();
}

void MainWindowTest::logShowsTrimmedEntryAndKeepsItVerbatim()
{
    MainWindow window;
    clearLog(window);
    window.appendLog("  step 10 done \t");
    // The pane shows the entry without its outer spaces and tab, while the stored log keeps them
    // and adds one line break.
    QCOMPARE(window.logView->document()->lastBlock().text(), QString("step 10 done"));
    QCOMPARE(window.runLog, QString("  step 10 done \t\n"));
}

void MainWindowTest::logKeepsLastSixtyThousandCharacters()
{
    MainWindow window;
    QString expected;
    for (int entry = 0; entry < 7000; ++entry)
    {
        // Padding to five digits makes each entry 11 characters, or 12 with its line break. 7000
        // entries give 84000 characters, so the kept 60000 are exactly the last 5000 entries, from
        // entry 02000 on. Any start-up entries are pushed out too, which is why the log is not
        // cleared first.
        const QString text = QString("entry %1").arg(entry, 5, 10, QChar('0'));
        window.appendLog(text);
        expected += text + '\n';
    }
    QVERIFY(expected.size() > 60000);
    QCOMPARE(window.runLog.size(), 60000);
    QCOMPARE(window.runLog, expected.right(60000));
}

void MainWindowTest::logPaneKeepsLastFiveThousandParagraphs()
{
    MainWindow window;
    for (int entry = 0; entry < 5200; ++entry)
        window.appendLog(QString("line %1").arg(entry));
    QCOMPARE(window.logView->document()->blockCount(), 5000);
    QCOMPARE(window.logView->document()->firstBlock().text(), QString("line 200"));
    QCOMPARE(window.logView->document()->lastBlock().text(), QString("line 5199"));
}

void MainWindowTest::emptyLogEntryIsIgnored()
{
    MainWindow window;
    clearLog(window);
    window.appendLog("first");
    window.appendLog(QString());
    QCOMPARE(window.runLog, QString("first\n"));
    // The first entry uses the single block of the cleared document. An ignored entry must not add
    // a blank line after it.
    QCOMPARE(window.logView->document()->blockCount(), 1);
}

namespace
{

// Searches the whole widget tree below the window. The order stays the same as long as the tree
// does, so two lists taken at different times can be compared as a whole.
QStringList buttonTexts(const MainWindow& window)
{
    QStringList texts;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        texts << button->text();
    return texts;
}

QStringList checkBoxTexts(const MainWindow& window)
{
    QStringList texts;
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        texts << box->text();
    return texts;
}

QStringList labelTexts(const MainWindow& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Each column must have a header item, because the pointer is used without a check.
QStringList headerTexts(const QTableWidget* table)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->horizontalHeaderItem(column)->text();
    return texts;
}

} // namespace

void MainWindowTest::chineseRelabelsEveryTableEntry()
{
    MainWindow window;
    window.languageCombo->setCurrentText("繁體中文");

    QCOMPARE(window.windowTitle(), QString("Quor MD v1.0.0 - GROMACS 蛋白質交互作用模擬介面"));
    QCOMPARE(window.tabs->tabText(0), QString("1. PDB + 3D 檢視 + 前置檢查"));
    QCOMPARE(window.tabs->tabText(5), QString("6. 關於 + 授權"));

    const QStringList buttons = buttonTexts(window);
    for (const char* text : {"載入 PDB 檔案", "移除選取項目", "自動排布蛋白質", "執行前置檢查", "瀏覽", "偵測",
                             "安裝 GROMACS", "產生 GROMACS 專案", "執行 GROMACS", "停止", "開啟專案資料夾",
                             "新任務 / 清除", "重設視角", "顯示輸入結構", "最新 GROMACS 結構", "載入軌跡", "播放",
                             "開啟授權資料夾", "開啟軟體介紹網頁"})
        QVERIFY2(buttons.contains(QString::fromUtf8(text)), text);
    QVERIFY(!buttons.contains("Load PDB files"));
    // The window has two browse buttons, and a plain contains would pass with only one of them
    // translated.
    QCOMPARE(buttons.count("瀏覽"), 2);

    const QStringList boxes = checkBoxTexts(window);
    for (const char* text : {"原子", "骨架", "接觸線"})
        QVERIFY2(boxes.contains(QString::fromUtf8(text)), text);
    QVERIFY(boxes.contains("嘗試 GPU 加速（執行時驗證）"));

    const QStringList labels = labelTexts(window);
    for (const char* text : {"已載入 PDB 檔案：", "初始姿態模式：", "GROMACS 執行檔", "工作區資料夾", "力場", "水模型",
                             "溫度", "壓力", "加入的中性 NaCl 鹽對", "加入的中性 KCl 鹽對", "水盒邊界距離",
                             "CPU 執行緒", "GPU 加速", "能量最小化步數", "正式MD模擬", "模擬輸出影格數近似值",
                             "樣式：", "軌跡檢視：", "Language / 語言:", "NVT", "隨機種子"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);

    QCOMPARE(headerTexts(window.preflightTable), QStringList({"嚴重性", "來源", "類別", "訊息", "建議"}));
    QCOMPARE(window.aboutView->toPlainText(), window.bundledLicenseNotice(true));
    QVERIFY(window.bundledLicenseNotice(true) != window.bundledLicenseNotice(false));
}

void MainWindowTest::englishRestoresTextsIncludingPause()
{
    MainWindow window;
    // The texts are recorded from the fresh window, so the comparison after the round trip does
    // not depend on a second list of English labels.
    const QStringList englishButtons = buttonTexts(window);
    const QStringList englishBoxes = checkBoxTexts(window);
    const QStringList englishLabels = labelTexts(window);

    window.languageCombo->setCurrentText("繁體中文");
    // The play button has two possible texts, depending on playback. Switching the language must
    // translate the one it shows and not put it back to the idle text.
    window.playButton->setText("暫停");
    window.languageCombo->setCurrentText("English");

    QCOMPARE(window.playButton->text(), QString("Pause"));
    // The recorded list was taken while the button read Play, so that text is restored before the
    // lists are compared.
    window.playButton->setText("Play");
    QCOMPARE(buttonTexts(window), englishButtons);
    QCOMPARE(checkBoxTexts(window), englishBoxes);
    QCOMPARE(labelTexts(window), englishLabels);
    QCOMPARE(window.tabs->tabText(2), QString("3. Results + Analysis"));
    QCOMPARE(headerTexts(window.preflightTable),
             QStringList({"Severity", "Source", "Category", "Message", "Suggestion"}));
    QCOMPARE(window.aboutView->toPlainText(), window.bundledLicenseNotice(false));

    window.playButton->setText("Pause");
    // Calls the translation directly, with the selector still on English, to check the opposite
    // direction for the paused text.
    window.retranslateUi(true);
    QCOMPARE(window.playButton->text(), QString("暫停"));
}

void MainWindowTest::selectorTextWithoutChineseMeansEnglish_data()
{
    QTest::addColumn<QString>("selectorText");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << "English" << false;
    QTest::newRow("Traditional Chinese") << "繁體中文" << true;
    // The two characters 中文 anywhere in the text decide the language. The traditional name
    // contains them, while the Latin word in the next row does not.
    QTest::newRow("any text with 中文") << "Chinese 中文 (test)" << true;
    QTest::newRow("Chinese in Latin letters") << "Chinese" << false;
    QTest::newRow("empty") << "" << false;
}

void MainWindowTest::selectorTextWithoutChineseMeansEnglish()
{
    QFETCH(QString, selectorText);
    QFETCH(bool, chinese);
    MainWindow window;
    // Puts the window into the opposite language first. Otherwise a row could pass simply because
    // the window already had the expected texts.
    window.retranslateUi(!chinese);
    window.applyLanguage(selectorText);
    QCOMPARE(window.loadPdbButton->text(), chinese ? QString("載入 PDB 檔案") : QString("Load PDB files"));
}

void MainWindowTest::aboutTextNamesThisSystemsEngine()
{
    MainWindow window;
#ifdef Q_OS_WIN
    const QString system = "Windows";
#else
    const QString system = "Linux";
    QVERIFY(!window.bundledLicenseNotice(false).contains("compatible Windows"));
#endif
    QVERIFY(window.bundledLicenseNotice(false).contains("performed by a compatible " + system +
                                                        " GROMACS engine that the user selects"));
    QVERIFY(window.bundledLicenseNotice(true).contains("或選擇性安裝的相容 " + system + " GROMACS 引擎執行。"));
}

void MainWindowTest::openProjectFolderPrefersProjectThenWorkspace()
{
    MainWindow window;
    DialogRecorder dialogs;
    window.workspaceDir = "/data/workspace";
    window.openProjectFolder();
    window.currentProjectDir = "/data/workspace/run_20261220_101500";
    window.openProjectFolder();
    // A project folder of blanks counts as none. With the workspace empty too, the typed path is
    // the last choice, and its outer spaces must be removed.
    window.currentProjectDir = "  ";
    window.workspaceDir.clear();
    window.projectDirEdit->setText("  /data/typed  ");
    window.openProjectFolder();

    QCOMPARE(dialogs.requests.size(), size_t(3));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::OpenUrl);
    QCOMPARE(QUrl(dialogs.requests[0].text).toLocalFile(), QString("/data/workspace"));
    QCOMPARE(QUrl(dialogs.requests[1].text).toLocalFile(), QString("/data/workspace/run_20261220_101500"));
    QCOMPARE(QUrl(dialogs.requests[2].text).toLocalFile(), QString("/data/typed"));
}

// A missing license folder, or a desktop that opens no folders, is told in a box naming the folder.
void MainWindowTest::licenseFolderProblemsAreShown()
{
    MainWindow window;
    DialogRecorder dialogs;
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath("licenses");
    // A folder left next to the test program by an earlier run would hide the first case, so it is
    // removed before the click.
    QDir(folder).removeRecursively();

    window.openLicenseFolderButton->click();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].text, "The license folder was not found:\n" + folder);

    QVERIFY(QDir().mkpath(folder));
    // The answer applies to one request only. The first click therefore records the attempt to
    // open the folder and then a warning, and the second click records just the attempt. With the
    // earlier warning that makes four requests.
    dialogs.answerNext({"unhandled"});
    window.openLicenseFolderButton->click();
    window.openLicenseFolderButton->click();
    // Removed before the comparisons, because a failing one leaves the function and the folder
    // would stay behind.
    QDir(folder).removeRecursively();
    QCOMPARE(dialogs.requests.size(), size_t(4));
    QCOMPARE(dialogs.requests[1].kind, DialogRequest::OpenUrl);
    QCOMPARE(QUrl(dialogs.requests[1].text).toLocalFile(), folder);
    QCOMPARE(dialogs.requests[2].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[2].text, "No program on this desktop opens folders. The license texts are in:\n" + folder);
    QCOMPARE(dialogs.requests[3].kind, DialogRequest::OpenUrl);
}

void MainWindowTest::browseProjectDirectory()
{
    MainWindow window;
    DialogRecorder dialogs;
    window.projectDirEdit->setText("/data/start");

    // Without a queued answer the dialog counts as cancelled. It must still start at the typed
    // folder, and the field must keep its text.
    window.browseProjectDir();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Directory);
    QCOMPARE(dialogs.requests.back().title, QString("Select workspace folder"));
    QCOMPARE(dialogs.requests.back().text, QString("/data/start"));
    QCOMPARE(window.projectDirEdit->text(), QString("/data/start"));

    dialogs.answerNext({"/data/chosen"});
    window.browseProjectDir();
    QCOMPARE(window.projectDirEdit->text(), QString("/data/chosen"));
    // A chosen folder has to reach both the field and the stored workspace, since other actions
    // read the stored value.
    QCOMPARE(window.workspaceDir, QString("/data/chosen"));
}

namespace
{

// Maps the name in the test table to one of the window's process objects. Any name other than the
// two listed gives the simulation process, which is how the row with "run" gets it.
QProcess& taskProcess(MainWindow& window, const QString& task)
{
    if (task == "analysis")
        return window.analysisProcess;
    if (task == "console")
        return window.consoleProcess;
    return window.runProcess;
}

// Counts the lines pgrep prints for a process group, one for each process id. The group is still
// found after its leader has ended, so a surviving child is counted. No output gives 0, because
// empty parts are dropped.
int processCountInGroup(qint64 leader)
{
    QProcess pgrep;
    pgrep.start("pgrep", {"-g", QString::number(leader)});
    pgrep.waitForFinished();
    return QString::fromLatin1(pgrep.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
}

// A script that has started a child of its own, as the pipeline starts the engine.
bool startScriptWithChild(QProcess& process)
{
    // The sleep runs in the background and the shell waits for it, so both stay alive. A lone
    // sleep could replace the shell, which would leave one process instead of the two that are
    // waited for.
    process.start("bash", {"-c", "sleep 60 & wait"});
    // A started shell need not have started its child yet, so the count is polled until it reaches
    // 2. This also fails if the process does not lead a group of its own, because its id is used
    // as the group id.
    return process.waitForStarted() && QTest::qWaitFor([&] { return processCountInGroup(process.processId()) == 2; });
}

} // namespace

void MainWindowTest::closingAnIdleWindowAsksNothing()
{
    MainWindow window;
    window.show();
    DialogRecorder dialogs;
    // close() returns whether the window accepted the close event, so this covers both the closing
    // and the absence of a question.
    QVERIFY(window.close());
    QVERIFY(dialogs.requests.empty());
}

void MainWindowTest::closingDuringATaskAsksAndStopsItsProcessGroup_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("named");
    QTest::newRow("simulation") << "run" << "A GROMACS simulation";
    QTest::newRow("analysis") << "analysis" << "The standard GROMACS analysis";
    QTest::newRow("console") << "console" << "A console analysis command";
}

void MainWindowTest::closingDuringATaskAsksAndStopsItsProcessGroup()
{
    QFETCH(QString, task);
    QFETCH(QString, named);
    MainWindow window;
    window.show();
    QProcess& process = taskProcess(window, task);
    QVERIFY(startScriptWithChild(process));
    // Taken while the script runs, because processId() gives 0 once the process has ended.
    const qint64 leader = process.processId();
    DialogRecorder dialogs;

    // No answer is queued, so the question is not confirmed and the window has to stay open. The
    // count of 2 below shows that the shell and its child were both left running.
    QVERIFY(!window.close());
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Question);
    QCOMPARE(dialogs.requests[0].title, QString("Close Quor MD"));
    QCOMPARE(dialogs.requests[0].text, named + " is still running.\nClosing stops it and every GROMACS process it "
                                               "started. Close Quor MD anyway?");
    QVERIFY(window.isVisible());
    QCOMPARE(processCountInGroup(leader), 2);

    dialogs.answerNext({"Yes"});
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(process.state(), QProcess::NotRunning);
    // The state above covers only the shell. Its child may take a moment longer to disappear, so
    // the group is polled until it is empty.
    QTRY_COMPARE(processCountInGroup(leader), 0);
    QCOMPARE(dialogs.requests.size(), size_t(2));
}

// The end of the run must not reach the window's handlers while the window is destroyed.
void MainWindowTest::destroyingTheWindowDuringARunStopsItsProcessGroup()
{
    // Held by pointer so that the test decides when the window is destroyed.
    auto window = std::make_unique<MainWindow>();
    QVERIFY(startScriptWithChild(window->runProcess));
    const qint64 leader = window->runProcess.processId();
    // Destruction does not go through close(), so no question can stop the script here. The
    // process object goes as well, which is why the group id was saved first. Ending the shell
    // alone would leave the sleep in the group, and the count would not fall to 0.
    window.reset();
    QTRY_COMPARE(processCountInGroup(leader), 0);
}

// Creates the QApplication that widgets need before any test builds a window, then runs the slots
// of the class.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
