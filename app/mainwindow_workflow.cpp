// Tab 5: the research workflow (MDP editors, command preview, command bundle).
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/gromacsproject.h"
#include "project/runsettings.h"
#include "project/setupformvalues.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// Builds the tab where the MDP texts can be edited and the run scripts previewed and exported.
// Editor texts leave the tab through readCustomMdpTexts, which copies them into the setup values;
// the generators of GromacsProject turn settings into scripts and MDP files. Preview and export
// each take a fresh snapshot from currentProjectSettings, so an export follows the form as it is
// then and not the preview on show. Loading the templates goes the other way, from settings into
// the editors. This helper gives the four editors and the preview the same unwrapped, fixed-width
// look.
QPlainTextEdit* mdpEditor()
{
    auto* editor = new QPlainTextEdit;
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // MDP files and scripts line their values up in columns.
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return editor;
}

// Takes the text by value because replace edits it in place. With seed 42, "seed = @@SEED@@"
// becomes "seed = 42"; a text without the marker comes back unchanged.
QString withSeed(QString text, int seed)
{
    return text.replace(QStringLiteral("@@SEED@@"), QString::number(seed));
}

} // namespace

// Creates the check box, the editors and the preview that the methods below read or fill. The
// editors start empty and the preview too; the buttons fill them. The caller must place the
// returned page, which has no parent yet.
QWidget* MainWindow::buildWorkflowTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1020, 650);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* controls = new QHBoxLayout;
    useCustomMdpCheck = new QCheckBox("Use custom MDP text");
    auto* loadTemplatesButton = new QPushButton("Load current generated MDP templates");
    auto* refreshPreviewButton = new QPushButton("Refresh command preview");
    auto* exportBundleButton = new QPushButton("Export command bundle");
    controls->addWidget(useCustomMdpCheck);
    controls->addWidget(loadTemplatesButton);
    controls->addWidget(refreshPreviewButton);
    controls->addWidget(exportBundleButton);
    controls->addStretch();
    layout->addLayout(controls);

    auto* pages = new QTabWidget;
    minimMdpEdit = mdpEditor();
    nvtMdpEdit = mdpEditor();
    nptMdpEdit = mdpEditor();
    mdMdpEdit = mdpEditor();
    commandPreview = mdpEditor();
    commandPreview->setReadOnly(true);
    pages->addTab(minimMdpEdit, "minim.mdp");
    pages->addTab(nvtMdpEdit, "nvt.mdp");
    pages->addTab(nptMdpEdit, "npt.mdp");
    pages->addTab(mdMdpEdit, "md.mdp");
    pages->addTab(commandPreview, "Command preview");
    layout->addWidget(pages, 1);

    connect(loadTemplatesButton, &QPushButton::clicked, this, &MainWindow::populateMdpEditors);
    connect(refreshPreviewButton, &QPushButton::clicked, this, &MainWindow::refreshCommandPreview);
    connect(exportBundleButton, &QPushButton::clicked, this, &MainWindow::exportCommandBundle);
    return page;
}

// Copies the texts even when the box is not ticked; useCustomMdp alone tells later code whether
// they count. The null checks allow a call before the tab is built, in which case the text fields
// of values keep what they held.
void MainWindow::readCustomMdpTexts(SetupFormValues& values) const
{
    values.useCustomMdp = useCustomMdpCheck && useCustomMdpCheck->isChecked();
    if (minimMdpEdit)
        values.customMinimMdp = minimMdpEdit->toPlainText();
    if (nvtMdpEdit)
        values.customNvtMdp = nvtMdpEdit->toPlainText();
    if (nptMdpEdit)
        values.customNptMdp = nptMdpEdit->toPlainText();
    if (mdMdpEdit)
        values.customMdMdp = mdMdpEdit->toPlainText();
}

// True means generation may go on. The user is asked only when RunSettings finds differences, and
// declining gives false. The differences are listed one per line in the question.
bool MainWindow::customMdpTextsConfirmed(const GromacsProjectSettings& settings)
{
    const QStringList differences = RunSettings::customMdpDifferences(settings);
    if (differences.isEmpty())
        return true;
    return Dialogs::question(this, uiText("Custom MDP text differs from the form", "自訂 MDP 內容與設定表單不同"),
                             uiText("The custom MDP texts set values that differ from the Setup form:\n",
                                    "自訂 MDP 內容設定的值與設定表單不同：\n")
                                 + differences.join(QLatin1Char('\n'))
                                 + uiText("\n\nThe project uses the custom texts; its README, RUN_SETTINGS.json and "
                                          "validation report state the values of the MDP files. Generate anyway?",
                                          "\n\n專案將使用自訂內容；其 README、RUN_SETTINGS.json 與驗證報告會記錄 MDP "
                                          "檔案中的值。仍要產生嗎？"));
}

void MainWindow::populateMdpEditors()
{
    // One snapshot serves all four editors. It is taken before the first is filled because the
    // editors are themselves a source of the setup values.
    const GromacsProjectSettings settings = currentProjectSettings();
    // The texts in the editors are replaced without a question, including what the user typed
    // there.
    minimMdpEdit->setPlainText(GromacsProject::minimMdp(settings));
    nvtMdpEdit->setPlainText(GromacsProject::nvtMdp(settings));
    nptMdpEdit->setPlainText(GromacsProject::nptMdp(settings));
    mdMdpEdit->setPlainText(GromacsProject::mdMdp(settings));
    refreshCommandPreview();
}

void MainWindow::refreshCommandPreview()
{
    if (!commandPreview)
        return;
    // The scripts come from the same generators as in exportCommandBundle, so with unchanged
    // settings the preview shows what an export would write.
    const GromacsProjectSettings settings = currentProjectSettings();
    QString preview = "=== Windows run_project.bat ===\n" + GromacsProject::runBatch(settings) + "\n\n";
    preview += "=== Linux run_project.sh ===\n" + GromacsProject::runShell(settings) + "\n\n";
    preview += "=== Analysis script run_analysis.bat ===\n" + GromacsProject::analysisBatch(settings) + "\n\n";
#ifndef Q_OS_WIN
    // Left out on Windows. The file list in exportCommandBundle has the same condition; change
    // both together so that preview and bundle list the same scripts.
    preview += "=== Linux analysis script run_analysis.sh ===\n" + GromacsProject::analysisShell(settings) + "\n\n";
#endif
    preview += "=== Independent replicate guidance ===\n";
    preview += "This GUI executes one simulation per run. Use separate project folders and distinct seeds for "
               "independent replicates.\n";
    preview += "Current single-run random seed: " + QString::number(settings.randomSeed) + "\n";
    commandPreview->setPlainText(preview);
}

void MainWindow::exportCommandBundle()
{
    // The dialog opens at the folder in the form, but the bundle goes to the folder picked here;
    // the project's own folder is not changed by that choice.
    const QString folder =
        Dialogs::existingDirectory(this, uiText("Export command bundle", "輸出指令套件"), projectDirEdit->text());
    if (folder.isEmpty())
        return;
    const GromacsProjectSettings settings = currentProjectSettings();
    auto mdpText = [&settings](const QString& edited, const QString& generated) {
        // The check box decides for all four files at once. With it ticked, an emptied editor
        // exports an empty file and does not fall back to the generated text. The seed marker is
        // filled in either way.
        return withSeed(settings.useCustomMdp ? edited : generated, settings.randomSeed);
    };
    // All texts are made in memory before the first file is written. The report among them
    // describes the run in currentProjectDir, not the folder chosen for the bundle.
    const std::vector<std::pair<QString, QString>> files = {
        {"run_project.bat", GromacsProject::runBatch(settings)},
        {"run_project.sh", GromacsProject::runShell(settings)},
        {"run_analysis.bat", GromacsProject::analysisBatch(settings)},
#ifndef Q_OS_WIN
        {"run_analysis.sh", GromacsProject::analysisShell(settings)},
#endif
        {"minim.mdp", mdpText(settings.customMinimMdp, GromacsProject::minimMdp(settings))},
        {"nvt.mdp", mdpText(settings.customNvtMdp, GromacsProject::nvtMdp(settings))},
        {"npt.mdp", mdpText(settings.customNptMdp, GromacsProject::nptMdp(settings))},
        {"md.mdp", mdpText(settings.customMdMdp, GromacsProject::mdMdp(settings))},
        {"validation_report_template.txt", buildValidationReport()},
    };
    const QDir target(folder);
    for (const auto& [name, text] : files)
    {
        // Stops at the first failure and leaves earlier files in place. If nvt.mdp cannot be
        // written, the scripts and minim.mdp are already there, while npt.mdp, md.mdp and the
        // report are not tried.
        if (!GromacsProject::writeFile(target.filePath(name), text))
        {
            Dialogs::warning(this, uiText("Export failed", "輸出失敗"),
                             uiText("Could not write one or more command bundle files.", "有一個或多個指令套件檔案無法寫入。"));
            return;
        }
    }
    Dialogs::information(this, uiText("Exported", "已輸出"),
                         uiText("Command bundle exported:\n", "指令套件已輸出：\n") + target.absolutePath());
}
