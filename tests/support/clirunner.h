#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// What one run of quormd-cli (QUORMD_CLI, set by the build) gave back.
struct CliResult
{
    int exitCode = -1; // -1 when it did not finish normally within two minutes
    QString out;
    QString err;
};

// Runs quormd-cli; childSetup (when given) runs in the child before the program starts.
inline CliResult runCli(const QStringList& arguments, const std::function<void()>& childSetup = {})
{
    QProcess process;
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.start(QUORMD_CLI, arguments);
    CliResult result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
