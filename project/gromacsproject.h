#pragma once

#include "preflight/preflightreport.h"

#include <QString>

// Writes GROMACS project folders: the merged structure, the reports, MDP files and scripts.
class GromacsProject
{
public:
    // PRECHECK_REPORT.txt: title, summary line, empty line, then four lines per issue.
    static QString precheckReportText(const PreflightReport& report);
};
