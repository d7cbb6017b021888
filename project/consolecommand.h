#pragma once

#include <QString>
#include <QStringList>

// A command line typed into the analysis console, made into the argument list the GROMACS
// executable is started with directly (never through a shell): split, checked against the
// allow-list of analysis and trajectory post-processing subcommands, input files resolved
// against the project folder and output files confined to the command's own console folder.
// Stateless.
class ConsoleCommand
{
public:
    // The command split like a command line (white space separates arguments, double quotes
    // group words, three consecutive double quotes stand for one quote character), without a
    // leading executable name: gmx, gmx.exe, gmx_mpi or gmx_mpi.exe in any letter case, with
    // or without a folder.
    static QStringList splitArguments(const QString& commandText);

    // True for a help request, or for an allowed subcommand whose arguments, joined by single
    // spaces, hold none of "|", "&&", "||", ";" and "`", whose typed text holds "<" or ">" only
    // inside double quotes (a selection's comparison, which no shell sees) and which does not
    // ask trjconv to run a shell command (-exec); otherwise false with the refusal in error.
    static bool validate(const QString& commandText, QString* error);

    // Rewrites the values of the subcommand's input file options (-f, -s, -n, -f2, -sf, …) that
    // are relative and name an existing file of projectDir into that file's absolute path.
    // Returns false, with the refusal in error, when the value of one of its output file options
    // (-o, -oall, …) is not a plain relative name that stays inside consoleDir: absolute,
    // containing "..", a Windows drive ("C:…") or UNC ("\\…") form on every system. The value of
    // any other option may not be absolute or contain "..". "--name" counts as "-name", as the
    // engine reads it. The option kinds are those GROMACS 2022.5 lists for each subcommand.
    static bool confineToConsoleFolder(QStringList& arguments, const QString& projectDir,
                                       const QString& consoleDir, QString* error);

    // The executable for the GROMACS-path field's text: trimmed; a bare name (no folder, such as
    // "gmx" as engine detection records an engine of the search path) becomes the executable
    // the system search path finds, or empty when it finds none.
    static QString resolvedEngine(const QString& engineField);
};
