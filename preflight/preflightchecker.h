#pragma once

#include "model/pdbprotein.h"
#include "preflight/preflightreport.h"

#include <QString>

#include <vector>

// One text of a finding in English and in Traditional Chinese.
struct BilingualText
{
    QString english;
    QString chinese;
};

// Structural preflight of protein units before a GROMACS run. Stateless: every function
// appends findings to, or returns, a PreflightReport.
class PreflightChecker
{
public:
    // Appends one issue and increments the count of its severity (infoCount for any value
    // other than Warning and Error).
    static void addIssue(PreflightReport& report, IssueSeverity severity, const QString& source,
                         const QString& category, const QString& message, const QString& suggestion);
    // The same, with the Traditional Chinese texts of the finding beside the English ones.
    static void addIssue(PreflightReport& report, IssueSeverity severity, const QString& source,
                         const BilingualText& category, const BilingualText& message, const BilingualText& suggestion);
    // "Warning", "Error", or "Info" for any other value.
    static QString severityText(IssueSeverity severity);
    // As above, or "警告", "錯誤", "資訊" in Traditional Chinese.
    static QString severityText(IssueSeverity severity, bool chinese);

    // A finding's texts in the chosen language; a Chinese text that is empty falls back to the
    // English one. The source is a unit name in both languages, except "Project" ("專案").
    static QString sourceText(const PreflightIssue& issue, bool chinese);
    static QString categoryText(const PreflightIssue& issue, bool chinese);
    static QString messageText(const PreflightIssue& issue, bool chinese);
    static QString suggestionText(const PreflightIssue& issue, bool chinese);

    // Whether one unit can pass pdb2gmx as an intact full-atom protein: coordinates that the PDB
    // columns hold, atoms, residue names, backbone and side-chain completeness, C-alpha-only
    // models, disulfides, chain breaks, ligands and metal ions. exploratoryTerSplit turns missing side chains and a few backbone
    // gaps from errors into warnings. Every issue has the unit's name as its source.
    static void checkSingleProtein(const PdbProtein& unit, PreflightReport& report, bool exploratoryTerSplit);

    // Classifies every pair of units (i < j, in order) by the smallest distance between their
    // non-water atoms: clash, contact, near or far. Units of 4000 atoms or more are thinned to
    // about 2000 sampled atoms, so their distance can exceed the true minimum.
    static void checkProteinPairs(const std::vector<PdbProtein>& units, PreflightReport& report);

    // The whole structural report: the unit count, every unit, every pair, whether the 62 chain
    // identifiers suffice for the simulated segments, and a final "Ready" line when no error was
    // found.
    static PreflightReport check(const std::vector<PdbProtein>& units, bool exploratoryTerSplit);
};
