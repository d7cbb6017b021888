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
