#pragma once

#include <QString>

// A folder path below base, 4070 characters long, so that below it only file names of up to
// 24 characters stay within Linux's PATH_MAX (4095 characters): a generation writes
// combined_complex.pdb, display_segment_map.tsv and PRECHECK_REPORT.txt, then cannot open
// STRUCTURE_INTEGRITY_MODE.txt. Unlike permission bits, this stops root too.
inline QString folderWhereLongFileNamesFail(const QString& base)
{
    constexpr int length = 4070;
    QString path = base + QStringLiteral("/deep");
    while (length - path.size() > 202)
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    path += QLatin1Char('/') + QString(length - path.size() - 1, QLatin1Char('d'));
    return path;
}
