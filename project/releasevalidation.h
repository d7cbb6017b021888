#pragma once

#include "project/gromacsprojectsettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the selected GROMACS executable said about itself when run with --version.
struct EngineCheck
{
    bool identified = false; // it ran and its output named GROMACS
    QString versionOutput;   // its combined standard output and error, at most 4000 characters
};

// Evidence about the software itself rather than one simulation: the release report on the
// executing application, the Qt runtime, the operating system, the selected engine, the
// current run's workflow status, its files and the derived-metric audit; and the validation
// package that stores it with the run's validation report, a SHA-256 manifest of the run files
// and copies of them, enough to rerun the run. Stateless.
class ReleaseValidation
{
public:
    // The release report for the run in settings.projectDir, whose validation report is given.
    static QString buildReport(const GromacsProjectSettings& settings, const EngineCheck& engine,
                               const QString& validationReport);

    // The run files the manifest lists and the package copies, in manifest order: the
    // pipeline's inputs (merged structure, segment map, topology with every file of the run
    // folder it includes, directly or through another include, and the MDP files), both
    // platforms' pipeline and analysis scripts, the README, the settings stored with the run,
    // the results and the provenance markers.
    static QStringList manifestFileNames(const QString& projectDir);

    // "<sha256>  <name>" for every readable run file and nothing else, so that
    // sha256sum -c --strict verifies it; the release report names the files that are missing.
    static QString manifestText(const QString& projectDir);

    // "QUOR_MD_v1.0.0_VALIDATION_PACKAGE_" followed by the time as yyyyMMdd_HHmmss in UTC.
    static QString packageFolderName(const QDateTime& time);

    // Fills an existing package folder: both reports, a copy of every readable manifest file
    // (replacing a file of that name) and, when both reports were written, the manifest.
    // False when a report or the manifest could not be written; copies are made regardless.
    static bool writePackage(const QString& packageFolder, const QString& releaseReport,
                             const QString& validationReport, const QString& projectDir);
};
