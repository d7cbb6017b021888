#pragma once

#include <QString>

#include <vector>

// How serious a preflight finding is; an Error blocks project generation.
enum class IssueSeverity
{
    Info = 0,
    Warning = 1,
    Error = 2
};

// One preflight finding.
struct PreflightIssue
{
    IssueSeverity severity = IssueSeverity::Info;
    QString source;     // a unit's name, two unit names joined by " / ", or "Project"
    QString category;   // short title of the finding
    QString message;    // what was found
    QString suggestion; // what the user should do
    // The same three texts in Traditional Chinese, for the window; empty when a finding has
    // only English texts. Files always carry the English ones.
    QString chineseCategory;
    QString chineseMessage;
    QString chineseSuggestion;
};

// The findings of one preflight run, in the order the checks produced them. Each count equals
// the number of issues of its severity: append through PreflightChecker::addIssue, and
// decrement the matching count when removing an issue.
struct PreflightReport
{
    std::vector<PreflightIssue> issues;
    int errorCount = 0;
    int warningCount = 0;
    int infoCount = 0;

    // "Errors: <n> | Warnings: <n> | Info: <n>"
    QString summary() const;
    // The English line above, or "錯誤：<n> | 警告：<n> | 資訊：<n>" in Traditional Chinese.
    QString summary(bool chinese) const;
};
