/*
 * Opens a real main window in each test and drives its results list, plot, log, exports and
 * contact selectors. Sample result files are usually copied into a temporary folder that becomes
 * the current run. A test then selects an entry, clicks a button or calls a window method, and
 * compares the window's widgets and fields with expected values. The run has to be set before an
 * entry is selected, because entries are looked up in its folder. Where a file chooser opens, its
 * answer is queued before the action that opens it. Stored settings are cleared before every test
 * so that one window does not inherit the state of another.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "metrics/interactionmetrics.h"
#include "plot/analysisplotwidget.h"
#include "plot/contactmapwidget.h"
#include "plot/residueoccupancywidget.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name without that ending, which then runs once
// per row. The private helpers are not slots, so they are not run as tests.
class ResultsBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void resultListHasFixedEntries();
    void languageSwitchRelabelsEntriesAndKeepsSelection();
    void consoleResultsFormFourthSection_data();
    void consoleResultsFormFourthSection();
    void tabTextsFollowLanguage();

    void loadingLogsEachOutcome_data();
    void loadingLogsEachOutcome();
    void loadButtonReloadsAndFailedLoadClearsPlot();
    void complexRmsfSeriesAreNamedByUnits();
    void newTaskClearsLogAndPlot();

    void exports_data();
    void exports();
    void fileStatusLine();

    void selectorsFollowLoadedUnits();
    void sixtyThreeUnitsOfferSixtyTwo();
    void segmentMapFillsSelectors_data();
    void segmentMapFillsSelectors();
    void loadedUnitsTakePrecedenceOverSegmentMap();
    void residueTablesShowTheirFigures();

private:
    // Returns the folder's path so that the call can be passed straight to setCurrentRun. The
    // caller keeps the QTemporaryDir alive, since its destructor deletes the folder.
    QString makeProject(const QTemporaryDir& folder, const QStringList& results);
    static QString lastLogLine(const MainWindow& window);
    static QStringList itemTexts(const QComboBox* combo);
    static QStringList itemData(const QComboBox* combo);
    static int indexOfData(const QComboBox* combo, const QString& data);
    static std::vector<PdbProtein> namedUnits(const QStringList& names);

    // Held by the test object so that the folder outlives every test; QTemporaryDir deletes it on
    // destruction.
    QTemporaryDir settingsFolder;
};

void ResultsBrowserTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    // Done once, before any window is constructed, because a window reads its settings while it is
    // being built.
    isolateUserSettings(settingsFolder);
}

void ResultsBrowserTest::init()
{
    // Qt Test calls init before each test and before each data row, so a run remembered by one
    // window does not become the starting run of the next.
    clearStoredSettings();
}

// A project folder holding copies of the named GROMACS result files of the test data.
QString ResultsBrowserTest::makeProject(const QTemporaryDir& folder, const QStringList& results)
{
    // Each file keeps its own name in the flat project folder, because the entries of the result
    // list are matched to files by that name.
    for (const QString& name : results)
        QFile::copy(QDir(QUORMD_TEST_DATA).filePath("xvg/" + name), folder.filePath(name));
    return folder.path();
}

QString ResultsBrowserTest::lastLogLine(const MainWindow& window)
{
    // A plain text document holds one block per line, so for a message of several lines this gives
    // only the last of them.
    return window.analysisLog->document()->lastBlock().text();
}

QStringList ResultsBrowserTest::itemTexts(const QComboBox* combo)
{
    QStringList texts;
    // Walks the rows in order and skips none, so an index in the returned list is also the row in
    // the combo box.
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

QStringList ResultsBrowserTest::itemData(const QComboBox* combo)
{
    // Values are turned into text so that chain letters and integer unit numbers can be compared
    // in the same way. A section header without data gives an empty string.
    QStringList data;
    for (int i = 0; i < combo->count(); ++i)
        data.append(combo->itemData(i).toString());
    return data;
}

int ResultsBrowserTest::indexOfData(const QComboBox* combo, const QString& data)
{
    // Gives -1 when the value is absent and the first match when it occurs several times. An empty
    // string therefore finds row 0 and never the later section headers. The cast is needed because
    // indexOf returns a wider type than the combo box takes.
    return int(itemData(combo).indexOf(data));
}

std::vector<PdbProtein> ResultsBrowserTest::namedUnits(const QStringList& names)
{
    // Only the name and the loaded flag are filled in. That is enough for the selectors, which
    // build their texts from the name and the position in the list.
    std::vector<PdbProtein> units;
    for (const QString& name : names)
    {
        PdbProtein unit;
        unit.name = name;
        unit.loaded = true;
        units.push_back(unit);
    }
    return units;
}

void ResultsBrowserTest::resultListHasFixedEntries()
{
    MainWindow window;
    const QComboBox* combo = window.analysisCombo;
    // The order is part of the check, since other tests use fixed rows. The empty values at rows
    // 0, 9, 15 and 20 are the section headers, and the 25 rows end with potential_energy.xvg at
    // row 24.
    QCOMPARE(itemData(combo),
             QStringList({"", "rmsd.xvg", "rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "protein1_ca_rmsd.xvg",
                          "protein2_ca_rmsd.xvg", "protein1_ca_rmsf.xvg", "protein2_ca_rmsf.xvg", "",
                          "ppi_partner_relative_ca_rmsd.xvg", "ppi_mindist.xvg", "ppi_com_distance.xvg",
                          "ppi_contacts.xvg", "ppi_native_heavy_contact_fraction.xvg", "",
                          "ppi_residue_contact_occupancy.tsv", "ppi_interface_residues_A.tsv", "ppi_hbonds.xvg",
                          "ppi_salt_bridges.xvg", "", "temperature.xvg", "pressure.xvg", "density.xvg",
                          "potential_energy.xvg"}));
    // The initial selection is row 1, the first real result, because row 0 is a header.
    QCOMPARE(combo->currentData().toString(), QString("rmsd.xvg"));
    QCOMPARE(combo->currentText(), QString("Complex RMSD after fit (not separation)"));

    // The combo box must be backed by a QStandardItemModel, as only its items carry the enabled
    // and selectable flags and the font read below. With another model the cast would give null.
    const auto* model = qobject_cast<const QStandardItemModel*>(combo->model());
    for (int row = 0; row < combo->count(); ++row)
    {
        const QStandardItem* item = model->item(row);
        // Qt::UserRole is the role that itemData reads by default, so a header is recognised here
        // by the same empty value as in the list above.
        const bool header = item->data(Qt::UserRole).toString().isEmpty();
        // A header has to be both disabled and unselectable, so that mouse and keyboard pass over
        // it, and bold to stand out. Each comparison also checks the reverse for ordinary entries.
        QCOMPARE(item->isEnabled(), !header);
        QCOMPARE(item->isSelectable(), !header);
        QCOMPARE(item->font().weight() == QFont::Bold, header);
    }
    QCOMPARE(combo->itemText(9), QString("— Interface stability —"));
    QCOMPARE(combo->itemText(13), QString("Heavy-atom interface contacts <= 0.45 nm (trajectory-derived)"));
    // With this policy the width follows the minimum contents length instead of the longest entry,
    // so long result names do not widen the tab.
    QCOMPARE(combo->minimumWidth(), 300);
    QCOMPARE(combo->minimumContentsLength(), 34);
    QCOMPARE(combo->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void ResultsBrowserTest::languageSwitchRelabelsEntriesAndKeepsSelection()
{
    QTemporaryDir project;
    MainWindow window;
    // The run comes first: selecting the entry loads the file from the current run's folder at
    // once, without a click on the load button.
    window.setCurrentRun(makeProject(project, {"temperature.xvg"}));
    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "temperature.xvg"));
    QCOMPARE(window.analysisPlot->title, QString("Temperature"));
    // Taken after the load, whose message is already counted. An unchanged count at the end shows
    // that relabelling did not set off another load.
    const int logLines = window.analysisLog->blockCount();

    window.languageCombo->setCurrentText("繁體中文");
    const QStringList chinese = itemTexts(window.analysisCombo);
    // The row count is checked before the fixed rows are read, as a shorter list would make those
    // indexes invalid.
    QCOMPARE(chinese.size(), 25);
    QCOMPARE(chinese[0], QString("— 結構穩定性 —"));
    QCOMPARE(chinese[1], QString("複合體 RMSD（對齊後；不代表分離距離）"));
    QCOMPARE(chinese[9], QString("— 界面穩定性 —"));
    QCOMPARE(chinese[13], QString("界面重原子接觸數 ≤ 0.45 nm（由軌跡計算）"));
    QCOMPARE(chinese[15], QString("— 界面殘基 —"));
    QCOMPARE(chinese[20], QString("— 模擬品質控制 —"));
    QCOMPARE(chinese[24], QString("位能隨時間變化"));
    // The selection is followed by its data, which does not depend on the language, while the
    // visible text changes with it.
    QCOMPARE(window.analysisCombo->currentData().toString(), QString("temperature.xvg"));
    QCOMPARE(window.analysisCombo->currentText(), QString("溫度隨時間變化"));
    QVERIFY(window.analysisPlot->traditionalChinese());

    // Switching back checks that the English texts are restored, so the labels do not depend on
    // the state at construction.
    window.languageCombo->setCurrentText("English");
    QCOMPARE(window.analysisCombo->currentText(), QString("Temperature vs time"));
    QCOMPARE(window.analysisCombo->itemText(20), QString("— Simulation quality control —"));
    QVERIFY(!window.analysisPlot->traditionalChinese());
    // Neither switch reloaded the plot.
    QCOMPARE(window.analysisLog->blockCount(), logLines);
    QCOMPARE(window.analysisPlot->title, QString("Temperature"));
}

void ResultsBrowserTest::consoleResultsFormFourthSection_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("entry");
    // The suffix that marks a console result is translated too, and the Chinese one uses
    // full-width parentheses without a space before them.
    QTest::newRow("English") << "English" << "— Console-generated results —" << "my_temperature.xvg (console)";
    QTest::newRow("Chinese") << "繁體中文" << "— 主控台產生的結果 —" << "my_temperature.xvg（主控台）";
}

void ResultsBrowserTest::consoleResultsFormFourthSection()
{
    QFETCH(QString, language);
    QTemporaryDir project;
    // QFile::copy does not create folders, so the nested path has to exist before the sample file
    // is copied into it.
    QVERIFY(QDir(project.path()).mkpath("console_results/run_1"));
    QFile::copy(QDir(QUORMD_TEST_DATA).filePath("xvg/energy3.xvg"),
                project.filePath("console_results/run_1/my_temperature.xvg"));
    // This file lies outside the project, which lets the test cover an entry with an absolute path
    // next to one relative to the run.
    const QString absolute = QDir(QUORMD_TEST_DATA).filePath("xvg/energy3_sets.xvg");

    MainWindow window;
    window.setCurrentRun(project.path());
    // Assigning the field does not touch the combo box by itself; the language switches below
    // rebuild the list and bring the new section in.
    window.consoleResultFiles = {"console_results/run_1/my_temperature.xvg", absolute};
    // Selecting the language already shown would signal no change. Going to the other language
    // first guarantees at least one real switch, whichever row is running, and the second call
    // ends in the language under test.
    window.languageCombo->setCurrentText(language == "English" ? "繁體中文" : "English");
    window.languageCombo->setCurrentText(language);

    const QComboBox* combo = window.analysisCombo;
    // The 25 fixed rows are followed by one header at row 25 and the two console files at rows 26
    // and 27, which makes 28.
    QCOMPARE(combo->count(), 28);
    QTEST(combo->itemText(25), "header");
    QVERIFY(combo->itemData(25).toString().isEmpty());
    QTEST(combo->itemText(26), "entry");
    QCOMPARE(combo->itemData(26).toString(), QString("console_results/run_1/my_temperature.xvg"));
    // The absolute path is stored as given, without being made relative to the run.
    QCOMPARE(combo->itemData(27).toString(), absolute);
    // Rebuilding the list with a longer content leaves the earlier selection in place.
    QCOMPARE(combo->currentData().toString(), QString("rmsd.xvg"));

    window.analysisCombo->setCurrentIndex(26);
    // The relative entry is resolved against the run folder. The message names the bare file first
    // and the full path after it, without the console suffix of the list.
    QCOMPARE(lastLogLine(window), "Displayed result file: my_temperature.xvg | path: " + project.path()
                                      + "/console_results/run_1/my_temperature.xvg");
    window.analysisCombo->setCurrentIndex(27);
    // An absolute entry is opened as it stands, with no run folder put in front. The sample holds
    // several data sets, and each becomes a series of its own.
    QCOMPARE(window.analysisPlot->sourcePath, absolute);
    QCOMPARE(window.analysisPlot->series.size(), 3);
}

void ResultsBrowserTest::tabTextsFollowLanguage()
{
    MainWindow window;
    // The order here fixes the order of the expected texts below, so a new button needs its text
    // at the same position in each language.
    const QList<QPushButton*> buttons = {window.loadAnalysisButton,     window.exportPlotPngButton,
                                         window.exportDataCsvButton,    window.exportTrajectoryPdbButton,
                                         window.generateAnalysisButton, window.runAnalysisButton};
    // Captures by reference and reads the buttons on every call, so the same lambda gives the
    // current texts after each language switch.
    const auto buttonTexts = [&buttons] {
        QStringList texts;
        for (const QPushButton* button : buttons)
            texts.append(button->text());
        return texts;
    };
    const auto labelTexts = [&window] {
        QStringList texts;
        // Direct children of the tab and of its log pane: the console group box brings labels of its own.
        for (const QWidget* parent : {window.analysisCombo->parentWidget(), window.analysisLog->parentWidget()})
            for (const QLabel* label : parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                texts.append(label->text());
        return texts;
    };
    const QStringList english = {"Load selected result",      "Export plot PNG",          "Export data CSV",
                                 "Export VMD trajectory PDB", "Generate analysis script", "Run GROMACS analysis"};
    const QStringList englishLabels = {"Contact analysis protein 1:", "Contact analysis protein 2:",
                                       "GROMACS result:", "Analysis log:"};
    QCOMPARE(buttonTexts(), english);
    QCOMPARE(labelTexts(), englishLabels);

    // Three stages, English, Chinese and English again, show that each text can be replaced in
    // both directions.
    window.languageCombo->setCurrentText("繁體中文");
    QCOMPARE(buttonTexts(), QStringList({"載入選取結果", "輸出圖表 PNG", "輸出資料 CSV", "輸出 VMD 軌跡 PDB",
                                         "產生分析腳本", "執行 GROMACS 分析"}));
    QCOMPARE(labelTexts(), QStringList({"接觸分析蛋白質 1：", "接觸分析蛋白質 2：", "GROMACS 結果：", "分析紀錄："}));

    window.languageCombo->setCurrentText("English");
    QCOMPARE(buttonTexts(), english);
    QCOMPARE(labelTexts(), englishLabels);
}

void ResultsBrowserTest::loadingLogsEachOutcome_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("title");
    // In the log lines %1 marks the project path, which is known only once the test has made its
    // folder. An empty title means that the plot stays blank.
    QTest::newRow("present") << "rmsf.xvg" << "Displayed result file: rmsf.xvg | path: %1/rmsf.xvg" << "RMSF";
    QTest::newRow("analysis not run") << "ppi_mindist.xvg" << "Selected result is not available: %1/ppi_mindist.xvg"
                                      << "";
    QTest::newRow("no numbers") << "density.xvg" << "Load failed: No numeric data found in XVG." << "";
    // A header has no file name, so the message falls back on its visible text. The empty entry
    // tells the test to pick a header row.
    QTest::newRow("section header") << "" << "Selected result is not available: %1/— Interface stability —" << "";
}

void ResultsBrowserTest::loadingLogsEachOutcome()
{
    QFETCH(QString, entry);
    QFETCH(QString, logLine);
    QTemporaryDir project;
    makeProject(project, {"rmsf.xvg"});
    // The file exists and has a title but no data row. It therefore gets past the check for
    // existence and fails in parsing, and the title it carries must not reach the plot.
    QFile broken(project.filePath("density.xvg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("# gmx energy\n@ title \"Density\"\n");
    broken.close();

    MainWindow window;
    window.setCurrentRun(project.path());
    // Row 9 is named directly because a search for an empty value would stop at row 0.
    // setCurrentIndex also accepts a disabled row, which a user could not click.
    window.analysisCombo->setCurrentIndex(entry.isEmpty() ? 9 : indexOfData(window.analysisCombo, entry));
    // Replacement works in place, so it is done on a copy of the fetched text.
    QCOMPARE(lastLogLine(window), QString(logLine).replace("%1", project.path()));
    QTEST(window.analysisPlot->title, "title");
}

void ResultsBrowserTest::loadButtonReloadsAndFailedLoadClearsPlot()
{
    QTemporaryDir project;
    MainWindow window;
    window.setCurrentRun(makeProject(project, {"rmsd.xvg"}));
    // Drops the messages logged while the run was chosen, so that the counts below belong to the
    // clicks alone.
    window.analysisLog->clear();
    window.loadAnalysisButton->click();
    QCOMPARE(window.analysisPlot->series.size(), 1);
    // An empty document already counts as one block, which the first message fills. The second
    // message brings the count to 2, so each click adds exactly one line.
    QCOMPARE(window.analysisLog->blockCount(), 1);

    // The plot still shows the series of the file deleted here. A reload that fails has to clear
    // both series and source path, or old data would appear to belong to the selected entry.
    QVERIFY(QFile::remove(project.filePath("rmsd.xvg")));
    window.loadAnalysisButton->click();
    QCOMPARE(window.analysisLog->blockCount(), 2);
    QVERIFY(lastLogLine(window).startsWith("Selected result is not available: "));
    QVERIFY(window.analysisPlot->series.isEmpty());
    QVERIFY(window.analysisPlot->sourcePath.isEmpty());
}

void ResultsBrowserTest::complexRmsfSeriesAreNamedByUnits()
{
    // gmx rmsf -res of the two-chain 1hpv run: residue numbers restart with chain B.
    QTemporaryDir project;
    // The sample gets the name rmsf.xvg, since the result list looks for that name and not for the
    // sample's own.
    const QDir data(QUORMD_TEST_DATA);
    QVERIFY(QFile::copy(data.filePath("xvg/rmsf_1hpv.xvg"), project.filePath("rmsf.xvg")));
    // The legends take their names from this map, so it has to be in the run folder before the
    // entry is loaded.
    QVERIFY(QFile::copy(data.filePath("trajectory/1hpv/display_segment_map.tsv"),
                        project.filePath("display_segment_map.tsv")));
    MainWindow window;
    window.setCurrentRun(project.path());
    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "rmsf.xvg"));
    // One result file gives two legends, in the order of the chains, with the unit names of the
    // map.
    QCOMPARE(window.analysisPlot->legends,
             QStringList({"1hpv_protease_dimer_chain_A", "1hpv_protease_dimer_chain_B"}));
}

void ResultsBrowserTest::newTaskClearsLogAndPlot()
{
    QTemporaryDir project;
    MainWindow window;
    window.setCurrentRun(makeProject(project, {"rmsd.xvg"}));
    // Loads explicitly so that plot and log both hold something before the reset; the check that
    // follows proves that the later emptiness comes from the reset.
    window.loadSelectedAnalysis();
    QVERIFY(!window.analysisPlot->series.isEmpty());

    window.resetForNewTask();
    QVERIFY(window.analysisPlot->series.isEmpty());
    QVERIFY(window.analysisPlot->title.isEmpty());
    QVERIFY(window.analysisLog->toPlainText().isEmpty());
}

void ResultsBrowserTest::exports_data()
{
    // The answer holds the chosen file and, optionally, the chosen name filter; an empty list
    // stands for a cancelled chooser. The column written is the file name expected on disk, empty
    // when nothing may be written.
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("warning");
    const QString wide = "PNG image, 17 cm wide at 300 dpi (*.png)";
    const QString narrow = "PNG image, 8.5 cm wide at 300 dpi (*.png)";
    const QString drawing = "SVG drawing, 17 cm wide (*.svg)";
    // The suffix is compared without regard to case, so plot.PNG does not become plot.PNG.png.
    QTest::newRow("PNG, suffix kept") << true << QStringList{"plot.PNG", wide} << "plot.PNG" << "";
    QTest::newRow("PNG, suffix added") << true << QStringList{"plot"} << "plot.png" << "";
    QTest::newRow("PNG, single column") << true << QStringList{"narrow", narrow} << "narrow.png" << "";
    QTest::newRow("SVG by filter") << true << QStringList{"drawing", drawing} << "drawing.svg" << "";
    // A suffix typed by the user wins over the selected filter, here .svg over a PNG filter.
    QTest::newRow("SVG by suffix") << true << QStringList{"drawing.svg", wide} << "drawing.svg" << "";
    QTest::newRow("PNG, cancelled") << true << QStringList() << "" << "";
    // The folder named here does not exist, and the export reports that instead of creating it.
    QTest::newRow("PNG, unwritable") << true << QStringList{"missing/plot.png"} << "" << "Cannot save PNG";
    QTest::newRow("CSV, suffix kept") << false << QStringList{"data.Csv"} << "data.Csv" << "";
    // A foreign suffix is kept and the right one appended, so data.txt becomes data.txt.csv and a
    // file called data.txt is not overwritten.
    QTest::newRow("CSV, suffix added") << false << QStringList{"data.txt"} << "data.txt.csv" << "";
    QTest::newRow("CSV, cancelled") << false << QStringList() << "" << "";
    QTest::newRow("CSV, unwritable") << false << QStringList{"missing/data"} << "" << "Cannot write CSV";
}

// The chooser suggests the series' own name; a written file is confirmed by its path.
void ResultsBrowserTest::exports()
{
    QFETCH(bool, png);
    QFETCH(QStringList, answer);
    QFETCH(QString, written);
    QFETCH(QString, warning);
    QTemporaryDir project;
    MainWindow window;
    window.setCurrentRun(makeProject(project, {"gyrate.xvg"}));
    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "gyrate.xvg"));

    DialogRecorder dialogs;
    // Only the file name is made absolute; the filter stays as it is. The test for an empty list
    // keeps the cancelled rows from indexing a first element that is not there.
    if (!answer.isEmpty())
        answer[0] = project.filePath(answer[0]);
    // Queued before the click, because the chooser opens and expects its answer while the click is
    // being handled.
    dialogs.answerNext(answer);
    (png ? window.exportPlotPngButton : window.exportDataCsvButton)->click();

    QCOMPARE(dialogs.requests.front().kind, DialogRequest::SaveFile);
    QCOMPARE(dialogs.requests.front().title, png ? QString("Export plot PNG") : QString("Export data CSV"));
    QCOMPARE(dialogs.requests.front().filter,
             png ? QString("PNG image, 17 cm wide at 300 dpi (*.png);;PNG image, 8.5 cm wide at 300 dpi (*.png);;"
                           "SVG drawing, 17 cm wide (*.svg)")
                 : QString("CSV file (*.csv)"));
    // The suggestion is made of the run folder, the base name of the loaded result and the suffix
    // of the export, so gyrate.xvg leads to gyrate.png or gyrate.csv.
    QCOMPARE(dialogs.requests.front().text, project.filePath(png ? "gyrate.png" : "gyrate.csv"));
    if (answer.isEmpty())
    {
        // Cancelling ends the export quietly: the chooser is the only dialog, with neither a
        // confirmation nor a warning after it.
        QCOMPARE(dialogs.requests.size(), size_t(1));
    }
    else if (warning.isEmpty())
    {
        QCOMPARE(dialogs.requests.size(), size_t(2));
        QCOMPARE(dialogs.requests[1].kind, DialogRequest::Information);
        QCOMPARE(dialogs.requests[1].title, QString("Exported"));
        // The path shown is the one really written, with any suffix that was added, and not the
        // text typed in the chooser.
        QCOMPARE(dialogs.requests[1].text, "Exported:\n" + project.filePath(written));
    }
    else
    {
        QCOMPARE(dialogs.requests.size(), size_t(2));
        QCOMPARE(dialogs.requests[1].kind, DialogRequest::Warning);
        QCOMPARE(dialogs.requests[1].title, QString("Export failed"));
        QCOMPARE(dialogs.requests[1].text, warning);
    }

    // Comparing the whole folder also catches a stray file, such as one under the name without its
    // suffix or a leftover of a failed export.
    QStringList files = QDir(project.path()).entryList(QDir::Files);
    files.removeOne("gyrate.xvg");
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList{written});
    if (written.isEmpty())
        return;
    QFile file(project.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The SVG rows also have png set to true, so they have to be sorted out before the PNG branch
    // tries to decode them. For the PNG rows, 17 cm gives 17 / 2.54 * 300 = 2007.9, so 2008
    // pixels, and 8.5 cm gives 1003.9, so 1004.
    if (written.endsWith(".svg"))
        QVERIFY(content.contains("<svg"));
    else if (png)
        // A page figure at 300 dpi, 17 or 8.5 cm wide, whatever the window's size.
        QCOMPARE(QImage::fromData(content, "PNG").size(),
                 written == "narrow.png" ? QSize(1004, 622) : QSize(2008, 1245));
    else
        QVERIFY(content.startsWith("\"Time (ps)\",\"Rg (nm)\"\n"));
}

void ResultsBrowserTest::fileStatusLine()
{
    QTemporaryDir project;
    const QString present = makeProject(project, {"rmsf.xvg"}) + "/rmsf.xvg";
    MainWindow window;
    const QFileInfo info(present);
    // The size is that of the sample rmsf.xvg, so replacing the sample means changing this number.
    // The time is read from the copy, as it differs from run to run.
    QCOMPARE(window.fileStatusLine("RMSF", present),
             QString("[OK] RMSF: %1 (856 bytes, modified %2)").arg(info.absoluteFilePath(),
                                                                 info.lastModified().toString(Qt::ISODate)));
    // The %1 belongs to the label and has to survive, which it would not if the path were filled
    // into a text that already holds the label. The path of an absent file is shown as given,
    // without resolving the dots.
    QCOMPARE(window.fileStatusLine("Topology %1", "run/../topol.top"),
             QString("[MISSING] Topology %1: run/../topol.top"));
}

void ResultsBrowserTest::selectorsFollowLoadedUnits()
{
    MainWindow window;
    // With nothing loaded the selectors are empty, and the settings fall back on A and B.
    QCOMPARE(window.currentProjectSettings().unitAChain, QString("A"));
    QCOMPARE(window.currentProjectSettings().unitBChain, QString("B"));

    window.proteins = namedUnits({"P1", "P2", "P3"});
    // Assigning proteins does not update the window; the refresh rebuilds both selectors from the
    // list.
    window.refreshPdbList();
    const QStringList texts = {"P1 (chain A)", "P2 (chain B)", "P3 (chain C)"};
    QCOMPARE(itemTexts(window.contactProtein1Combo), texts);
    QCOMPARE(itemTexts(window.contactProtein2Combo), texts);
    QCOMPARE(itemData(window.contactProtein1Combo), QStringList({"A", "B", "C"}));
    QCOMPARE(window.contactProtein1Combo->currentIndex(), 0);
    // The selectors start on different units, the first and the second, so that a contact analysis
    // has two partners at once.
    QCOMPARE(window.contactProtein2Combo->currentIndex(), 1);

    window.contactProtein2Combo->setCurrentIndex(2);
    QCOMPARE(window.currentProjectSettings().unitAChain, QString("A"));
    QCOMPARE(window.currentProjectSettings().unitBChain, QString("C"));

    // Letters follow list positions: after removing P2, P3 becomes chain B and selector 2,
    // whose letter C is gone, falls back to the second item.
    window.proteins.erase(window.proteins.begin() + 1);
    window.refreshPdbList();
    QCOMPARE(itemTexts(window.contactProtein2Combo), QStringList({"P1 (chain A)", "P3 (chain B)"}));
    QCOMPARE(window.contactProtein1Combo->currentText(), QString("P1 (chain A)"));
    QCOMPARE(window.contactProtein2Combo->currentText(), QString("P3 (chain B)"));

    // Selector 1 now stands on letter B. The new list has other names but still a chain B, so the
    // selection stays with the letter and shows Q2.
    window.contactProtein1Combo->setCurrentIndex(1);
    window.proteins = namedUnits({"Q1", "Q2", "Q3"});
    window.refreshPdbList();
    QCOMPARE(window.contactProtein1Combo->currentText(), QString("Q2 (chain B)"));

    window.proteins = namedUnits({"Q1"});
    window.refreshPdbList();
    // With a single unit there is no second item to fall back on, so selector 2 ends on the same
    // unit as selector 1.
    QCOMPARE(window.contactProtein2Combo->currentIndex(), 0);
}

void ResultsBrowserTest::sixtyThreeUnitsOfferSixtyTwo()
{
    QStringList names;
    // One more than there are chain letters: 26 capitals, 26 small letters and 10 digits make 62,
    // so U63 gets no entry.
    for (int i = 1; i <= 63; ++i)
        names.append(QString("U%1").arg(i));
    MainWindow window;
    window.proteins = namedUnits(names);
    window.refreshPdbList();

    QCOMPARE(window.contactProtein1Combo->count(), 62);
    QCOMPARE(window.contactProtein2Combo->count(), 62);
    // Row and unit number differ by one, and these rows lie at the edges of the ranges: row 25 is
    // the last capital, 26 the first small letter, 52 the first digit and 61 the last.
    QCOMPARE(window.contactProtein1Combo->itemText(25), QString("U26 (chain Z)"));
    QCOMPARE(window.contactProtein1Combo->itemText(26), QString("U27 (chain a)"));
    QCOMPARE(window.contactProtein1Combo->itemText(52), QString("U53 (chain 0)"));
    QCOMPARE(window.contactProtein1Combo->itemText(61), QString("U62 (chain 9)"));
}

void ResultsBrowserTest::segmentMapFillsSelectors_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("units");

    // The line starts with #, so it is skipped like a comment; the third table row leaves it out
    // and is read just the same.
    const QString header = "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n";
    QTest::newRow("generated project")
        << header + "A\t1\t3al1_protein_chain_A\t1\t1\nB\t2\t3al1_protein_chain_B\t1\t1\n"
        << QStringList({"3al1_protein_chain_A", "3al1_protein_chain_B"}) << QStringList({"1", "2"});
    // Unit 2 comes first in the file but second in the selector. Its name is the trimmed label of
    // line C, and the other label on line D is ignored. The blank line and the indented comment
    // are passed over.
    QTest::newRow("split unit, first line names it, sorted by unit")
        << header + "C\t2\t  partner  \t1\t2\nD\t2\tpartner second\t2\t2\n\n  # note\nA\t1\treceptor\t1\t1\n"
        << QStringList({"receptor", "partner"}) << QStringList({"1", "2"});
    // Zero, negative numbers, words, an empty label and a line without a label are dropped.
    // 4294967297 is 2^32 + 1, which would turn into unit 1 if it were cut to 32 bits. Three
    // columns are enough, as line G shows, and the remaining numbers need not be consecutive.
    QTest::newRow("bad unit numbers and short lines are skipped")
        << "A\t0\tzero\nB\t-1\tnegative\nC\tx\tword\nD\t4294967297\thuge\nE\t\tempty\nF\t3\nG\t7\tseven\n"
           "H\t12\ttwelve\t1\t1\n"
        << QStringList({"seven", "twelve"}) << QStringList({"7", "12"});
    // Both lines belong to unit 1, which makes one unit in two segments. A choice between partners
    // needs two units, so the selectors stay empty.
    QTest::newRow("single unit changes nothing") << header + "A\t1\tonly\t1\t2\nB\t1\tonly\t2\t2\n" << QStringList()
                                                 << QStringList();
}

void ResultsBrowserTest::segmentMapFillsSelectors()
{
    QFETCH(QString, map);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, units);
    QTemporaryDir project;
    QFile file(project.filePath("display_segment_map.tsv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(map.toUtf8());
    // Closing flushes the buffered text, so the window finds the whole map when it reads the file.
    file.close();

    MainWindow window;
    // Choosing the run fills the selectors from its map; asking again changes nothing.
    window.setCurrentRun(project.path());
    window.ensureContactSelectorsFromProjectMap();

    QCOMPARE(itemTexts(window.contactProtein1Combo), labels);
    QCOMPARE(itemTexts(window.contactProtein2Combo), labels);
    QCOMPARE(itemData(window.contactProtein2Combo), units);
    const QString loadedLine = "Loaded protein-unit selectors from display_segment_map.tsv for existing-project analysis.";
    if (labels.isEmpty())
    {
        QVERIFY(!window.analysisLog->toPlainText().contains(loadedLine));
        // Returns here because the checks below read the second unit, which an empty list does not
        // have.
        return;
    }
    // Unit numbers from the map are stored as integers, whereas units loaded from structures carry
    // chain letters. The type is checked apart, as itemData above turns both into text.
    QCOMPARE(window.contactProtein1Combo->itemData(1).typeId(), QMetaType::Int);
    QCOMPARE(window.contactProtein1Combo->currentIndex(), 0);
    QCOMPARE(window.contactProtein2Combo->currentIndex(), 1);
    // The settings take the unit number as text in the same field that otherwise holds a chain
    // letter.
    QCOMPARE(window.currentProjectSettings().unitBChain, units[1]);
    // The line is logged once although the map was asked for twice, so the second call left the
    // filled selectors alone.
    QCOMPARE(window.analysisLog->toPlainText().count(loadedLine), 1);
}

void ResultsBrowserTest::loadedUnitsTakePrecedenceOverSegmentMap()
{
    QTemporaryDir project;
    QFile file(project.filePath("display_segment_map.tsv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("A\t1\treceptor\t1\t1\nB\t2\tpartner\t1\t1\n");
    file.close();

    MainWindow window;
    // Two loaded units are enough for an analysis, so the map of the run is not consulted and no
    // message about it appears.
    window.proteins = namedUnits({"P1", "P2"});
    window.refreshPdbList();
    window.setCurrentRun(project.path());
    window.ensureContactSelectorsFromProjectMap();
    QCOMPARE(itemTexts(window.contactProtein1Combo), QStringList({"P1 (chain A)", "P2 (chain B)"}));
    QVERIFY(!window.analysisLog->toPlainText().contains("Loaded protein-unit selectors"));

    // One loaded unit cannot form a pair. The same call now replaces it by the two units of the
    // map, whose run is still the current one.
    window.proteins = namedUnits({"P1"});
    window.refreshPdbList();
    window.ensureContactSelectorsFromProjectMap();
    QCOMPARE(itemTexts(window.contactProtein1Combo), QStringList({"receptor", "partner"}));

    // The new folder has no map, and no unit is loaded either. The selectors must then be emptied
    // and not keep the partners of the previous run.
    window.setCurrentRun(project.filePath("elsewhere"));
    window.proteins.clear();
    window.refreshPdbList();
    window.ensureContactSelectorsFromProjectMap();
    QCOMPARE(window.contactProtein1Combo->count(), 0);
}

// The residue tables of a real analysed run are drawn as the contact map and the occupancy bars,
// and the exports write the figure on show.
void ResultsBrowserTest::residueTablesShowTheirFigures()
{
    QTemporaryDir run;
    // Ends with a slash, so that the names in the loop can be appended directly.
    const QString views = QDir(QUORMD_TEST_DATA).filePath("trajectory/3al1_views/");
    for (const char* name : {"md_analysis_continuous.xtc", "md_analysis_whole_reference.pdb", "processed.pdb",
                             "display_segment_map.tsv", "md.mdp", "rmsd.xvg"})
        QVERIFY(QFile::copy(views + name, run.filePath(name)));
    QString error;
    // Writes the residue tables into the run folder, so it has to succeed before the window can
    // select them. On failure the error text is printed with the failed check.
    QVERIFY2(InteractionMetrics::computeDerivedMetrics(run.filePath("md_analysis_continuous.xtc"),
                                                       run.filePath("display_segment_map.tsv"), run.path(),
                                                       "3al1_protein_chain_A", "3al1_protein_chain_B", nullptr, &error),
             qPrintable(error));
    MainWindow window;
    window.setCurrentRun(run.path());
    DialogRecorder dialogs;

    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "ppi_residue_contact_occupancy.tsv"));
    // Selecting a table switches the stacked view to the widget made for it; exports then act on
    // the widget on show.
    QCOMPARE(window.resultViews->currentWidget(), window.contactMap);
    const QString table = run.filePath("map.csv");
    dialogs.answerNext({table});
    window.exportAnalysisCsv();
    // The suggested name follows the selected table, with .csv in place of .tsv, while the file is
    // written to the path given in the answer.
    QCOMPARE(dialogs.requests.front().text, run.filePath("ppi_residue_contact_occupancy.csv"));
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    QVERIFY(QFileInfo(table).size() > 0);

    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "ppi_interface_residues_A.tsv"));
    QCOMPARE(window.resultViews->currentWidget(), window.residueBars);
    const QString figure = run.filePath("bars.png");
    dialogs.answerNext({figure, "PNG image, 8.5 cm wide at 300 dpi (*.png)"});
    window.exportAnalysisPng();
    // 8.5 / 2.54 * 300 = 1003.9, which rounds to 1004 pixels. An image that cannot be read has
    // width 0, so this also proves that the file was written.
    QCOMPARE(QImage(figure).width(), qRound(8.5 / 2.54 * 300));

    // Going back to an ordinary result has to bring the plot widget to the front again, or the
    // bars of the previous entry would stay on show.
    window.analysisCombo->setCurrentIndex(indexOfData(window.analysisCombo, "ppi_hbonds.xvg"));
    QCOMPARE(window.resultViews->currentWidget(), window.analysisPlot);
    QVERIFY(!window.analysisPlot->series.isEmpty());
}

// Supplies main with an application object, which widgets need. The include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ResultsBrowserTest)
#include "tst_resultsbrowser.moc"
