/*
 * Runs child processes to their end and supplies the command lines, file names and texts that
 * differ between Windows and other systems. Q_OS_WIN selects the variant at compile time, so a
 * build holds one branch of each pair. The output of videoControllerQuery() is what
 * videoControllerNames() parses, so the two have to change together. runBlocking() holds up the
 * calling thread until the child ends or its time limit passes.
 */
#include "platform/engineprocess.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace
{

#ifdef Q_OS_WIN

// The text as a double-quoted PowerShell string: a backtick keeps each character literal that
// would otherwise expand a variable or end the string.
QString powerShellDoubleQuoted(const QString& text)
{
    // PowerShell also accepts the curly quotes U+201C to U+201E as double quotes, so they need the
    // backtick too. A folder a$b becomes "a`$b".
    const QString special = QStringLiteral("`$\"\u201C\u201D\u201E");
    QString quoted = QStringLiteral("\"");
    for (const QChar character : text)
    {
        if (special.contains(character))
            quoted += QLatin1Char('`');
        quoted += character;
    }
    return quoted + QLatin1Char('"');
}

#else

// A device line of `lspci -mm -nn`: the slot, then the quoted class, vendor and device names,
// each ending in its numeric id in brackets, for example
//   01:00.0 "VGA compatible controller [0300]" "NVIDIA Corporation [10de]" "GA102 [GeForce RTX 3080] [2206]" -ra1 ...
const QRegularExpression& lspciDeviceLine()
{
    // Captures 1 to 3 are class, vendor and device without their quotes; whatever follows the
    // third field is ignored.
    static const QRegularExpression pattern(QStringLiteral(R"re(^\S+\s+"([^"]*)"\s+"([^"]*)"\s+"([^"]*)")re"));
    return pattern;
}

// PCI base class 03 holds the VGA, XGA, 3D and other display controllers.
bool isDisplayControllerClass(const QString& classField)
{
    // Anchored at the end, so only the trailing class code decides: "[0300]" and "[0302]" match,
    // "[0200]" does not.
    static const QRegularExpression displayClass(QStringLiteral(R"(\[03[0-9a-f]{2}\]$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return displayClass.match(classField.trimmed()).hasMatch();
}

QString withoutNumericId(const QString& field)
{
    // Only a four-digit hexadecimal id at the very end is removed: "GA102 [GeForce RTX 3080]
    // [2206]" keeps its marketing name and loses "[2206]".
    static const QRegularExpression numericId(QStringLiteral(R"(\s*\[[0-9a-f]{4}\]$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    return QString(field.trimmed()).remove(numericId);
}

#endif

} // namespace

namespace Platform
{

ProcessOutcome runBlocking(const ScriptCommand& command, int timeLimitMs)
{
    QProcess process;
    process.start(command.program, command.arguments, QIODevice::ReadWrite);
    ProcessOutcome outcome;
    // A program that could not be started also ends up here, so the caller sees the same empty
    // outcome as after a timeout. The second wait lets the killed child end before its QProcess is
    // destroyed.
    if (!process.waitForFinished(timeLimitMs))
    {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.finished = true;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    outcome.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    outcome.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

ScriptCommand videoControllerQuery()
{
#ifdef Q_OS_WIN
    // -NoProfile keeps the user's profile script from adding its own text to the output, which is
    // taken whole as the list of names.
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
             QStringLiteral("(Get-CimInstance Win32_VideoController | Select-Object -ExpandProperty Name) -join '; '")}};
#else
    return {QStringLiteral("lspci"), {QStringLiteral("-mm"), QStringLiteral("-nn")}};
#endif
}

QString videoControllerNames(const QString& queryOutput)
{
#ifdef Q_OS_WIN
    return queryOutput.trimmed();
#else
    QStringList names;
    for (const QString& line : queryOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        const QRegularExpressionMatch device = lspciDeviceLine().match(line.trimmed());
        // Lines of another shape and devices of other classes are skipped. The sample line above
        // lspciDeviceLine() yields "NVIDIA Corporation GA102 [GeForce RTX 3080]".
        if (device.hasMatch() && isDisplayControllerClass(device.captured(1)))
            names << (withoutNumericId(device.captured(2)) + QLatin1Char(' ') + withoutNumericId(device.captured(3)));
    }
    return names.join(QStringLiteral("; "));
#endif
}

QString systemName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString packagedEngineFolder()
{
    // Roaming application data on Windows, ~/.local/share/<organisation>/<application> on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QStringList engineArchiveCandidates()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("installers/gromacs_windows.zip"),
            QStringLiteral("installers/gromacs_windows_vell_2026.2_cuda13.zip")};
#else
    return {QStringLiteral("installers/gromacs_linux.tar.gz"), QStringLiteral("installers/gromacs_linux.zip")};
#endif
}

ScriptCommand archiveExtraction(const QString& archive, const QString& folder)
{
#ifdef Q_OS_WIN
    // PowerShell parses this text as code, so both paths are quoted. The two-argument arg() fills
    // both places in one pass, so a "%2" inside the archive path stays as it is.
    const QString command = QStringLiteral("Expand-Archive -Force %1 %2")
                                .arg(powerShellDoubleQuoted(QDir::toNativeSeparators(archive)),
                                     powerShellDoubleQuoted(QDir::toNativeSeparators(folder)));
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
             QStringLiteral("-Command"), command}};
#else
    // The suffix alone decides; any other name is unpacked as a gzip-compressed tar. unzip needs
    // -o to overwrite without asking, and tar's -C needs a folder that already exists.
    if (archive.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return {QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), folder}};
    return {QStringLiteral("tar"), {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), folder}};
#endif
}

QStringList engineExecutableNames()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("gmx.exe"), QStringLiteral("gmx_mpi.exe"), QStringLiteral("gmx_d.exe")};
#else
    return {QStringLiteral("gmx"), QStringLiteral("gmx_mpi"), QStringLiteral("gmx_d")};
#endif
}

QString engineExecutableNamesText()
{
    QStringList names = engineExecutableNames();
    // takeLast() needs at least one name, and the wording with ", or " suits a list of three or
    // more.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(", or ") + last;
}

QString standardEngineExecutable()
{
#ifdef Q_OS_WIN
    return QStringLiteral("gromacs/bin/gmx.exe");
#else
    return QStringLiteral("gromacs/bin/gmx");
#endif
}

QString engineFileFilter()
{
#ifdef Q_OS_WIN
    // Qt separates the entries of a file filter with ";;".
    return QStringLiteral("Windows executables (*.exe);;All files (*.*)");
#else
    return QStringLiteral("All files (*)");
#endif
}

} // namespace Platform
