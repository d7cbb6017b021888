/*
 * Builds the one-line summary from the stored counters without recounting the issues, so the text
 * is only as right as those counters.
 */
#include "preflight/preflightreport.h"

QString PreflightReport::summary() const
{
    return summary(false);
}

QString PreflightReport::summary(bool chinese) const
{
    const QString pattern = chinese ? QStringLiteral("錯誤：%1 | 警告：%2 | 資訊：%3")
                                    : QStringLiteral("Errors: %1 | Warnings: %2 | Info: %3");
    return pattern.arg(errorCount).arg(warningCount).arg(infoCount);
}
