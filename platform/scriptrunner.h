#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace Platform
{

// A program and its arguments, started directly (never through a shell string).
struct ScriptCommand
{
    QString program;
    QStringList arguments;
};

// File name of a generated script: "<base>.bat" on Windows, "<base>.sh" elsewhere.
QString scriptFileName(const QString& baseName);

// How the workbench runs a generated script of the folder: the Windows command interpreter
// with "/c" and the batch file's name, or bash with the shell script's path. Start it with the
// folder as working directory.
ScriptCommand scriptCommand(const QString& folder, const QString& baseName);

// Makes the script the leader of its own process group, so that stopping it also stops the
// engine processes it started. Call before QProcess::start.
void startInOwnProcessGroup(QProcess& process);

// Kills a script started as above together with every process it started.
void killProcessTree(QProcess& process);

} // namespace Platform
