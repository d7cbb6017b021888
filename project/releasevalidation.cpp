// The release validation report, the run-file manifest and the validation package.
#include "project/releasevalidation.h"

#include "project/gromacsproject.h"
#include "project/runsettings.h"
#include "project/validationreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <vector>

namespace
{

// One manifest entry; an empty hash means the file could not be read.
struct ManifestEntry
{
    QString name;
    QString hash;
};

// Appends the files of the run folder that the named file includes by a bare file name,
// each followed by what it includes in turn (a chain topology includes its position
// restraints); names already listed are skipped. Names with a folder are force-field files of
// the engine.
void addIncludedRunFiles(const QDir& folder, const QString& name, QStringList& names)
{
    // A file is looked up by its bare name in the run folder itself, also when the include was
    // found in a nested file.
    QFile file(folder.filePath(name));
    // An unreadable file ends this branch quietly. If topol.top itself cannot be opened, no
    // includes are added and the manifest falls back to its fixed names.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // The multiline option lets ^ match at the start of each line, so includes are found
    // throughout the file. The character class rejects slashes and backslashes: "posre.itp" is
    // captured, while "some.ff/forcefield.itp" does not match at all. A line commented out with a
    // leading semicolon does not match either. Conditional blocks are not evaluated, so an include
    // inside an #ifdef is listed whether or not the run defined it.
    static const QRegularExpression include(R"re(^\s*#include\s+"([^"/\\]+)")re",
                                            QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator matches = include.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext())
    {
        const QString included = matches.next().captured(1);
        // The duplicate test also ends the recursion when two files include each other, because a
        // listed name is never opened a second time. An include that is no file in the folder is
        // dropped here, so it is not reported as missing later.
        if (names.contains(included) || !QFileInfo(folder.filePath(included)).isFile())
            continue;
        // The name must be listed before the recursive call, or a cycle of includes would never
        // end. This also gives depth-first order: if topol.top includes a.itp and b.itp, and a.itp
        // includes posre_a.itp, the list gains a.itp, posre_a.itp, b.itp.
        names.append(included);
        addIncludedRunFiles(folder, included, names);
    }
}

// Keeps an entry for every manifest name, readable or not, so that callers can count and name the
// missing files as well as list the hashed ones. Each call reads and hashes the files again.
std::vector<ManifestEntry> manifestEntries(const QDir& folder)
{
    std::vector<ManifestEntry> entries;
    for (const QString& name : ReleaseValidation::manifestFileNames(folder.path()))
    {
        ManifestEntry entry{name, QString()};
        // The return value is not used: later steps judge success only by whether the hash is
        // empty, so a failed call has to leave it empty.
        ValidationReport::fileSha256(folder.filePath(name), entry.hash);
        entries.push_back(entry);
    }
    return entries;
}

QString manifestTextOf(const std::vector<ManifestEntry>& entries)
{
    QString text;
    for (const ManifestEntry& entry : entries)
    {
        // An entry without a hash would give a malformed line, which sha256sum rejects under
        // --strict. The two spaces between hash and name are part of the format it reads.
        if (!entry.hash.isEmpty())
            text += entry.hash + "  " + entry.name + '\n';
    }
    return text;
}

// A failed copy is left out of the package silently; the manifest still names the file.
void copyReadableFiles(const std::vector<ManifestEntry>& entries, const QDir& from, const QDir& to)
{
    for (const ManifestEntry& entry : entries)
    {
        if (entry.hash.isEmpty())
            continue;
        // QFile::copy refuses to overwrite, so an older file of the same name has to go first. The
        // two folders must differ, since otherwise this would remove the source before it is
        // copied.
        QFile::remove(to.filePath(entry.name));
        QFile::copy(from.filePath(entry.name), to.filePath(entry.name));
    }
}

void addLine(QString& report, const QString& line = QString())
{
    report += line;
    report += QLatin1Char('\n');
}

QString passOrFail(bool passed)
{
    return passed ? QStringLiteral("[PASS] ") : QStringLiteral("[FAIL] ");
}

// Returns whether the running application could be hashed.
bool addApplicationEnvironment(QString& report)
{
    addLine(report, "=== Executing application environment ===");
    const QString application = QCoreApplication::applicationFilePath();
    addLine(report, "Application executable: " + application);
    QString hash;
    // A failed hash is written as a [FAIL] line and returned to the caller, which still builds the
    // remaining sections.
    const bool hashed = ValidationReport::fileSha256(application, hash);
    addLine(report, hashed ? "Application SHA256: " + hash : QString("[FAIL] Cannot hash executing application."));
    addLine(report, "Qt runtime version: " + QString::fromLatin1(qVersion()));
    addLine(report, "Qt library path: " + QLibraryInfo::path(QLibraryInfo::LibrariesPath));
    addLine(report, "Operating system: " + QSysInfo::prettyProductName());
    addLine(report, "CPU architecture: " + QSysInfo::currentCpuArchitecture());
    addLine(report);
    return hashed;
}

// Returns nothing, unlike the other checks, because buildReport takes engine.identified directly
// for the verdict.
void addEngineVerification(QString& report, const EngineCheck& engine)
{
    addLine(report, "=== GROMACS executable verification ===");
    if (engine.identified)
    {
        addLine(report, engine.versionOutput.trimmed());
        addLine(report, "[PASS] Selected executable identifies as GROMACS. Compatibility is established for a "
                        "release claim only when this exact engine completes the stored control run and analyses.");
    }
    else
    {
        addLine(report, "[FAIL] Selected GROMACS executable could not be executed with --version.");
    }
    addLine(report);
}

// Returns whether the run's validation report reached the research-workflow pass.
bool addControlRunStatus(QString& report, const QDir& folder, const QString& validationReport)
{
    addLine(report, "=== Completed control-run status ===");
    // The status comes from the report text passed in, while the folder is used only to print its
    // path.
    const bool passed = ValidationReport::researchWorkflowPassed(validationReport);
    addLine(report, passOrFail(passed) + "Current run workflow validation.");
    addLine(report, "Project directory: " + folder.absolutePath());
    addLine(report);
    return passed;
}

// The manifest holds only lines that sha256sum checks, so its title, the scripts that ran and
// the run files that are missing are stated here.
void addRunFiles(QString& report, const QDir& folder)
{
    addLine(report, "=== Run files for reproduction ===");
    addLine(report, "Pipeline script run: " + ValidationReport::scriptThatRan(folder.path(), "run_project"));
    addLine(report, "Analysis script run: " + ValidationReport::scriptThatRan(folder.path(), "run_analysis"));
    const std::vector<ManifestEntry> entries = manifestEntries(folder);
    QStringList missing;
    for (const ManifestEntry& entry : entries)
    {
        if (entry.hash.isEmpty())
            missing.append(entry.name);
    }
    // With 30 entries of which 2 have no hash, this prints "28 of 30". The subtraction cannot go
    // below zero because missing is filled from entries.
    addLine(report, QString("Quor MD v1.0.0 Run File SHA256 Manifest: RUN_FILE_SHA256_MANIFEST.txt lists %1 of %2 "
                            "run files; verify the package folder with sha256sum -c --strict "
                            "RUN_FILE_SHA256_MANIFEST.txt")
                        .arg(entries.size() - missing.size())
                        .arg(entries.size()));
    for (const QString& name : missing)
        addLine(report, "[MISSING] " + name);
    addLine(report);
}

// Returns whether the derived-metric audit of the run passed.
bool addImplementationAudit(QString& report, const QDir& folder)
{
    addLine(report, "=== GUI-derived metric implementation audit ===");
    QFile audit(folder.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"));
    // Stays false when the audit file cannot be opened, so a missing audit counts as a failure in
    // the verdict.
    bool passed = false;
    if (audit.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        // The phrase may stand anywhere in the file, but its case and spacing must match exactly.
        passed = QString::fromUtf8(audit.readAll()).contains(QLatin1String("Status: PASS"));
        addLine(report, passOrFail(passed) +
                            "Optimized contact and minimum-distance calculations agree with brute-force spot checks.");
    }
    else
    {
        addLine(report, "[FAIL] DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt missing; run v1.0.0 standard Analysis.");
    }
    addLine(report);
    return passed;
}

void addVerdict(QString& report, bool passed)
{
    if (passed)
    {
        addLine(report, "[TESTED-WORKFLOW RUNTIME PASS] The executing v1.0.0 build passed the tested classical "
                        "two-protein workflow checks for this control run.");
        addLine(report, "[DISTRIBUTION CHECK REMAINS] Repeat this test using the exact packaged download folder, "
                        "including final Qt runtime and notice files.");
    }
    else
    {
        addLine(report, "[RELEASE VALIDATION INCOMPLETE] Complete failed checks before claiming laboratory-validated "
                        "workflow status.");
    }
    addLine(report);
    addLine(report, "[SCIENTIFIC LIMIT] Software workflow validation does not by itself prove a biological "
                    "interaction or guarantee a paper conclusion.");
}

} // namespace

QString ReleaseValidation::buildReport(const GromacsProjectSettings& settings, const EngineCheck& engine,
                                       const QString& validationReport)
{
    // A relative project directory is resolved against the current working directory once, so all
    // sections use the same absolute path.
    const QDir folder(QDir(settings.projectDir).absolutePath());
    QString report;
    addLine(report, "Quor MD v1.0.0 Software Release Validation Center");
    addLine(report, "Generated: " + QDateTime::currentDateTime().toString(Qt::ISODate));
    addLine(report);
    const bool applicationHashed = addApplicationEnvironment(report);
    addEngineVerification(report, engine);
    const bool runPassed = addControlRunStatus(report, folder, validationReport);
    addRunFiles(report, folder);
    const bool auditPassed = addImplementationAudit(report, folder);
    // Each section has already been written by now, so one failure does not hide the others.
    // Missing run files are reported but do not affect this verdict.
    addVerdict(report, applicationHashed && engine.identified && runPassed && auditPassed);
    return report;
}

QStringList ReleaseValidation::manifestFileNames(const QString& projectDir)
{
    QStringList names = {"combined_complex.pdb", "display_segment_map.tsv", "topol.top"};
    // Called before the fixed names below are added, so included files come directly after
    // topol.top. That name is already in the list, which keeps a file that includes it from
    // listing it again.
    addIncludedRunFiles(QDir(projectDir), "topol.top", names);
    names << "ions.mdp"
          << "minim.mdp"
          << "nvt.mdp"
          << "npt.mdp"
          << "md.mdp"
          << "run_project.bat"
          << "run_project.sh"
          << "run_analysis.bat"
          << "run_analysis.sh"
          << "README_QUOR_MD.txt"
          << RunSettings::fileName
          << "rmsd.xvg"
          << "rmsf.xvg"
          << "gyrate.xvg"
          << "protein_sasa.xvg"
          << "ppi_contacts.xvg"
          << "ppi_mindist.xvg"
          << "ppi_com_distance.xvg"
          << "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"
          << "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"
          << "INITIAL_POSE_PROVENANCE.txt"
          << "STRUCTURE_INTEGRITY_MODE.txt"
          << "PRECHECK_REPORT.txt"
          << "GPU_RUNTIME_MODE.txt";
    // The include scan could not see the names added after it, so a topology that includes one of
    // them would list it twice. The first occurrence is kept.
    names.removeDuplicates();
    return names;
}

QString ReleaseValidation::manifestText(const QString& projectDir)
{
    return manifestTextOf(manifestEntries(QDir(projectDir)));
}

QString ReleaseValidation::packageFolderName(const QDateTime& time)
{
    // UTC keeps names comparable between time zones: 14:07:09 at UTC+2 ends in _120709. Two
    // packages made within the same second get the same name.
    return "QUOR_MD_v1.0.0_VALIDATION_PACKAGE_" + time.toUTC().toString("yyyyMMdd_HHmmss");
}

bool ReleaseValidation::writePackage(const QString& packageFolder, const QString& releaseReport,
                                     const QString& validationReport, const QString& projectDir)
{
    const QDir package(packageFolder);
    // The && stops at the first failure, so the run report is not attempted when the release
    // report could not be written.
    const bool reportsWritten =
        GromacsProject::writeFile(package.filePath("SOFTWARE_RELEASE_VALIDATION_REPORT.txt"), releaseReport) &&
        GromacsProject::writeFile(package.filePath("RUN_VALIDATION_REPORT.txt"), validationReport);
    // One set of entries serves both the copies and the manifest, so both cover the same files.
    // The hashes are taken from the project folder, so checking the package compares each copy
    // with its original.
    const std::vector<ManifestEntry> entries = manifestEntries(QDir(projectDir));
    copyReadableFiles(entries, QDir(projectDir), package);
    return reportsWritten && GromacsProject::writeFile(package.filePath("RUN_FILE_SHA256_MANIFEST.txt"),
                                                       manifestTextOf(entries));
}
