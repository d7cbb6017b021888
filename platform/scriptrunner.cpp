#include "platform/scriptrunner.h"

#include <QDir>
#include <QProcess>

#ifndef Q_OS_WIN
#include <csignal>
#include <unistd.h>
#endif

namespace Platform
{

QString scriptFileName(const QString& baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".bat");
#else
    return baseName + QStringLiteral(".sh");
#endif
}

ScriptCommand scriptCommand(const QString& folder, const QString& baseName)
{
#ifdef Q_OS_WIN
    // cmd parses its command line again and splits it at "&" even inside the quotes QProcess adds,
    // so a folder like "R&D runs" would run its tail as a command: the batch file is named relative
    // to the working folder instead, and its own name holds no metacharacter.
    Q_UNUSED(folder);
    return {QStringLiteral("cmd.exe"), {QStringLiteral("/c"), scriptFileName(baseName)}};
#else
    return {QStringLiteral("bash"), {QDir(folder).absoluteFilePath(scriptFileName(baseName))}};
#endif
}


void startInOwnProcessGroup(QProcess& process)
{
#ifdef Q_OS_WIN
    Q_UNUSED(process);
#else
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
}

void killProcessTree(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
    {
#ifdef Q_OS_WIN
        QProcess::execute(QStringLiteral("taskkill"),
                          {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
#else
        ::kill(-pid_t(pid), SIGKILL);
#endif
    }
    process.kill();
}

} // namespace Platform
