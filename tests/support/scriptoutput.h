#pragma once

#include <QString>
#include <QStringList>

// The first expected text that does not occur on a line after the line of the one before it;
// empty when all of them do, in that order.
inline QString missingInOrder(const QString& output, const QStringList& expected)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    qsizetype line = 0;
    for (const QString& text : expected)
    {
        while (line < lines.size() && !lines[line].contains(text))
            ++line;
        if (line == lines.size())
            return text;
        ++line;
    }
    return QString();
}

// The first of the absent texts that output contains; empty when it holds none of them.
inline QString presentOf(const QString& output, const QStringList& absent)
{
    for (const QString& text : absent)
        if (output.contains(text))
            return text;
    return QString();
}

// The stage markers of run_project.bat and run_project.sh, in order, then DONE.
inline const QStringList pipelineStageMarkers = {
    QStringLiteral("[0/12] Check GROMACS"),
    QStringLiteral("[1/12] pdb2gmx"),
    QStringLiteral("[2/12] editconf"),
    QStringLiteral("[3/12] solvate"),
    QStringLiteral("[4/12] neutralize protein net charge"),
    QStringLiteral("[5/12] add requested neutral background salts"),
    QStringLiteral("[6/12] minimization"),
    QStringLiteral("[7/12] NVT"),
    QStringLiteral("[8/12] NPT"),
    QStringLiteral("[9/12] production MD"),
    QStringLiteral("[10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics"),
    QStringLiteral("[11/12] pipeline complete"),
    QStringLiteral("DONE"),
};
