#pragma once

#include <QString>
#include <QStringList>

// The interface residue part of a run's validation report: the residue pairs most often in
// heavy-atom contact, and the mean numbers of hydrogen bonds and salt bridges per analysed frame,
// from the tables and series the derived metrics wrote into the project folder. Stateless;
// reading the folder never changes a file.
class InterfaceResidueReport
{
public:
    static constexpr int listedPairs = 10;

    // Appends the section's lines for projectDir: the ten most occupied residue pairs, the number
    // of pairs in contact at least once and the two means, or a [MISSING] line for each file that
    // is not there, and a [CAUTION] line on what the numbers do not show.
    static void addReportLines(const QString& projectDir, QStringList& lines);
};
