/*
 * Turns residue occupancy rows into tab-separated text and parses such files back into rows.
 * Writing joins the fields of one or two residues with three numbers; reading goes through
 * readTable, which filters lines, checks the field count and hands the fields to a lambda that
 * builds the row. Both directions rely on the same field positions, so a change to the order or
 * number of fields has to be made in the column lists, the writers and the readers together. The
 * text functions only build bytes; storing them is left to the caller.
 */
#include "metrics/residueoccupancyfiles.h"

#include "metrics/seriesfiles.h"

#include <QFile>

namespace
{

// Also the offset of the second residue and the base of the number offsets when reading, so it has
// to match the list in residueFieldsOf.
constexpr int residueFields = 4;
constexpr int occupancyDecimals = 6;

QStringList residueFieldsOf(const ResidueLabel& residue)
{
    // residueAt takes the fields back by position, in this same order.
    return {residue.unit, residue.chain, residue.number, residue.name};
}

QStringList occupancyFields(double occupancy, double firstPs, double lastPs)
{
    // Fixed notation for the occupancy: one frame in three gives 0.333333.
    return {QString::number(occupancy, 'f', occupancyDecimals), seriesNumber(firstPs), seriesNumber(lastPs)};
}

QByteArray headerLine(const QStringList& columns)
{
    // The leading "#" makes readTable skip this line, so the column names are not compared on
    // reading.
    return ("# " + columns.join('\t') + '\n').toUtf8();
}

QByteArray tableLine(const QStringList& fields)
{
    return (fields.join('\t') + '\n').toUtf8();
}

ResidueLabel residueAt(const QStringList& fields, int first)
{
    // Indexing relies on readTable having checked the field count before it calls takeRow.
    return ResidueLabel{fields[first], fields[first + 1], fields[first + 2], fields[first + 3]};
}

// The three numbers that end a row; false when one is not a number.
bool readOccupancy(const QStringList& fields, int first, double& occupancy, double& firstPs, double& lastPs)
{
    bool occupancyOk = false;
    bool firstOk = false;
    bool lastOk = false;
    occupancy = fields[first].toDouble(&occupancyOk);
    firstPs = fields[first + 1].toDouble(&firstOk);
    lastPs = fields[first + 2].toDouble(&lastOk);
    return occupancyOk && firstOk && lastOk;
}

// Calls takeRow with the fields of every data line; false when the file cannot be read, a line has
// another number of fields or takeRow refuses it.
template <typename TakeRow>
bool readTable(const QString& path, int fieldCount, QString* error, TakeRow&& takeRow)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        setError(error, "Cannot read interface residue table: " + path);
        return false;
    }
    while (!file.atEnd())
    {
        QString line = QString::fromUtf8(file.readLine());
        // Only the newline goes: trimming the line itself would also remove the tabs beside an
        // empty first or last field and so change the field count.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = line.split('\t');
        // The count is tested first because takeRow indexes the fields unchecked. One refused line
        // ends the whole reading.
        if (fields.size() != fieldCount || !takeRow(fields))
        {
            setError(error, "Unexpected line in interface residue table " + path + ": " + line);
            return false;
        }
    }
    // A file with a header and no rows is a valid, empty table.
    return true;
}

} // namespace

QStringList ResidueOccupancyFiles::contactOccupancyColumns()
{
    return {"unit_a", "chain_a", "residue_number_a", "residue_name_a", "unit_b",         "chain_b",
            "residue_number_b", "residue_name_b", "occupancy", "first_contact_ps", "last_contact_ps"};
}

QStringList ResidueOccupancyFiles::interfaceResidueColumns()
{
    return {"unit", "chain", "residue_number", "residue_name", "occupancy", "first_contact_ps", "last_contact_ps"};
}

QStringList ResidueOccupancyFiles::hydrogenBondOccupancyColumns()
{
    return {"donor_unit",     "donor_chain",        "donor_residue_number",     "donor_residue_name",
            "acceptor_unit",  "acceptor_chain",     "acceptor_residue_number",  "acceptor_residue_name",
            "occupancy",      "first_hbond_ps",     "last_hbond_ps"};
}

QStringList ResidueOccupancyFiles::saltBridgeOccupancyColumns()
{
    return {"unit_a", "chain_a", "residue_number_a", "residue_name_a", "unit_b",        "chain_b",
            "residue_number_b", "residue_name_b", "occupancy", "first_bridge_ps", "last_bridge_ps"};
}

QByteArray ResidueOccupancyFiles::pairTableText(const QStringList& columns,
                                                const std::vector<ResiduePairOccupancyRow>& rows)
{
    QByteArray text = headerLine(columns);
    for (const ResiduePairOccupancyRow& row : rows)
        text += tableLine(residueFieldsOf(row.first) + residueFieldsOf(row.second)
                          + occupancyFields(row.occupancy, row.firstPs, row.lastPs));
    return text;
}

QByteArray ResidueOccupancyFiles::residueTableText(const std::vector<ResidueOccupancyRow>& rows)
{
    QByteArray text = headerLine(interfaceResidueColumns());
    for (const ResidueOccupancyRow& row : rows)
        text += tableLine(residueFieldsOf(row.residue) + occupancyFields(row.occupancy, row.firstPs, row.lastPs));
    return text;
}

bool ResidueOccupancyFiles::readPairTable(const QString& path, std::vector<ResiduePairOccupancyRow>& rows,
                                          QString* error)
{
    std::vector<ResiduePairOccupancyRow> read;
    // 2 * 4 + 3 = 11 fields: the residues start at 0 and 4, the numbers at 8.
    const bool ok = readTable(path, 2 * residueFields + 3, error, [&read](const QStringList& fields) {
        ResiduePairOccupancyRow row{residueAt(fields, 0), residueAt(fields, residueFields)};
        // Stored before its numbers are parsed, so that they go straight into read.back(). If one
        // fails, readTable returns false and the whole local vector is dropped.
        read.push_back(row);
        return readOccupancy(fields, 2 * residueFields, read.back().occupancy, read.back().firstPs,
                             read.back().lastPs);
    });
    // The caller's rows are replaced only after every line was accepted; on failure they keep
    // their earlier content.
    if (ok)
        rows = std::move(read);
    return ok;
}

bool ResidueOccupancyFiles::readResidueTable(const QString& path, std::vector<ResidueOccupancyRow>& rows,
                                             QString* error)
{
    std::vector<ResidueOccupancyRow> read;
    // 4 + 3 = 7 fields: the residue starts at 0, the numbers at 4.
    const bool ok = readTable(path, residueFields + 3, error, [&read](const QStringList& fields) {
        read.push_back(ResidueOccupancyRow{residueAt(fields, 0)});
        return readOccupancy(fields, residueFields, read.back().occupancy, read.back().firstPs, read.back().lastPs);
    });
    if (ok)
        rows = std::move(read);
    return ok;
}

QString ResidueOccupancyFiles::residueText(const ResidueLabel& residue)
{
    const QString text = residue.name + ' ' + residue.number;
    // A chain of spaces counts as blank too: LYS 52A without a chain gives "LYS 52A".
    return residue.chain.trimmed().isEmpty() ? text : text + " (" + residue.chain + ')';
}
