#pragma once

#include "project/gromacsprojectsettings.h"

#include <QString>

// The validation and publication report of a run: what was simulated with which settings,
// which expected files exist, their hashes, excerpts of the topology and the MDP files, and
// whether the stored run passes the built-in research-workflow gates. The window and the
// command-line program build the same text from a settings record and the files of its
// project folder. Stateless; reading the folder never changes a file.
class ValidationReport
{
public:
    // The report for settings.projectDir, lines separated by line feeds. The settings stand for
    // the Setup form at the moment of building, not for values stored with the run.
    static QString build(const GromacsProjectSettings& settings);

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
