// Switching the interface between English and Traditional Chinese by exact text pairs, so a
// widget is found again whichever language it currently shows.
#include "app/mainwindow.h"
#include "plot/analysisplotwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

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
    {"Run console analysis", "執行 Console 分析"},
    {"Stop console analysis", "停止 Console 分析"},
    {"Run release validation", "執行發布驗證"},
    {"Export release validation package", "輸出發布驗證套件"},
    {"Open license folder", "開啟授權資料夾"},
    {"Open software introduction webpage", "開啟軟體介紹網頁"},
    {"Refresh run list", "重新整理執行清單"},
};

const TextPair checkBoxTexts[] = {
    {"Atoms", "原子"},
    {"Backbone", "骨架"},
    {"Contact lines", "接觸線"},
    {"Interface residues", "界面殘基"},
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

// Relabels every widget of type W whose text is either side of a pair of the table.
template <typename W, size_t N>
void relabel(QWidget* root, const TextPair (&table)[N], bool chinese)
{
    for (W* widget : root->findChildren<W*>())
    {
        const QString current = widget->text();
        for (const TextPair& pair : table)
        {
            if (current == QString::fromUtf8(pair.first) || current == QString::fromUtf8(pair.second))
            {
                widget->setText(chosenSide(pair, chinese));
                break;
            }
        }
    }
}

} // namespace

void MainWindow::applyLanguage(const QString& languageText)
{
    retranslateUi(languageText.contains(QStringLiteral("中文")));
    updateGmxGpuCompatibility();
}

void MainWindow::retranslateUi(bool chinese)
{
    setWindowTitle(chinese ? QStringLiteral("Quor MD v1.0.0 - GROMACS 蛋白質交互作用模擬介面")
                           : QStringLiteral("Quor MD v1.0.0 - GROMACS GUI for Protein-Protein Interaction MD"));
    for (int index = 0; index < tabs->count() && index < int(std::size(tabTitles)); ++index)
        tabs->setTabText(index, chosenSide(tabTitles[index], chinese));

    populateAnalysisCombo(chinese);
    retranslateConsole(chinese);
    analysisPlot->setTraditionalChinese(chinese);

    relabel<QPushButton>(this, buttonTexts, chinese);
    relabel<QCheckBox>(this, checkBoxTexts, chinese);
    relabel<QLabel>(this, labelTexts, chinese);
    for (QComboBox* picker : runPickerCombos)
        picker->setPlaceholderText(chinese ? QStringLiteral("尚未選擇執行") : QStringLiteral("No run chosen"));

    if (chinese)
        preflightTable->setHorizontalHeaderLabels({"嚴重性", "來源", "類別", "訊息", "建議"});
    else
        preflightTable->setHorizontalHeaderLabels({"Severity", "Source", "Category", "Message", "Suggestion"});

    aboutView->setPlainText(bundledLicenseNotice(chinese));
}
