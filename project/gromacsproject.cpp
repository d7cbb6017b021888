#include "project/gromacsproject.h"

#include "preflight/preflightchecker.h"

QString GromacsProject::precheckReportText(const PreflightReport& report)
{
    QString text = QStringLiteral("Quor MD Preflight Report\n") + report.summary() + QStringLiteral("\n\n");
    for (const PreflightIssue& issue : report.issues)
    {
        text += QStringLiteral("[") + PreflightChecker::severityText(issue.severity) + QStringLiteral("] ")
                + issue.source + QStringLiteral(" | ") + issue.category + QLatin1Char('\n');
        text += QStringLiteral("Message: ") + issue.message + QLatin1Char('\n');
        text += QStringLiteral("Suggestion: ") + issue.suggestion + QStringLiteral("\n\n");
    }
    return text;
}
