// Tab 3: the contact-analysis selectors, the results browser with its plot and exports, and
// the analysis log.
#include "app/mainwindow.h"

#include "project/validationreport.h"
#include "project/gromacsproject.h"
#include "project/replicateset.h"

#include "app/dialogs.h"
#include "app/windowgeometry.h"
#include "metrics/replicatestatistics.h"
#include "metrics/residueoccupancyfiles.h"
#include "plot/analysisplotwidget.h"
#include "plot/contactmapwidget.h"
#include "plot/residueoccupancywidget.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace
{

// One entry of the result selector; a null file marks a section header.
struct ResultEntry
{
    // Also stored as the selector item's data, where it identifies the result whatever the display
    // language; a name without a folder is looked up in the current project folder.
    const char* file;    // result file in the project folder
    const char* english; // display text
    // Holds UTF-8 bytes, so it has to be decoded with fromUtf8 before display.
    const char* chinese; // display text, Traditional Chinese
};

const ResultEntry resultEntries[] = {
    {nullptr, "— Structural stability —", "— 結構穩定性 —"},
    {"rmsd.xvg", "Complex RMSD after fit (not separation)", "複合體 RMSD（對齊後；不代表分離距離）"},
    {"rmsf.xvg", "Complex RMSF", "複合體 RMSF"},
    {"gyrate.xvg", "Complex radius of gyration (Rg)", "複合體迴轉半徑（Rg）"},
    {"protein_sasa.xvg", "Protein SASA", "蛋白質 SASA"},
    {"protein1_ca_rmsd.xvg", "Protein 1 C-alpha RMSD after self-fit (trajectory-derived)",
     "蛋白質 1 Cα RMSD（自身對齊後；由軌跡計算）"},
    {"protein2_ca_rmsd.xvg", "Protein 2 C-alpha RMSD after self-fit (trajectory-derived)",
     "蛋白質 2 Cα RMSD（自身對齊後；由軌跡計算）"},
    {"protein1_ca_rmsf.xvg", "Protein 1 C-alpha RMSF after self-fit (trajectory-derived)",
     "蛋白質 1 Cα RMSF（自身對齊後；由軌跡計算）"},
    {"protein2_ca_rmsf.xvg", "Protein 2 C-alpha RMSF after self-fit (trajectory-derived)",
     "蛋白質 2 Cα RMSF（自身對齊後；由軌跡計算）"},
    {nullptr, "— Interface stability —", "— 界面穩定性 —"},
    {"ppi_partner_relative_ca_rmsd.xvg", "Partner displacement RMSD after fit to protein 1",
     "以蛋白質 1 對齊後的夥伴位移 RMSD"},
    {"ppi_mindist.xvg", "Protein-protein minimum distance (trajectory-derived)", "蛋白質間最小距離（由軌跡計算）"},
    {"ppi_com_distance.xvg", "Protein-protein center distance (trajectory-derived)", "蛋白質間中心距離（由軌跡計算）"},
    {"ppi_contacts.xvg", "Heavy-atom interface contacts <= 0.45 nm (trajectory-derived)",
     "界面重原子接觸數 ≤ 0.45 nm（由軌跡計算）"},
    {"ppi_native_heavy_contact_fraction.xvg", "Native heavy-atom contact fraction (trajectory-derived)",
     "原始界面重原子接觸保留比例（由軌跡計算）"},
    {nullptr, "— Interface residues —", "— 界面殘基 —"},
    {"ppi_residue_contact_occupancy.tsv", "Residue contact map: occupancy of each residue pair (trajectory-derived)",
     "殘基接觸圖：各殘基對的接觸佔有率（由軌跡計算）"},
    {"ppi_interface_residues_A.tsv", "Interface occupancy of each residue of both units (trajectory-derived)",
     "兩個單元各殘基的界面佔有率（由軌跡計算）"},
    {"ppi_hbonds.xvg", "Hydrogen bonds across the interface (trajectory-derived)", "跨界面氫鍵數（由軌跡計算）"},
    {"ppi_salt_bridges.xvg", "Salt bridges across the interface (trajectory-derived)", "跨界面鹽橋數（由軌跡計算）"},
    {nullptr, "— Simulation quality control —", "— 模擬品質控制 —"},
    {"temperature.xvg", "Temperature vs time", "溫度隨時間變化"},
    {"pressure.xvg", "Pressure vs time", "壓力隨時間變化"},
    {"density.xvg", "Density vs time", "密度隨時間變化"},
    {"potential_energy.xvg", "Potential energy vs time", "位能隨時間變化"},
};

// Chain letters of the loaded units, by list position; units beyond it are not offered.
const QLatin1String contactChainAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

// The label and the combo box are created without a parent. They get one when the row becomes part
// of a layout that is installed on a widget, so a row that is never added would leave them
// unowned.
QComboBox* addLabelledCombo(QHBoxLayout* row, const char* label)
{
    row->addWidget(new QLabel(label));
    auto* combo = new QComboBox;
    row->addWidget(combo);
    return combo;
}

// Creates the button without connecting it; ownership follows the row's layout as for the labelled
// combo boxes.
QPushButton* addButton(QHBoxLayout* row, const char* text)
{
    auto* button = new QPushButton(text);
    row->addWidget(button);
    return button;
}

// Index of the first item whose data, as text, equals text exactly; -1 when none does.
int indexOfItemData(const QComboBox* combo, const QString& text)
{
    // The comparison is case-sensitive, which the chain letters need because "A" and "a" are
    // different units. Data stored as a number matches its decimal text, so 2 is found by "2".
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toString() == text)
            return i;
    return -1;
}

// A bold, disabled, unselectable item with empty data.
void addSectionHeader(QComboBox* combo, const QString& text)
{
    // The empty data is what marks a header for the other methods; a search for an empty string
    // would therefore stop at the first header.
    combo->addItem(text, QString(""));
    // Relies on the combo box keeping its default QStandardItemModel. With another model type the
    // cast gives null and the next line would dereference it.
    QStandardItem* item = qobject_cast<QStandardItemModel*>(combo->model())->item(combo->count() - 1);
    item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    QFont font = item->font();
    font.setWeight(QFont::Bold);
    item->setFont(font);
}

// Protein units named in display_segment_map.tsv, by unit number: the trimmed parent label of
// the first line of each unit. Comment lines, short lines and unit numbers below 1 are skipped.
std::map<int, QString> segmentMapUnits(const QString& path)
{
    std::map<int, QString> units;
    for (const QStringList& fields : GromacsProject::readSegmentMapRows(path))
    {
        // The unit number is read from the second field and the label from the third, so a row
        // needs at least three fields.
        if (fields.size() < 3)
            continue;
        bool ok = false;
        const int unit = fields[1].toInt(&ok, 10);
        // emplace leaves an existing key alone, which is how the first line of a unit wins. Rows
        // with unit 1 labelled "X", unit 2 labelled "Y" and unit 1 labelled "Z" give 1 to X and 2
        // to Y. The map also sorts the units by number, whatever the order of the rows.
        if (ok && unit >= 1)
            units.emplace(unit, fields[2].trimmed());
    }
    return units;
}

// The units' labels of display_segment_map.tsv in unit order.
QStringList segmentMapUnitLabels(const QString& path)
{
    QStringList labels;
    for (const auto& [unit, label] : segmentMapUnits(path))
        labels.append(label);
    return labels;
}

// The save-file name for an export, with the suffix added unless it is already there in any
// letter case; empty when the user cancelled.
QString chosenExportPath(QWidget* parent, const QString& startPath, const QString& title, const QString& filter,
                         const QString& suffix)
{
    // With the suffix ".csv", "data" becomes "data.csv", "data.CSV" stays as it is and "data.txt"
    // becomes "data.txt.csv". The emptiness test keeps a cancelled dialog from turning into a file
    // named only by its suffix.
    QString path = Dialogs::saveFileName(parent, title, startPath, filter);
    if (!path.isEmpty() && !path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return path;
}

} // namespace

// The plot of a series, the residue contact map and the residue occupancy bars take turns in one
// place, whichever the chosen result is.
QWidget* MainWindow::buildResultViews()
{
    // The stack owns the views and shows the first one added, so the plot is in front until a
    // residue table is loaded.
    resultViews = new QStackedWidget;
    resultViews->setMinimumHeight(180);
    analysisPlot = new AnalysisPlotWidget;
    contactMap = new ContactMapWidget;
    residueBars = new ResidueOccupancyWidget;
    // A view taller than its pane would have its axis hidden under the log pane below it.
    for (QWidget* view : std::initializer_list<QWidget*>{analysisPlot, contactMap, residueBars})
    {
        view->setMinimumHeight(resultViews->minimumHeight());
        resultViews->addWidget(view);
    }
    return resultViews;
}

// Builds the widgets of the tab from top to bottom and stores those that other methods need in
// members. Signals are not connected here but in connectResultsSignals, which must run afterwards
// because it uses the buttons and the selector created here.
QWidget* MainWindow::buildResultsTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1140, 560);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(buildRunPicker());

    auto* contactRow = new QHBoxLayout;
    contactProtein1Combo = addLabelledCombo(contactRow, "Contact analysis protein 1:");
    contactProtein2Combo = addLabelledCombo(contactRow, "Contact analysis protein 2:");
    for (QComboBox* selector : {contactProtein1Combo, contactProtein2Combo})
    {
        // Sizes the selector by a fixed number of characters instead of its longest item, so a
        // long protein name cannot widen the row. The tooltip gives the full text that may be cut
        // off.
        selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        selector->setMinimumContentsLength(22);
        showCurrentTextAsToolTip(selector);
    }
    generateAnalysisButton = addButton(contactRow, "Generate analysis script");
    runAnalysisButton = addButton(contactRow, "Run GROMACS analysis");
    contactRow->addStretch(1);
    layout->addLayout(contactRow);
    layout->addWidget(buildAnalysisStatusRow());

    auto* resultRow = new QHBoxLayout;
    analysisCombo = addLabelledCombo(resultRow, "GROMACS result:");
    analysisCombo->setMinimumWidth(300);
    // The result texts are long, so the same fixed-length sizing is used here, with room for 34
    // characters.
    analysisCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    analysisCombo->setMinimumContentsLength(34);
    showCurrentTextAsToolTip(analysisCombo);
    loadAnalysisButton = addButton(resultRow, "Load selected result");
    exportPlotPngButton = addButton(resultRow, "Export plot PNG");
    exportDataCsvButton = addButton(resultRow, "Export data CSV");
    exportTrajectoryPdbButton = addButton(resultRow, "Export VMD trajectory PDB");
    resultRow->addStretch(1);
    layout->addLayout(resultRow);

    // On a low screen the user trades plot height for the log or the console at the handles,
    // and nothing of the tab is pushed below the window's edge. The panes ask for no height of
    // their own beyond their minimum: the tab's word-wrapping labels make it lay out by preferred
    // heights, and the panes' preferred heights would make it scroll.
    auto* panes = new QSplitter(Qt::Vertical);
    panes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Keeps a pane from being dragged to zero height; each one stops at its own minimum.
    panes->setChildrenCollapsible(false);
    panes->addWidget(buildResultViews());

    auto* logPane = new QWidget;
    auto* logLayout = new QVBoxLayout(logPane);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(new QLabel("Analysis log:"));
    analysisLog = new QPlainTextEdit;
    analysisLog->setReadOnly(true);
    // Beyond 2000 lines the oldest ones are dropped, which bounds the memory of a long session.
    analysisLog->setMaximumBlockCount(2000);
    analysisLog->setMinimumHeight(60);
    logLayout->addWidget(analysisLog, 1);
    panes->addWidget(logPane);
    // The console group gets its own scroll area, so its pane can shrink to 90 pixels while the
    // controls inside stay reachable.
    QScrollArea* consoleArea = scrollableTab(buildConsoleGroup());
    consoleArea->setMinimumHeight(90);
    panes->addWidget(consoleArea);
    // When the window grows, the plot and the log share the extra height 3 to 1 and the console
    // keeps its size: 80 more pixels go about 60 to the plot and 20 to the log.
    panes->setStretchFactor(0, 3);
    panes->setStretchFactor(1, 1);
    panes->setStretchFactor(2, 0);
    // The plot first; the log and the console get a few lines until the user gives them more.
    panes->setSizes({360, 90, 150});
    layout->addWidget(panes, 1);

    // Comes last because it fills the selector created above. The tab starts with the English
    // texts.
    populateAnalysisCombo(false);
    return page;
}

// Changing the selection loads the result at once. The button is still needed for the entry that
// is already current: choosing it again changes no index and sends no signal, while a click reads
// the file anew.
void MainWindow::connectResultsSignals()
{
    connect(loadAnalysisButton, &QPushButton::clicked, this, &MainWindow::loadSelectedAnalysis);
    connect(analysisCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::loadSelectedAnalysis);
    connect(exportPlotPngButton, &QPushButton::clicked, this, &MainWindow::exportAnalysisPng);
    connect(exportDataCsvButton, &QPushButton::clicked, this, &MainWindow::exportAnalysisCsv);
}

// Rebuilding never loads a result: the selector's signals stay blocked until the previous
// selection, or the rmsd entry, is current again.
void MainWindow::populateAnalysisCombo(bool chinese)
{
    // The file name is remembered rather than the index, since positions shift when the list
    // changes between a single project and a replicate set or gains console results. On the first
    // call the selector is empty and so is this text.
    const QString remembered = analysisCombo->currentData().toString();
    // Keeps the previous blocking state for the end of the method, so a caller that had already
    // blocked the signals does not find them unblocked.
    const bool wasBlocked = analysisCombo->blockSignals(true);
    analysisCombo->clear();

    // A replicate set's own results are its overlays; each replicate's results are in its folder.
    const bool replicateSet = !currentProjectDir.isEmpty() && ReplicateSet::isReplicateSet(currentProjectDir);
    // The overlays replace the standard list: the loop over resultEntries below stops at its first
    // entry for a replicate set. Console results are added in both cases.
    if (replicateSet)
    {
        addSectionHeader(analysisCombo, chinese ? QStringLiteral("— 各重複模擬的比較 —")
                                                : QStringLiteral("— Across the replicates —"));
        for (const ReplicateResultFile& entry : ReplicateStatistics::resultFiles())
            analysisCombo->addItem(chinese ? entry.chinese : entry.english, entry.fileName);
    }
    for (const ResultEntry& entry : resultEntries)
    {
        if (replicateSet)
            break;
        // The Chinese texts need UTF-8 decoding, and the English ones contain a long dash in the
        // headers, so both go through fromUtf8. The file names are plain ASCII.
        const QString text = QString::fromUtf8(chinese ? entry.chinese : entry.english);
        if (entry.file)
            analysisCombo->addItem(text, QString::fromLatin1(entry.file));
        else
            addSectionHeader(analysisCombo, text);
    }
    // The item shows the bare file name, but its data keeps the entry as listed, so a file in a
    // subfolder can still be found when it is loaded.
    if (!consoleResultFiles.isEmpty())
    {
        addSectionHeader(analysisCombo, chinese ? QStringLiteral("— 主控台產生的結果 —")
                                                : QStringLiteral("— Console-generated results —"));
        for (const QString& file : consoleResultFiles)
            analysisCombo->addItem(QFileInfo(file).fileName() + (chinese ? QStringLiteral("（主控台）")
                                                                          : QStringLiteral(" (console)")),
                                   file);
    }

    // An empty remembered name must not be searched for, because the section headers carry empty
    // data and the header at index 0 would be made current.
    int index = remembered.isEmpty() ? -1 : indexOfItemData(analysisCombo, remembered);
    if (index < 0)
        index = indexOfItemData(analysisCombo, "rmsd.xvg");
    // A replicate set may have no rmsd.xvg entry, so its first overlay is taken instead. This
    // needs the list of overlays to be non-empty. For a single project the rmsd entry is in the
    // table, so the index is valid by now.
    if (index < 0 && replicateSet)
        index = indexOfItemData(analysisCombo, ReplicateStatistics::resultFiles().front().fileName);
    analysisCombo->setCurrentIndex(index);
    analysisCombo->blockSignals(wasBlocked);
}

// Turns the current selection into a file in the project folder and hands it to the view that can
// draw it. Problems are reported in the analysis log and not in a dialog, since the method also
// runs on every change of the selection.
void MainWindow::loadSelectedAnalysis()
{
    if (!analysisCombo || !analysisPlot)
        return;
    QString file = analysisCombo->currentData().toString();
    if (file.isEmpty())
        file = analysisCombo->currentText();
    // All three views are emptied before anything is checked. Otherwise a missing or unreadable
    // file would leave the previous result on screen, and open to export, under the new
    // selection's name.
    analysisPlot->clearData();
    contactMap->clearData();
    residueBars->clearData();
    // The plot is the default view; loadResidueTable brings a residue view forward when the file
    // is a table.
    resultViews->setCurrentWidget(analysisPlot);
    if (currentProjectDir.isEmpty())
    {
        analysisLog->appendPlainText("Selected result is not available: " + file + "\nFolder: " + currentRunText());
        return;
    }
    // filePath joins a relative name to the project folder and returns an absolute path unchanged.
    const QString path = QDir(currentProjectDir).filePath(file);
    if (!QFileInfo::exists(path))
    {
        analysisLog->appendPlainText("Selected result is not available: " + path);
        return;
    }
    QString error;
    // The suffix alone decides, and it is compared case-sensitively. Console results ending in
    // .tsv take this way too.
    if (file.endsWith(QLatin1String(".tsv")))
    {
        loadResidueTable(file, path);
        return;
    }
    // The series names are set after loading, when the data they label is there. A failed load
    // leaves the plot empty, as it was cleared above.
    if (analysisPlot->loadXvg(path, &error))
    {
        // The complex RMSF restarts its residue numbers with every chain: one series per unit.
        if (file == QLatin1String("rmsf.xvg"))
            analysisPlot->setSeriesNames(
                segmentMapUnitLabels(QDir(currentProjectDir).filePath("display_segment_map.tsv")));
        analysisLog->appendPlainText("Displayed result file: " + QFileInfo(path).fileName() + " | path: " + path);
    }
    else
        analysisLog->appendPlainText("Load failed: " + error);
}

// The residue tables are drawn by their own views: the pair table as the contact map, the unit A
// table (with its unit B partner) as the occupancy bars.
void MainWindow::loadResidueTable(const QString& file, const QString& path)
{
    QString error;
    bool loaded = false;
    // Only this exact name is treated as a pair table; any other .tsv is read as a residue
    // occupancy table.
    if (file == QLatin1String(ResidueOccupancyFiles::contactOccupancyFile))
    {
        loaded = contactMap->loadTsv(path, &error);
        resultViews->setCurrentWidget(contactMap);
    }
    else
    {
        // The partner table is looked up beside the given file and not in the project folder, so
        // both units come from the same analysis even when the file lies in a subfolder.
        loaded = residueBars->loadTsv(path, QFileInfo(path).dir().filePath(ResidueOccupancyFiles::interfaceResiduesBFile),
                                      &error);
        // The view is brought forward on failure as well, where it shows no result from before
        // because it was cleared by the caller.
        resultViews->setCurrentWidget(residueBars);
    }
    // Cleared on failure, so that an export does not suggest the name of a table that was not
    // loaded.
    shownResultFile = loaded ? path : QString();
    analysisLog->appendPlainText(loaded ? "Displayed result file: " + QFileInfo(path).fileName() + " | path: " + path
                                        : "Load failed: " + error);
}

// The export's suggested file: the shown result's own name with the export's suffix ("rmsd.png").
QString MainWindow::suggestedExportPath(const QString& suffix) const
{
    // The plot knows its own source file; the residue views rely on shownResultFile. That member
    // may be out of date while the plot is in front, which does no harm because it is read only
    // for the other two views.
    const QString shown = resultViews->currentWidget() == analysisPlot ? analysisPlot->sourcePath : shownResultFile;
    // completeBaseName removes just the last suffix, so "a.b.xvg" with ".png" gives "a.b.png".
    // With no result shown the suggestion is "plot.png".
    const QString base = shown.isEmpty() ? QStringLiteral("plot") : QFileInfo(shown).completeBaseName();
    return QDir(currentRunOrWorkspace()).filePath(base + suffix);
}

// Common end of the exports. The error text is used only when nothing was written; the path is
// shown in absolute form so that the user can find the file.
void MainWindow::confirmExport(bool written, const QString& path, const QString& error)
{
    if (written)
        Dialogs::information(this, uiText("Exported", "已輸出"),
                             uiText("Exported:\n", "已輸出：\n") + QFileInfo(path).absoluteFilePath());
    else
        Dialogs::warning(this, uiText("Export failed", "輸出失敗"), error);
}

// Exports whichever view is in front. The chosen filter sets both the width and the format, except
// that a typed .svg suffix asks for a drawing under any filter.
void MainWindow::exportAnalysisPng()
{
    if (!analysisPlot)
        return;
    const QString wide = uiText("PNG image, 17 cm wide at 300 dpi (*.png)", "PNG 圖片，寬 17 cm，300 dpi (*.png)");
    const QString narrow = uiText("PNG image, 8.5 cm wide at 300 dpi (*.png)", "PNG 圖片，寬 8.5 cm，300 dpi (*.png)");
    const QString drawing = uiText("SVG drawing, 17 cm wide (*.svg)", "SVG 向量圖，寬 17 cm (*.svg)");
    QString chosen;
    QString path = Dialogs::saveFileName(this, uiText("Export plot PNG", "輸出圖表 PNG"), suggestedExportPath(".png"),
                                         wide + ";;" + narrow + ";;" + drawing, &chosen);
    if (path.isEmpty())
        return;
    // Typing "fig" under the narrow filter gives fig.png at the narrow width. Typing "fig.svg"
    // under the same filter gives a drawing at that width, and "fig" under the drawing filter
    // becomes fig.svg.
    const bool svg = chosen == drawing || path.endsWith(".svg", Qt::CaseInsensitive);
    const QString suffix = svg ? ".svg" : ".png";
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    const double widthCm =
        chosen == narrow ? AnalysisPlotWidget::singleColumnWidthCm : AnalysisPlotWidget::doubleColumnWidthCm;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    bool written = false;
    // The residue views are drawn only as PNG. For an SVG request the && stops before the export
    // call, so no file is written and written stays false.
    if (resultViews->currentWidget() == contactMap)
        written = !svg && contactMap->exportPng(path, widthCm, 300, &error);
    else if (resultViews->currentWidget() == residueBars)
        written = !svg && residueBars->exportPng(path, widthCm, 300, &error);
    else
        written = svg ? analysisPlot->exportSvg(path, widthCm, &error) : analysisPlot->exportPng(path, widthCm, 300, &error);
    // The skipped call left the error empty, so the reason is supplied here for the warning box.
    if (!written && svg && resultViews->currentWidget() != analysisPlot)
        error = uiText("The residue figures are exported as PNG.", "殘基圖以 PNG 輸出。");
    // The cursor is restored before the message box opens, which would otherwise show the waiting
    // cursor until the user closes it.
    QGuiApplication::restoreOverrideCursor();
    confirmExport(written, path, error);
}

// Writes the data of the view in front, so a residue table is exported as its own rows and not as
// plot series.
void MainWindow::exportAnalysisCsv()
{
    if (!analysisPlot)
        return;
    const QString path =
        chosenExportPath(this, suggestedExportPath(".csv"), uiText("Export data CSV", "輸出資料 CSV"),
                         uiText("CSV file (*.csv)", "CSV 檔案 (*.csv)"), ".csv");
    if (path.isEmpty())
        return;
    QString error;
    bool written = false;
    if (resultViews->currentWidget() == contactMap)
        written = contactMap->exportCsv(path, &error);
    else if (resultViews->currentWidget() == residueBars)
        written = residueBars->exportCsv(path, &error);
    else
        written = analysisPlot->exportCsv(path, &error);
    confirmExport(written, path, error);
}

// Gives text that does not change with the interface language. Items without an English version,
// such as the units taken from the segment map, fall back to the text on display.
QString MainWindow::englishItemText(const QComboBox* combo)
{
    const QVariant english = combo->currentData(englishTextRole);
    return english.isValid() ? english.toString() : combo->currentText();
}

QString MainWindow::fileStatusLine(const QString& label, const QString& path) const
{
    return ValidationReport::fileStatusLine(label, path);
}

// Rebuilds both selectors from the loaded units and keeps each earlier choice if its chain letter
// is still offered. Choices are kept by letter and hence by list position: after a reordering the
// same letter may stand for another protein.
void MainWindow::refreshContactChainSelectors()
{
    if (!contactProtein1Combo || !contactProtein2Combo)
        return;
    const QString remembered1 = contactProtein1Combo->currentData().toString();
    const QString remembered2 = contactProtein2Combo->currentData().toString();
    contactProtein1Combo->clear();
    contactProtein2Combo->clear();

    // The alphabet has 62 characters, so with 70 units the first 62 are listed. The bound also
    // keeps the at() call below within range.
    const int listed = int(std::min<size_t>(proteins.size(), size_t(contactChainAlphabet.size())));
    for (int i = 0; i < listed; ++i)
    {
        // The first unit gets A, the 27th gets a and the 53rd gets 0.
        const QString chain(contactChainAlphabet.at(i));
        const QString name = proteins[size_t(i)].name;
        const QString text = QString(uiText("%1 (chain %2)", "%1（鏈 %2）")).arg(name, chain);
        const QString english = QString("%1 (chain %2)").arg(name, chain);
        for (QComboBox* selector : {contactProtein1Combo, contactProtein2Combo})
        {
            selector->addItem(text, chain);
            selector->setItemData(selector->count() - 1, english, englishTextRole);
        }
    }

    const int index1 = indexOfItemData(contactProtein1Combo, remembered1);
    contactProtein1Combo->setCurrentIndex(index1 >= 0 ? index1 : 0);
    const int index2 = indexOfItemData(contactProtein2Combo, remembered2);
    // Protein 2 falls back to the second unit, so that two different units are preselected. With
    // units A and B and a remembered C, it becomes B; with a single unit both selectors show A.
    contactProtein2Combo->setCurrentIndex(index2 >= 0 ? index2 : (contactProtein2Combo->count() > 1 ? 1 : 0));
}

// For a project opened from disk without loaded inputs: the units of its segment map.
void MainWindow::ensureContactSelectorsFromProjectMap()
{
    if (!contactProtein1Combo || !contactProtein2Combo || currentProjectDir.isEmpty())
        return;
    // Selectors that already offer two units are left alone, so the map never replaces units that
    // were loaded.
    if (contactProtein1Combo->count() > 1 && contactProtein2Combo->count() > 1)
        return;
    const std::map<int, QString> units =
        segmentMapUnits(QDir(currentProjectDir).filePath("display_segment_map.tsv"));
    // A contact analysis needs a pair. With fewer than two units in the map the selectors keep
    // what they had.
    if (units.size() < 2)
        return;

    contactProtein1Combo->clear();
    contactProtein2Combo->clear();
    // Here the data is the unit number and not a chain letter, so contactChainFor returns text
    // such as "1" for these items.
    for (const auto& [unit, label] : units)
    {
        contactProtein1Combo->addItem(label, unit);
        contactProtein2Combo->addItem(label, unit);
    }
    // The map is in unit order, so the two lowest unit numbers are preselected; the check above
    // guarantees that index 1 exists.
    contactProtein1Combo->setCurrentIndex(0);
    contactProtein2Combo->setCurrentIndex(1);
    analysisLog->appendPlainText(
        "Loaded protein-unit selectors from display_segment_map.tsv for existing-project analysis.");
}

// Index 0 asks for protein 1 and index 1 for protein 2. Any other index, or a selector that is
// missing or has no items, gives the fallback.
QString MainWindow::contactChainFor(int selectorIndex, const QString& fallback) const
{
    const QComboBox* selector =
        selectorIndex == 0 ? contactProtein1Combo : (selectorIndex == 1 ? contactProtein2Combo : nullptr);
    if (!selector || selector->count() == 0)
        return fallback;
    return selector->currentData().toString();
}

// Returns the tab to its empty state with the plot in front. The views and the log are used
// without null checks, so the tab must have been built.
void MainWindow::clearResultViews()
{
    analysisLog->clear();
    analysisPlot->clearData();
    contactMap->clearData();
    residueBars->clearData();
    resultViews->setCurrentWidget(analysisPlot);
}
