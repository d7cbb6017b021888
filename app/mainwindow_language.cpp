// Switching the interface between English and Traditional Chinese by exact text pairs, so a
// widget is found again whichever language it currently shows.
#include "app/mainwindow.h"
#include "plot/analysisplotwidget.h"
#include "plot/contactmapwidget.h"
#include "plot/residueoccupancywidget.h"
#include "viewer/pdbviewerwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTranslator>

#include <utility>

namespace
{

using TextPair = std::pair<const char*, const char*>; // English, Traditional Chinese

const TextPair buttonTexts[] = {
    {"Load PDB files", "載入 PDB 檔案"},
    {"Remove selected", "移除選取項目"},
    {"Auto Arrange Proteins", "自動排布蛋白質"},
    {"Run Preflight Check", "執行前置檢查"},
    {"Browse", "瀏覽"},
    {"Detect", "偵測"},
    {"Install GROMACS", "安裝 GROMACS"},
    {"Generate GROMACS project", "產生 GROMACS 專案"},
    {"Run GROMACS", "執行 GROMACS"},
    {"Stop", "停止"},
    {"Open project folder", "開啟專案資料夾"},
    {"New task / Clear", "新任務 / 清除"},
    {"Reset view", "重設視角"},
    {"Show input", "顯示輸入結構"},
    {"Latest GROMACS structure", "最新 GROMACS 結構"},
    {"Load trajectory", "載入軌跡"},
    {"Play", "播放"},
    {"Pause", "暫停"},
    {"Generate analysis script", "產生分析腳本"},
    {"Run GROMACS analysis", "執行 GROMACS 分析"},
    {"Load selected result", "載入選取結果"},
    {"Export plot PNG", "輸出圖表 PNG"},
    {"Export data CSV", "輸出資料 CSV"},
    {"Export VMD trajectory PDB", "輸出 VMD 軌跡 PDB"},
    {"Run console analysis", "執行主控台分析"},
    {"Stop console analysis", "停止主控台分析"},
    {"Run release validation", "執行發布驗證"},
    {"Export release validation package", "輸出發布驗證套件"},
    {"Open license folder", "開啟授權資料夾"},
    {"Open software introduction webpage", "開啟軟體介紹網頁"},
    {"Refresh run list", "重新整理執行清單"},
    {"Export PDB trajectory", "輸出 PDB 軌跡"},
    {"Run validation checks", "執行驗證檢查"},
    {"Export validation report", "輸出驗證報告"},
    {"Load current generated MDP templates", "載入目前產生的 MDP 範本"},
    {"Refresh command preview", "重新整理指令預覽"},
    {"Export command bundle", "輸出指令套件"},
    {"Continue run", "繼續模擬"},
    {"Extend production by", "延長正式MD模擬"},
};

const TextPair checkBoxTexts[] = {
    {"Atoms", "原子"},
    {"Backbone", "骨架"},
    {"Contact lines", "接觸線"},
    {"Interface residues", "界面殘基"},
    {"Try GPU acceleration (verified at run time)", "嘗試 GPU 加速（執行時驗證）"},
    {"Use custom MDP text", "使用自訂 MDP 內容"},
    {"Also write multi-model PDB trajectories (large; for tools that need them)",
     "另外寫出多模型 PDB 軌跡（檔案大；供需要的工具使用）"},
};

const TextPair labelTexts[] = {
    {"Loaded PDB files:", "已載入 PDB 檔案："},
    {"Initial pose mode:", "初始姿態模式："},
    {"GROMACS executable", "GROMACS 執行檔"},
    {"Workspace folder", "工作區資料夾"},
    {"Force field", "力場"},
    {"Water model", "水模型"},
    {"Temperature", "溫度"},
    {"Pressure", "壓力"},
    {"Added neutral NaCl pairs", "加入的中性 NaCl 鹽對"},
    {"Added neutral KCl pairs", "加入的中性 KCl 鹽對"},
    {"Box distance", "水盒邊界距離"},
    {"CPU threads", "CPU 執行緒"},
    {"GPU acceleration", "GPU 加速"},
    {"Minimization steps", "能量最小化步數"},
    {"Production MD", "正式MD模擬"},
    {"Approximate number of frames per simulation", "模擬輸出影格數近似值"},
    {"GROMACS result:", "GROMACS 結果："},
    {"Analysis log:", "分析紀錄："},
    {"Style:", "樣式："},
    {"Trajectory view:", "軌跡檢視："},
    {"Contact analysis protein 1:", "接觸分析蛋白質 1："},
    {"Contact analysis protein 2:", "接觸分析蛋白質 2："},
    {"Current run:", "目前的執行："},
    {"Random seed", "隨機種子"},
    {"Structure integrity mode", "結構完整性模式"},
    {"Speed:", "速度："},
    {"Trajectory files", "軌跡檔案"},
    {"Replicates", "重複模擬數"},
};

const TextPair groupTitles[] = {
    {"Software Release Validation Center", "軟體發布驗證中心"},
};

// Items of the selectors whose entries are words rather than names; each item keeps its
// English text as item data where the code reads the choice.
const TextPair comboItems[] = {
    {"Auto separated (exploratory only)", "自動分開排列（僅供探索）"},
    {"Near-contact (exploratory only)", "近接觸排列（僅供探索）"},
    {"Keep original coordinates (research workflow)", "保留原始座標（研究流程）"},
    {"Backbone trace", "骨架追蹤"},
    {"Ball-and-stick", "球棍模型"},
    {"Approximate envelope", "近似外形包絡"},
    {"Atoms", "原子"},
    {"Continuous interaction view (no-jump; dissociation inspection)", "連續交互作用檢視（不跳躍；檢查解離）"},
    {"Reference-anchored view", "參考錨定檢視"},
    {"Aligned conformation view", "對齊構形檢視"},
    {"Bound-complex cluster view (inspection only)", "結合複合體群聚檢視（僅供檢視）"},
    {"Research-grade intact protein", "研究等級完整蛋白質"},
    {"Exploratory TER gap auto-split", "探索性 TER 缺口自動分割"},
};

const TextPair toolTips[] = {
    {"Show the backbone trace representation.", "顯示骨架追蹤表示法。"},
    {"Show inter-protein contact or clash guide lines.", "顯示蛋白質間的接觸或碰撞指示線。"},
    {"Choose the trajectory transformation used for visual inspection.", "選擇用於目視檢查的軌跡轉換方式。"},
    {"Load latest GROMACS structure", "載入最新 GROMACS 結構"},
    {"Highlight the residues with a heavy atom within 0.45 nm of another protein unit.",
     "標示與另一個蛋白質單元的重原子距離在 0.45 nm 以內的殘基。"},
    {"Standard Quor MD v1.0.0 templates use C-rescale NPT equilibration and are intended for modern GROMACS builds "
     "such as GROMACS 2026.2. Older external builds may require custom MDP settings in Research Workflow.",
     "Quor MD v1.0.0 標準範本使用 C-rescale NPT 平衡，適用於較新的 GROMACS 版本（例如 GROMACS 2026.2）。"
     "較舊的外部版本可能需要在「研究流程」中使用自訂 MDP 設定。"},
    {"Install the bundled GROMACS engine supplied with Quor MD.", "安裝 Quor MD 隨附的 GROMACS 引擎。"},
    {"Every generation and every run goes into a new time-stamped folder inside this workspace folder; the run "
     "picker lists them.",
     "每次產生與每次執行都會存入此工作區資料夾中一個以時間命名的新資料夾；執行選擇器會列出它們。"},
    {"0 = let GROMACS decide", "0 = 由 GROMACS 決定"},
    {"Research workflow requires a recorded non-negative seed. Use distinct seeds for independent replicates; -1 is "
     "exploratory only.",
     "研究流程需要記錄非負的隨機種子。獨立重複模擬請使用不同的種子；-1 僅供探索。"},
    {"Default research mode requires intact protein topology. Exploratory auto-split mode creates separate chemical "
     "segments and must not be used as intact-protein PPI evidence.",
     "預設的研究模式需要完整的蛋白質拓撲。探索性自動分割模式會建立分開的化學片段，不得作為完整蛋白質 PPI 的證據。"},
    {"The run or prepared folder that the trajectory views, the analysis and the validation use.",
     "軌跡檢視、分析與驗證所使用的執行或準備資料夾。"},
    {"Playback speed in frames per second.", "播放速度（每秒影格數）。"},
    {"Write the chosen trajectory view as a multi-model PDB file, for programs that cannot read XTC.",
     "將選擇的軌跡檢視寫成多模型 PDB 檔，供無法讀取 XTC 的程式使用。"},
    {"The trajectory views are XTC files, about 20 times smaller; the PDB copies are only for programs that cannot "
     "read XTC. A PDB trajectory can also be exported later from tab 3.",
     "軌跡檢視使用 XTC 檔，約小 20 倍；PDB 副本只供無法讀取 XTC 的程式使用。之後也可在分頁 3 輸出 PDB 軌跡。"},
    {"The standard analysis or its derived interface metrics are running.", "標準分析或其衍生界面指標正在執行。"},
    {"Independent replicates of the same system, prepared once. Each replicate gets its own seed (base seed + "
     "replicate number) and so its own NVT starting velocities.",
     "同一系統的獨立重複模擬，系統只準備一次。每個重複模擬使用自己的種子（基礎種子 + 重複模擬編號），"
     "因此有各自的 NVT 起始速度。"},
    {"Continue the current run from its last checkpoint, then run its remaining stages.",
     "從目前執行的最後一個檢查點繼續，再執行其餘階段。"},
    {"Extend the finished production of the current run at the same output interval, then write its trajectory "
     "views again.",
     "以相同的輸出間隔延長目前執行已完成的正式MD模擬，再重新寫出其軌跡檢視。"},
};

const TextPair innerTabTitles[] = {
    {"Command preview", "指令預覽"},
};

const TextPair tabTitles[] = {
    {"1. PDB + 3D View + Preflight", "1. PDB + 3D 檢視 + 前置檢查"},
    {"2. GROMACS Setup + Run", "2. GROMACS 設定 + 執行"},
    {"3. Results + Analysis", "3. 結果 + 分析"},
    {"4. Validation + Publication Report", "4. 驗證 + 發表報告"},
    {"5. Research Workflow", "5. 研究流程"},
    {"6. About + Licenses", "6. 關於 + 授權"},
};

QString chosenSide(const TextPair& pair, bool chinese)
{
    return QString::fromUtf8(chinese ? pair.second : pair.first);
}

// The pair of the table that current is either side of, or null.
template <size_t N>
const TextPair* pairOf(const QString& current, const TextPair (&table)[N])
{
    for (const TextPair& pair : table)
    {
        if (current == QString::fromUtf8(pair.first) || current == QString::fromUtf8(pair.second))
            return &pair;
    }
    return nullptr;
}

// Relabels every widget of type W whose text (read and written by the two members) is either
// side of a pair of the table.
template <typename W, size_t N>
void relabel(QWidget* root, const TextPair (&table)[N], bool chinese, QString (W::*get)() const,
             void (W::*set)(const QString&))
{
    for (W* widget : root->findChildren<W*>())
    {
        if (const TextPair* pair = pairOf((widget->*get)(), table))
            (widget->*set)(chosenSide(*pair, chinese));
    }
}

template <typename W, size_t N>
void relabel(QWidget* root, const TextPair (&table)[N], bool chinese)
{
    relabel<W>(root, table, chinese, &W::text, &W::setText);
}

// Relabelling a selector's items changes neither its current index nor what the code reads from
// it, and announces no new choice.
void relabelComboItems(QWidget* root, bool chinese)
{
    for (QComboBox* combo : root->findChildren<QComboBox*>())
    {
        const QSignalBlocker blocker(combo);
        for (int index = 0; index < combo->count(); ++index)
        {
            if (const TextPair* pair = pairOf(combo->itemText(index), comboItems))
                combo->setItemText(index, chosenSide(*pair, chinese));
        }
    }
}

void relabelInnerTabs(QWidget* root, bool chinese)
{
    for (QTabWidget* tabWidget : root->findChildren<QTabWidget*>())
    {
        for (int index = 0; index < tabWidget->count(); ++index)
        {
            if (const TextPair* pair = pairOf(tabWidget->tabText(index), innerTabTitles))
                tabWidget->setTabText(index, chosenSide(*pair, chinese));
        }
    }
}

// Qt's own dialogs and buttons (file choosers, message-box buttons, context menus) follow the
// language through Qt's translations, when the system has them installed.
void installQtTranslation(bool chinese)
{
    static QTranslator* qtTranslation = nullptr;
    if (qtTranslation)
    {
        QCoreApplication::removeTranslator(qtTranslation);
        delete qtTranslation;
        qtTranslation = nullptr;
    }
    if (!chinese)
        return;
    auto* translation = new QTranslator;
    if (translation->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translation))
        qtTranslation = translation;
    else
        delete translation;
}

} // namespace

bool MainWindow::chineseUi() const
{
    return chineseLanguage;
}

QString MainWindow::uiText(const char* english, const char* chinese) const
{
    return QString::fromUtf8(chineseUi() ? chinese : english);
}

void MainWindow::setLiveText(QLabel* label, std::function<QString()> text)
{
    if (!text)
    {
        liveTexts.erase(label);
        label->clear();
        return;
    }
    label->setText(text());
    liveTexts[label] = std::move(text);
}

void MainWindow::applyLanguage(const QString& languageText)
{
    retranslateUi(languageText.contains(QStringLiteral("中文")));
    updateGmxGpuCompatibility();
}

void MainWindow::retranslateUi(bool chinese)
{
    chineseLanguage = chinese;
    setWindowTitle(chinese ? QStringLiteral("Quor MD v1.0.0 - GROMACS 蛋白質交互作用模擬介面")
                           : QStringLiteral("Quor MD v1.0.0 - GROMACS GUI for Protein-Protein Interaction MD"));
    for (int index = 0; index < tabs->count() && index < int(std::size(tabTitles)); ++index)
        tabs->setTabText(index, chosenSide(tabTitles[index], chinese));

    populateAnalysisCombo(chinese);
    retranslateConsole(chinese);
    analysisPlot->setTraditionalChinese(chinese);
    contactMap->setTraditionalChinese(chinese);
    residueBars->setTraditionalChinese(chinese);
    viewer->setTraditionalChinese(chinese);

    relabel<QPushButton>(this, buttonTexts, chinese);
    relabel<QCheckBox>(this, checkBoxTexts, chinese);
    relabel<QLabel>(this, labelTexts, chinese);
    relabel<QGroupBox>(this, groupTitles, chinese, &QGroupBox::title, &QGroupBox::setTitle);
    relabel<QWidget>(this, toolTips, chinese, &QWidget::toolTip, &QWidget::setToolTip);
    relabelComboItems(this, chinese);
    showReportPlaceholdersInLanguage(chinese);
    relabelInnerTabs(this, chinese);
    retranslateCluster(chinese);
    installQtTranslation(chinese);
    for (QComboBox* picker : runPickerCombos)
        picker->setPlaceholderText(chinese ? QStringLiteral("尚未選擇執行") : QStringLiteral("No run chosen"));

    if (chinese)
        preflightTable->setHorizontalHeaderLabels({"嚴重性", "來源", "類別", "訊息", "建議"});
    else
        preflightTable->setHorizontalHeaderLabels({"Severity", "Source", "Category", "Message", "Suggestion"});

    aboutView->setPlainText(bundledLicenseNotice(chinese));

    // The texts built from the window's state, in the new language.
    for (const auto& [label, text] : liveTexts)
        label->setText(text());
    runProgressBar->setFormat(runProgressText());
    refreshPdbList();
    showPreflightRows();
    refreshRunPicker();
}
