#pragma once

#include "platform/scriptrunner.h"

#include <QString>
#include <QStringList>

namespace Platform
{

// How a blocking child process ended.
struct ProcessOutcome
{
    bool finished = false;  // started and ended within its time limit (otherwise it was killed)
    bool succeeded = false; // finished normally with exit code 0
    QString standardOutput; // decoded with the local 8-bit code page
    QString standardError;  // decoded with the local 8-bit code page
};

// Starts the program with its argument list (never through a shell) and blocks until it ends.
// A process still running after timeLimitMs is killed; a limit of -1 waits without limit.
ProcessOutcome runBlocking(const ScriptCommand& command, int timeLimitMs);

// The query listing the machine's video controllers: PowerShell's Win32_VideoController names
// on Windows, lspci's machine-readable device list elsewhere.
ScriptCommand videoControllerQuery();

// The video-controller names in the query's standard output, joined with "; " (empty when none).
QString videoControllerNames(const QString& queryOutput);

// "Windows" or "Linux", as messages name the system an engine package is built for.
QString systemName();

// The per-user folder the packaged engine is unpacked into.
QString packagedEngineFolder();

// Engine archives, relative to the application's folder, in the order they are tried.
QStringList engineArchiveCandidates();

// The child process that unpacks an engine archive into folder, replacing files already there.
ScriptCommand archiveExtraction(const QString& archive, const QString& folder);

// File names the packaged engine's executable may have.
QStringList engineExecutableNames();

// Those names as messages list them: "gmx.exe, gmx_mpi.exe, or gmx_d.exe" on Windows.
QString engineExecutableNamesText();

// Where the executable lies in a standard engine package, relative to the engine folder.
QString standardEngineExecutable();

// File-type filter of the chooser for an engine executable.
QString engineFileFilter();

} // namespace Platform
