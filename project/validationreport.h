#pragma once

#include "project/gromacsprojectsettings.h"

#include <QString>

// The validation and publication report of a run: what was simulated with which settings,
// which expected files exist, their hashes, excerpts of the topology and the MDP files, and
// whether the stored run passes the built-in research-workflow gates. The window and the
// command-line program build the same text from the settings stored with the run and the files
// of its project folder. Stateless; reading the folder never changes a file.
class ValidationReport
{
public:
    // The report for formSettings.projectDir, lines separated by line feeds. It shows the
    // settings of the folder's RUN_SETTINGS.json; only a folder without a usable one shows
    // formSettings, the Setup form of the moment, and says so. A replicate set's status comes from
    // the gates of its shared preparation and of its replicates; its own folder holds no production.
    static QString build(const GromacsProjectSettings& formSettings);

    // Whether a report's final status is the research-workflow pass.
    static bool researchWorkflowPassed(const QString& reportText);

    // "[OK] label: absolute path (size bytes, modified ISO time)" or "[MISSING] label: path".
    static QString fileStatusLine(const QString& label, const QString& path);

    // The lower-case hexadecimal SHA-256 of the file's bytes; false when it cannot be read.
    static bool fileSha256(const QString& path, QString& hash);

    // The generated script (baseName "run_project" or "run_analysis") that ran in projectDir:
    // the .bat file when the engine's md.log there records a Windows working folder, the .sh
    // file when it records another, and the one this system runs when no log says.
    static QString scriptThatRan(const QString& projectDir, const QString& baseName);
};
