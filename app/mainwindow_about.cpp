// The About text: product identity, the engine and bundled components with their licences,
// where the licence texts are, and how to cite.
#include "app/mainwindow.h"

#include "app/productinfo.h"
#include "platform/engineprocess.h"

namespace
{

// Composes the About text in English or Traditional Chinese, filling four placeholders with the
// developer name, contact address, introduction URL and system name. bundledLicenseNotice picks
// the language by its flag and returns the finished string; the two builders share no state, so
// each call puts the text together anew. The wording is held twice, so a change to a version
// number, licence or file name has to be made in both builders.
QString englishNotice()
{
    // The four values go into one arg call, which replaces %1 to %4 in a single pass: a value that
    // itself contains something like %2 is inserted as it is. Chained calls would scan the
    // inserted text again.
    return QStringLiteral(
               "Quor MD v1.0.0\n"
               "Developed and distributed by %1\n"
               "Contact: %2\n"
               "Software introduction: %3\n"
               "\n"
               "Quor MD is a graphical workflow interface for GROMACS. All molecular-dynamics simulations and "
               "native GROMACS analyses are performed by a compatible %4 GROMACS engine that the user selects "
               "or optionally installs. CPU mode always works; GPU mode is offered only after a preliminary "
               "detection and is verified again at run time, with automatic fallback to CPU.\n"
               "\n"
               "Distributions that include the optional packaged GROMACS engine contain the following outside "
               "components, each under its own licence:\n"
               "- GROMACS 2026.2, under the GNU Lesser General Public License v2.1 or later.\n"
               "- The Windows CUDA prebuild of GROMACS, distributed by another party under an MIT License. That "
               "licence covers only the prebuild material; it does not replace the licences of GROMACS, FFTW or "
               "the NVIDIA components.\n"
               "- The FFTW 3.3.5 runtime (libfftw3f-3.dll), under the GNU General Public License v2 or later.\n"
               "- The NVIDIA cuFFT runtime (cufft64_12.dll), under the redistributable-components terms of the "
               "NVIDIA CUDA Toolkit End User License Agreement.\n"
               "- The Qt 6 runtime libraries, used through dynamic linkage under the applicable Qt LGPLv3 terms.\n"
               "\n"
               "The full licence texts, the notices of the outside components, the source-provision requirements "
               "and the distribution checklist are supplied in licenses/, third_party_source/ and "
               "BUNDLED_DISTRIBUTION_RELEASE_CHECKLIST.md beside the application.\n"
               "\n"
               "If you use Quor MD in research, please cite both Quor MD and GROMACS. Quor MD and its maker are not "
               "endorsed by the GROMACS project, the distributor of the CUDA prebuild, the FFTW project, NVIDIA or "
               "The Qt Company.")
        .arg(QString::fromUtf8(ProductInfo::developerName), QString::fromUtf8(ProductInfo::contactAddress),
             QString::fromUtf8(ProductInfo::introductionUrl), Platform::systemName());
}

// Follows englishNotice paragraph by paragraph, with the same placeholder numbers and argument
// order. File and folder names stay untranslated, because the reader has to find them on disk.
QString chineseNotice()
{
    // The characters stand directly in the literal, so the compiler has to read this source in the
    // encoding it is saved in; QStringLiteral then stores them as UTF-16 at build time.
    return QStringLiteral(
               "Quor MD v1.0.0\n"
               "開發與發行：%1\n"
               "聯絡方式：%2\n"
               "軟體介紹網址：%3\n"
               "\n"
               "Quor MD 是 GROMACS 的圖形化工作流程介面。所有分子動力學模擬與 GROMACS 原生分析，皆由使用者選擇"
               "或選擇性安裝的相容 %4 GROMACS 引擎執行。CPU 模式一律可用；GPU 模式僅在初步偵測通過後提供，"
               "並於執行時再次驗證，失敗時自動改用 CPU。\n"
               "\n"
               "包含選配 GROMACS 引擎套件的發行版本，內含下列外部元件，各依其授權條款提供：\n"
               "- GROMACS 2026.2，採用 GNU 較寬鬆通用公共授權條款（LGPL）2.1 版或更新版本。\n"
               "- GROMACS 的 Windows CUDA 預編譯版本，由第三方以 MIT 授權條款發行；該授權僅涵蓋預編譯材料，"
               "不取代 GROMACS、FFTW 或 NVIDIA 元件的授權。\n"
               "- FFTW 3.3.5 執行階段程式庫（libfftw3f-3.dll），採用 GNU 通用公共授權條款（GPL）2 版或更新版本。\n"
               "- NVIDIA cuFFT 執行階段程式庫（cufft64_12.dll），依 NVIDIA CUDA Toolkit 終端使用者授權合約中"
               "可再散布元件的條款提供。\n"
               "- Qt 6 執行階段程式庫，以動態連結方式使用，依適用的 Qt LGPLv3 條款提供。\n"
               "\n"
               "完整授權條文、外部元件聲明、原始碼提供要求與發行檢查清單，位於應用程式旁的 licenses/、"
               "third_party_source/ 與 BUNDLED_DISTRIBUTION_RELEASE_CHECKLIST.md。\n"
               "\n"
               "若於研究中使用 Quor MD，請同時引用 Quor MD 與 GROMACS。Quor MD 及其開發者並未獲得 GROMACS 專案、"
               "CUDA 預編譯版本發行者、FFTW 專案、NVIDIA 或 The Qt Company 的背書。")
        .arg(QString::fromUtf8(ProductInfo::developerName), QString::fromUtf8(ProductInfo::contactAddress),
             QString::fromUtf8(ProductInfo::introductionUrl), Platform::systemName());
}

} // namespace

// The language comes from the argument and not from the window's current setting, so a caller can
// ask for either text at any time.
QString MainWindow::bundledLicenseNotice(bool chinese) const
{
    return chinese ? chineseNotice() : englishNotice();
}
