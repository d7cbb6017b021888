#include "preflight/preflightreport.h"

QString PreflightReport::summary() const
{
    return QStringLiteral("Errors: %1 | Warnings: %2 | Info: %3").arg(errorCount).arg(warningCount).arg(infoCount);
}
