#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The interface residue tables of a derived analysis, written and read: tab-separated text, one
// header line starting with "# ", occupancies with six decimals, times in ps as the series files
// write them. Stateless.

// One residue as the tables name it.
struct ResidueLabel
{
    QString unit;   // the protein unit, as the analysis was given it
    QString chain;  // chain identifier; empty when the trajectory left it blank
    QString number; // residue number, followed by the insertion code when there is one ("52A")
    QString name;   // residue name ("LYS")
};

// One residue and how often it was at the interface.
struct ResidueOccupancyRow
{
    ResidueLabel residue;
    double occupancy = 0.0; // fraction of the measured frames, 0 to 1
    double firstPs = 0.0;   // time of the first of those frames
    double lastPs = 0.0;    // time of the last
};

// One pair of residues, one of each unit (or donor and acceptor), and how often they met.
struct ResiduePairOccupancyRow
{
    ResidueLabel first;  // of unit A; the donor in the hydrogen-bond table
    ResidueLabel second; // of unit B; the acceptor in the hydrogen-bond table
    double occupancy = 0.0;
    double firstPs = 0.0;
    double lastPs = 0.0;
};

class ResidueOccupancyFiles
{
public:
    static constexpr const char* contactOccupancyFile = "ppi_residue_contact_occupancy.tsv";
    static constexpr const char* interfaceResiduesAFile = "ppi_interface_residues_A.tsv";
    static constexpr const char* interfaceResiduesBFile = "ppi_interface_residues_B.tsv";
    static constexpr const char* hydrogenBondOccupancyFile = "ppi_hbond_occupancy.tsv";
    static constexpr const char* saltBridgeOccupancyFile = "ppi_salt_bridge_occupancy.tsv";

    // The header columns of each table.
    static QStringList contactOccupancyColumns();
    static QStringList interfaceResidueColumns();
    static QStringList hydrogenBondOccupancyColumns();
    static QStringList saltBridgeOccupancyColumns();

    // The table's text: the header, then one line per row in the order given.
    static QByteArray pairTableText(const QStringList& columns, const std::vector<ResiduePairOccupancyRow>& rows);
    static QByteArray residueTableText(const std::vector<ResidueOccupancyRow>& rows);

    // Reads a table written by the text functions; false with *error set when the file cannot be
    // read or a line does not have the table's columns.
    static bool readPairTable(const QString& path, std::vector<ResiduePairOccupancyRow>& rows,
                              QString* error = nullptr);
    static bool readResidueTable(const QString& path, std::vector<ResidueOccupancyRow>& rows,
                                 QString* error = nullptr);

    // "LYS 45 (A)"; without the parentheses when the chain is blank.
    static QString residueText(const ResidueLabel& residue);
};
