// The window in Traditional Chinese: every text a researcher can see, in the states a session
// goes through (fresh, units loaded and checked, a run chosen with its trajectory and results,
// the run status of a running, finished and failed pipeline), holds no English word except the
// names of programs, formats, units and the data shown. With QUORMD_SCREENSHOTS set to a folder,
// the test also saves every tab in both languages at 1366 x 768 and at the default size.
#include "app/mainwindow.h"
#include "app/windowgeometry.h"
#include "dialogrecorder.h"
#include "model/pdbmodel.h"
#include "metrics/interactionmetrics.h"
#include "metrics/replicatestatistics.h"
#include "plot/analysisplotwidget.h"
#include "plot/contactmapwidget.h"
#include "plot/residueoccupancywidget.h"
#include "project/slurmrun.h"
#include "testsettings.h"
#include "viewer/pdbviewerwidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

namespace
{

// QUORMD_TEST_DATA has to be defined by the build as a string literal, because QStringLiteral
// accepts nothing else.
const QString dataDir = QStringLiteral(QUORMD_TEST_DATA);

// Words that stay as they are in Chinese: program, product and format names, abbreviations the
// field writes in Latin letters, units, and the GROMACS words a console command is made of.
const QSet<QString> exemptWords = {
    "GROMACS", "Quor", "MD", "PDB", "PDBs", "MDP", "XVG", "CSV", "PNG", "SVG", "VMD", "XTC", "Qt", "gmx", "exe", "TER",
    "HETATM", "NVT", "NPT", "CPU", "GPU", "CUDA", "SYCL", "OpenCL", "NaCl", "KCl", "RMSD", "RMSF", "SASA", "Rg", "PPI",
    "PBC", "C-rescale", "ps", "nm", "ns", "day", "bar", "fps", "dpi", "cm", "kJ", "mol", "kg", "min", "energy", "rms",
    "Temperature", "pdb2gmx", "editconf", "solvate", "grompp", "mdrun", "trjconv", "Cα", "Fatal", "error", "Inconsistency", "Linux", "Windows",
    "Language", "English", "Slurm", "MPI", "OpenMP", "srun", "scancel",
    // Names in the licence notice: the developer, licences, libraries and their vendors.
    "Tessaline", "GNU", "LGPL", "GPL", "MIT", "FFTW", "NVIDIA", "cuFFT",
};

// Names of several words, taken out of a text before its words are looked at.
const QStringList exemptPhrases = {"The Qt Company", "NVIDIA CUDA Toolkit"};

// Widgets whose content is a record or a file rather than window text: the logs, the MDP
// editors and the command preview (file contents), the console's own command lines, the paths.
bool holdsRecordOrFile(const QWidget* widget, const MainWindow& window)
{
    // The widgets are compared by address, so a field is left out because of which one it is and
    // not because of its class: other combo boxes and line edits of the window are still checked.
    const QList<const QWidget*> records = {window.logView,      window.analysisLog,   window.consoleOutput,
                                           window.minimMdpEdit, window.nvtMdpEdit,    window.nptMdpEdit,
                                           window.mdMdpEdit,    window.commandPreview, window.gmxPathEdit,
                                           window.projectDirEdit, window.consoleCommandEdit, window.consoleStdinEdit,
                                           window.forceFieldCombo, window.waterModelCombo, window.languageCombo};
    return records.contains(widget);
}

// The texts of one widget a user reads: its own text, items, headers, cells and tool tip.
QStringList shownTexts(const QWidget* widget)
{
    // The tool tip is read for every widget, then the first matching cast decides what else is
    // read. A widget of a class not handled below contributes only its tool tip, so a new kind of
    // widget that shows text needs a branch here.
    QStringList texts{widget->toolTip()};
    if (auto* label = qobject_cast<const QLabel*>(widget))
        texts << label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        texts << button->text();
    else if (auto* group = qobject_cast<const QGroupBox*>(widget))
        texts << group->title();
    else if (auto* combo = qobject_cast<const QComboBox*>(widget))
    {
        // All entries are read, not only the current one, because a user sees the others on
        // opening the list.
        texts << combo->placeholderText();
        for (int index = 0; index < combo->count(); ++index)
            texts << combo->itemText(index);
    }
    else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        texts << edit->placeholderText();
    else if (auto* pane = qobject_cast<const QPlainTextEdit*>(widget))
        texts << pane->placeholderText() << pane->toPlainText();
    else if (auto* document = qobject_cast<const QTextEdit*>(widget))
        texts << document->toPlainText();
    else if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
    {
        // Only the tab captions are taken here; the pages are widgets of their own and are reached
        // through findChildren.
        for (int index = 0; index < tabs->count(); ++index)
            texts << tabs->tabText(index) << tabs->tabToolTip(index);
    }
    else if (auto* table = qobject_cast<const QTableWidget*>(widget))
    {
        // horizontalHeaderItem returns null for a column that was given no header item, so the
        // tables checked here must have one for every column.
        for (int column = 0; column < table->columnCount(); ++column)
            texts << table->horizontalHeaderItem(column)->text();
        // A cell that was never filled has no item and is passed over.
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (const QTableWidgetItem* item = table->item(row, column))
                    texts << item->text();
    }
    else if (auto* list = qobject_cast<const QListWidget*>(widget))
    {
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text() << list->item(row)->toolTip();
    }
    else if (auto* view = qobject_cast<const PdbViewerWidget*>(widget))
        texts << view->overlayText();
    else if (auto* map = qobject_cast<const ContactMapWidget*>(widget))
        texts << map->shownTitle() << map->shownXLabel() << map->shownYLabel() << map->shownColorBarLabel();
    else if (auto* bars = qobject_cast<const ResidueOccupancyWidget*>(widget))
        texts << bars->shownTitle() << bars->shownYLabel() << bars->shownXLabel(0) << bars->shownXLabel(1);
    else if (auto* plot = qobject_cast<const AnalysisPlotWidget*>(widget))
    {
        // The plot's texts are asked for as shown, through its accessors, and there is one legend
        // text for each series.
        texts << plot->shownTitle() << plot->shownXLabel() << plot->shownYLabel();
        for (int index = 0; index < plot->series.size(); ++index)
            texts << plot->shownLegend(index);
    }
    return texts;
}

// A word of Latin letters is English unless it is exempt, a residue or atom name, or part of a
// name holding digits, an underscore or a dot (file, unit and folder names, versions).
QStringList englishWordsIn(QString text)
{
    // Phrases go first because the text is cut at spaces afterwards: "The Qt Company" would
    // otherwise be reported for "The" and "Company". The parameter is taken by value so that this
    // removal does not touch the caller's text.
    for (const QString& phrase : exemptPhrases)
        text.remove(phrase);
    // Digits, dots, underscores and slashes belong to a token so that a path stays in one piece:
    // "/opt/gromacs/bin/gmx" is one token and is dropped whole below, not judged as four words.
    // Chinese characters are outside the class and end a token.
    static const QRegularExpression token(QStringLiteral("[A-Za-z0-9_.@\\-/\\\\:]+"));
    // At least two letters in a row, so single letters such as a chain name or an option like "-f"
    // are never reported.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (const QRegularExpressionMatch& match : token.globalMatch(text))
    {
        const QString word = match.captured(0);
        // Hyphen and colon are part of a token but are not in this list, so a hyphenated word goes
        // on to the check of its letter runs.
        if (word.contains(QRegularExpression(QStringLiteral("[0-9_./@\\\\]"))))
            continue;
        for (const QRegularExpressionMatch& part : letters.globalMatch(word))
        {
            const QString letterRun = part.captured(0);
            // Both the run of letters and the whole token are looked up. "C-rescale" needs the
            // second: its only run of two or more letters is "rescale", which is not in the list,
            // but the whole word is. The comparison is case-sensitive.
            if (exemptWords.contains(letterRun) || exemptWords.contains(word)
                || PdbModel::isStandardResidue(letterRun))
                continue;
            // The whole token is reported for easier searching, and the loop ends so that a token
            // with several English parts is listed once.
            found << word;
            break;
        }
    }
    return found;
}

// Every English word the window shows, with the widget and text it is in.
QStringList englishInWindow(const MainWindow& window)
{
    QStringList problems;
    // findChildren returns descendants only, so the window itself is put in first for its tool tip
    // and title.
    QList<const QWidget*> widgets{&window};
    for (const QWidget* child : window.findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets)
    {
        // isHidden is true for a widget hidden in its own right, not for one whose parent is
        // hidden. Texts on the tabs that are not in front are therefore still checked, while
        // fields the window has switched off are not. The window is exempt because most tests
        // never show it.
        if (widget->isHidden() && widget != &window)
            continue;
        if (holdsRecordOrFile(widget, window))
            continue;
        QStringList texts = shownTexts(widget);
        // The title bar text belongs to no child widget and is not among the texts shownTexts
        // returns.
        if (widget == &window)
            texts << window.windowTitle();
        for (const QString& text : texts)
        {
            const QStringList words = englishWordsIn(text);
            if (!words.isEmpty())
                problems << QString("%1 \"%2\": %3")
                                .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(160),
                                     words.join(", "));
        }
    }
    // The same text in several widgets of one class gives identical entries, and one of them is
    // enough.
    problems.removeDuplicates();
    return problems;
}

bool copyInto(const QString& folder, const QString& source, const QString& name)
{
    // QFile::copy does not overwrite and returns false if the target exists, so every run needs a
    // folder name not used before in the workspace.
    return QFile::copy(source, QDir(folder).filePath(name));
}

// A finished and analysed run of the 3AL1 complex: its XTC views, the GROMACS results and the
// derived interface metrics with the residue tables.
bool makeFinishedRun(const QString& folder)
{
    // The trajectories, reference structures and segment map come from one folder because they
    // have to describe the same system. The remaining XVG files are taken from the general test
    // data.
    const QString run = dataDir + "/trajectory/3al1_views/";
    for (const char* name : {"md_gui_nojump.xtc", "md_gui_whole_reference.pdb", "md_analysis_continuous.xtc",
                             "md_analysis_whole_reference.pdb", "processed.pdb", "display_segment_map.tsv", "md.mdp",
                             "rmsd.xvg"})
        if (!copyInto(folder, run + name, name))
            return false;
    for (const char* name : {"rmsf.xvg", "temperature.xvg", "potential_energy.xvg", "protein_sasa.xvg"})
        if (!copyInto(folder, dataDir + "/xvg/" + name, name))
            return false;
    const QDir project(folder);
    // The derived results are computed here, not copied, so this works only after the trajectory
    // and the map are in the folder. The last two arguments name the two units.
    return InteractionMetrics::computeDerivedMetrics(project.filePath("md_analysis_continuous.xtc"),
                                                     project.filePath("display_segment_map.tsv"), folder,
                                                     "3al1_protein_chain_A", "3al1_protein_chain_B");
}

// A replicate set of two finished and analysed runs, with its statistics and overlays.
bool makeAnalysedSet(const QString& folder)
{
    const QDir set(folder);
    // mkpath also creates missing parent folders, so the set folder need not exist beforehand,
    // unlike the folder passed to makeFinishedRun.
    for (const char* replicate : {"rep_01", "rep_02"})
        if (!set.mkpath(replicate) || !makeFinishedRun(set.filePath(replicate)))
            return false;
    // Comes last because the statistics are drawn from the results of both runs.
    return ReplicateStatistics::writeSetStatistics(folder);
}

void saveTabs(MainWindow& window, const QString& folder, const QString& language, const QSize& size)
{
    window.resize(size);
    for (int index = 0; index < window.tabs->count(); ++index)
    {
        window.tabs->setCurrentIndex(index);
        // Lets the pending layout and paint events of the new tab and size run before the picture
        // is taken.
        QApplication::processEvents();
        // Tabs are numbered from 1, so the first tab in English at 1366 x 700 becomes
        // tab1_en_1366x700.png.
        const QString name = QString("tab%1_%2_%3x%4.png").arg(index + 1).arg(language).arg(size.width()).arg(size.height());
        window.grab().save(QDir(folder).filePath(name));
    }
}

} // namespace

class ChineseWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void freshWindowIsChinese();
    void loadedAndCheckedUnitsAreChinese();
    void chosenRunWithTrajectoryAndResultIsChinese();
    void replicateSetResultsAreChinese();
    void runStatesAreChinese_data();
    void runStatesAreChinese();
    void clusterRunIsChinese();
    void switchingBackRestoresEnglish();
    void qtDialogsFollowTheLanguage();
    void screenshots();

private:
    // Both folders last as long as the test object and are shared by its tests. That is why the
    // runs made in the workspace have different names.
    QTemporaryDir settingsDir;
    QTemporaryDir workspace;
};

void ChineseWindowTest::initTestCase()
{
    // Checked before use, since an invalid temporary folder has no usable path to send the
    // settings to.
    QVERIFY(settingsDir.isValid());
    QVERIFY(workspace.isValid());
    isolateUserSettings(settingsDir);
}

void ChineseWindowTest::init()
{
    clearStoredSettings();
}

void ChineseWindowTest::freshWindowIsChinese()
{
    MainWindow window;
    window.applyLanguage("繁體中文");
    // The whole list is collected before the check, so a single failure message names every
    // remaining English text at once.
    const QStringList problems = englishInWindow(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void ChineseWindowTest::loadedAndCheckedUnitsAreChinese()
{
    DialogRecorder dialogs;
    MainWindow window;
    window.applyLanguage("繁體中文");
    // The answer goes to the first dialog request that follows, so it is queued directly before
    // the call that asks for the file.
    dialogs.answerNext({dataDir + "/1hpv.pdb"});
    window.loadPdbFiles();
    QCOMPARE(int(window.proteins.size()), 2);
    // Guards against an empty success: without rows, the check messages would not be looked at in
    // any language.
    QVERIFY(window.preflightTable->rowCount() > 0);

    const QStringList problems = englishInWindow(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void ChineseWindowTest::chosenRunWithTrajectoryAndResultIsChinese()
{
    DialogRecorder dialogs;
    MainWindow window;
    const QString run = QDir(workspace.path()).filePath("run_20261221_080000");
    QVERIFY(QDir().mkpath(run));
    QVERIFY(makeFinishedRun(run));
    // The language is set before the run is chosen, so the run's texts are first written while
    // Chinese is already active. switchingBackRestoresEnglish covers the other order.
    window.applyLanguage("繁體中文");
    window.setCurrentRun(run);
    QVERIFY(window.loadTrajectoryFromProject());
    // Frames count from 0 here and from 1 in the status text: index 2 of five frames is shown as
    // 3/5.
    window.setTrajectoryFrame(2);
    QVERIFY2(window.viewerStatusLabel->text().contains("第 3/5 影格"), qPrintable(window.viewerStatusLabel->text()));
    QVERIFY(!window.analysisPlot->series.isEmpty());

    QStringList problems = englishInWindow(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

    // Each result the run has, plotted or drawn as a residue figure.
    QSet<QWidget*> viewsShown;
    // Only the result in front has its labels set, so each entry is selected in turn and the
    // window examined again.
    for (int index = 0; index < window.analysisCombo->count(); ++index)
    {
        window.analysisCombo->setCurrentIndex(index);
        viewsShown << window.resultViews->currentWidget();
        problems << englishInWindow(window);
    }
    // The results have to bring up three different pages of the stack, otherwise one kind of
    // figure would have gone unchecked.
    QCOMPARE(viewsShown.size(), 3);
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

// The set's overlays, listed and plotted, and a set's run on the bar.
void ChineseWindowTest::replicateSetResultsAreChinese()
{
    DialogRecorder dialogs;
    MainWindow window;
    const QString set = QDir(workspace.path()).filePath("run_20261221_083000");
    QVERIFY(makeAnalysedSet(set));
    window.applyLanguage("繁體中文");
    window.setCurrentRun(set);
    QStringList problems;
    int overlays = 0;
    for (int index = 0; index < window.analysisCombo->count(); ++index)
    {
        // Entries that carry no data are passed over and do not count as overlays.
        if (window.analysisCombo->itemData(index).toString().isEmpty())
            continue;
        window.analysisCombo->setCurrentIndex(index);
        // One curve for each of the two replicates made by makeAnalysedSet.
        QCOMPARE(window.analysisPlot->series.size(), 2);
        ++overlays;
        problems << englishInWindow(window);
    }
    // Compares the overlays found with the full list of result files, so a result missing from the
    // combo box fails the test even though the loop never met it.
    QCOMPARE(overlays, int(ReplicateStatistics::resultFiles().size()));
    // No process is started: the working directory, the running status and the log text below
    // stand in for a replicate run in progress.
    window.runProcess.setWorkingDirectory(set);
    window.setRunStatusRunning();
    window.followReplicatesOf(set);
    // The replicate header precedes the stage line, as the bar has to combine the two: "Replicate
    // 2/2" and "[9/12] production MD" become one Chinese text. Only its beginning is compared
    // below.
    window.appendLog("=== Replicate 2/2: rep_02 ===\n[9/12] production MD\n");
    QVERIFY2(window.runProgressBar->format().startsWith("重複模擬 2/2 · [9/12] 正式MD模擬 · "),
             qPrintable(window.runProgressBar->format()));
    problems << englishInWindow(window);
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void ChineseWindowTest::runStatesAreChinese_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("running") << "running";
    QTest::newRow("non-mdrun stage") << "stage";
    QTest::newRow("done") << "done";
    QTest::newRow("stopped") << "stopped";
    QTest::newRow("engine not found") << "engine";
    QTest::newRow("script failure line") << "script";
}

void ChineseWindowTest::runStatesAreChinese()
{
    QFETCH(QString, state);
    MainWindow window;
    window.applyLanguage("繁體中文");
    // Each branch puts a fresh window directly into one state, without running a pipeline. The
    // rows set the state after the language, so the text is produced in Chinese from the start.
    if (state == "running")
        window.setRunStatusRunning();
    else if (state == "stage")
    {
        window.setRunStatusRunning();
        window.runProcess.setWorkingDirectory(workspace.path());
        window.appendLog("[2/12] editconf");
        // The number and the command name stay as they are and a Chinese description is added;
        // editconf is on the exempt list.
        QCOMPARE(window.runStatusDetailLabel->text(), QString("[2/12] editconf 定義模擬盒"));
    }
    else if (state == "done")
        window.setRunStatusDone();
    else if (state == "stopped")
        window.setRunStatusFail("Stopped by user");
    else if (state == "engine")
        window.setRunStatusFail("GROMACS executable not found: /opt/gromacs/bin/gmx");
    else
        window.setRunStatusFail("The command on line 12 exited with status 1: gmx grompp -f ions.mdp");

    // The failure reasons are handed in as English sentences, so they have to be translated around
    // their data. In the script row gmx and grompp are exempt, "-f" is a single letter and
    // "ions.mdp" holds a dot, but an untranslated "command" would be reported.
    const QStringList problems = englishInWindow(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

// The cluster fields shown, and a cluster run whose jobs are in each state a run goes through,
// with the stage line and percentage of the running one.
void ChineseWindowTest::clusterRunIsChinese()
{
    MainWindow window;
    // Brings up the cluster fields, which englishInWindow would pass over while they are hidden.
    window.whereToRunCombo->setCurrentIndex(1);
    // The file name joins the stage and number of job 12 in the records below. Constructing the
    // QFile does not touch the disk, so the folder can be made on the next line, where the &&
    // creates it before the file is opened.
    QFile output(QDir(workspace.path()).filePath("slurm/production-12.out"));
    QVERIFY(QDir(workspace.path()).mkpath("slurm") && output.open(QIODevice::WriteOnly));
    output.write("[9/12] production MD\nCONTINUES IN JOB 14\n");
    // Closing writes out the buffered text, which has to be on disk before SlurmRun::status looks
    // at the folder.
    output.close();
    const QDateTime submitted = QDateTime::currentDateTime();
    // The fourth field is a Slurm dependency: afterok starts a job only if the named one
    // succeeded, afterany once it has ended in whatever way. Job 14 can therefore follow job 12
    // although that one timed out.
    const std::vector<SlurmJobRecord> records = {{"11", "prepare", submitted, ""},
                                                 {"12", "production", submitted, "afterok:11"},
                                                 {"13", "analysis", submitted, "afterok:12"},
                                                 {"14", "production", submitted, "afterany:12"}};
    // The job states are supplied as values, so no cluster is needed. They mix a completed, a
    // timed-out, a waiting and a cancelled job to bring up different texts in one label.
    window.clusterStatus = SlurmRun::status(workspace.path(), records,
                                            {{"11", "COMPLETED", "None", "0:0"},
                                             {"12", "TIMEOUT", "TimeLimit", "0:15"},
                                             {"13", "PENDING", "Dependency", ""},
                                             {"14", "CANCELLED", "None", "0:15"}});
    // Applied after the status is in place, so it is the language change that has to write the job
    // texts.
    window.applyLanguage("繁體中文");
    QVERIFY(!window.clusterJobsLabel->isHidden());
    QVERIFY2(window.clusterJobsLabel->text().contains("[9/12] 正式MD模擬"), qPrintable(window.clusterJobsLabel->text()));
    const QStringList problems = englishInWindow(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void ChineseWindowTest::switchingBackRestoresEnglish()
{
    DialogRecorder dialogs;
    MainWindow window;
    dialogs.answerNext({dataDir + "/1hpv.pdb"});
    window.loadPdbFiles();
    window.setRunStatusFail("Stopped by user");
    // These English texts are taken from the live window and not written out here, so the test
    // holds however the messages are worded. They must be read before the first change of
    // language.
    const QString summary = window.preflightSummaryLabel->text();
    const QString message = window.preflightTable->item(0, 3)->text();
    const QString unitEntry = window.pdbList->item(0)->text();
    const QString pose = window.poseModeCombo->currentText();

    window.applyLanguage("繁體中文");
    // Proves that the window really changed to Chinese; otherwise the comparisons below would pass
    // without any switch.
    QVERIFY(window.runStatusDetailLabel->text().startsWith("失敗原因："));
    // The entry's data keeps the English text while its caption is translated, so code can
    // identify the pose in either language.
    QCOMPARE(window.poseModeCombo->currentData().toString(), pose);
    window.applyLanguage("English");

    QCOMPARE(window.preflightSummaryLabel->text(), summary);
    QCOMPARE(window.preflightTable->item(0, 3)->text(), message);
    QCOMPARE(window.pdbList->item(0)->text(), unitEntry);
    QCOMPARE(window.poseModeCombo->currentText(), pose);
    // The reason was passed in once, before both changes, and has to come back word for word, not
    // as a translation of the Chinese text.
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Failure reason: Stopped by user"));
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
}

// The buttons of Qt's own dialogs and message boxes come from Qt's translations.
void ChineseWindowTest::qtDialogsFollowTheLanguage()
{
    // Without this file the first comparison could not succeed, so the test is skipped where the
    // translations are not installed.
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_TW.qm"))
        QSKIP("Qt's Traditional Chinese translations are not installed (Debian qt6-translations-l10n).");
    MainWindow window;
    window.applyLanguage("繁體中文");
    // The question goes to the application and not to the window, as translators are installed for
    // the whole program. With no matching translation, translate returns its source text, which is
    // what the English case below expects.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
    window.applyLanguage("English");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
}

void ChineseWindowTest::screenshots()
{
    // An unset variable gives an empty string, so an ordinary test run skips this function.
    const QString folder = qEnvironmentVariable("QUORMD_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("Set QUORMD_SCREENSHOTS to a folder to save every tab in both languages.");
    QVERIFY(QDir().mkpath(folder));
    DialogRecorder dialogs;
    MainWindow window;
    const QString run = QDir(workspace.path()).filePath("run_20261221_090000");
    QVERIFY(QDir().mkpath(run));
    QVERIFY(makeFinishedRun(run));
    dialogs.answerNext({dataDir + "/1hpv.pdb"});
    window.loadPdbFiles();
    window.setCurrentRun(run);
    window.loadTrajectoryFromProject();
    window.setTrajectoryFrame(2);
    // The other tests read texts from a window that is never shown; here it is shown because its
    // pictures are wanted.
    window.show();
    for (const char* language : {"English", "繁體中文"})
    {
        // Changes the language through the combo box, the way a user does, instead of calling
        // applyLanguage.
        window.languageCombo->setCurrentText(language);
        const QString tag = QString(language) == "English" ? "en" : "zh";
        // The height works out to 700, which is also the number in the file names. The second call
        // uses the size the program itself picks for the primary screen.
        saveTabs(window, folder, tag, QSize(1366, 768 - 68));
        saveTabs(window, folder, tag, initialWindowSize(QApplication::primaryScreen()));
    }
}

// Supplies main with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(ChineseWindowTest)
#include "tst_chinesewindow.moc"
