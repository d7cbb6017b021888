// combined_complex.pdb and display_segment_map.tsv: the loaded units merged into the one input
// structure pdb2gmx needs, each simulated segment under its own chain character, and the table
// that maps those characters back to the protein units.
#include "project/gromacsproject.h"

#include "model/pdbmodel.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <charconv>
#include <set>

namespace
{

const QLatin1String chainAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

// Longest C(i)-N(i+1) distance, in angstrom, still counted as a peptide bond.
constexpr float maximumPeptideBondLength = 2.0f;

// Characters of an atom line with its line feed, for reserving the merged text up front.
constexpr qsizetype atomLineLength = 79;

QChar chainCharacter(int segment)
{
    return chainAlphabet.at(segment % chainAlphabet.size());
}

QString residueKeyText(QChar chain, int residueSeq, const QString& insertionCode, const QString& residueName)
{
    return QString(chain) + QLatin1Char(':') + QString::number(residueSeq) + insertionCode + QLatin1Char(':') + residueName;
}

QString residueKeyText(const ResidueKey& key)
{
    return residueKeyText(key.chain, key.residueSeq, key.insertionCode, key.residueName);
}

QString residueKeyText(const AtomRecord& atom)
{
    return residueKeyText(atom.chainId, atom.residueSeq, atom.insertionCode, atom.residueName);
}

bool inSameResidue(const AtomRecord& a, const AtomRecord& b)
{
    return a.chainId == b.chainId && a.residueSeq == b.residueSeq && a.insertionCode == b.insertionCode
           && a.residueName == b.residueName;
}

const AtomRecord* firstAtomNamed(const std::vector<AtomRecord>& atoms, QLatin1String name)
{
    for (const AtomRecord& atom : atoms)
    {
        if (PdbModel::normalizeAtomName(atom.atomName) == name)
            return &atom;
    }
    return nullptr;
}

// A backbone gap lies between two residues when the C of the first and the N of the second
// both exist and are farther apart than a peptide bond.
bool hasBackboneGap(const std::vector<AtomRecord>& previous, const std::vector<AtomRecord>& current)
{
    const AtomRecord* carbon = firstAtomNamed(previous, QLatin1String("C"));
    const AtomRecord* nitrogen = firstAtomNamed(current, QLatin1String("N"));
    return carbon && nitrogen && carbon->position.distanceToPoint(nitrogen->position) > maximumPeptideBondLength;
}

// Key texts of the residues that begin a new segment of the unit: in exploratory mode every
// standard residue whose predecessor among the standard residues of its chain ends at a backbone
// gap; empty otherwise. Ligands and modified residues are passed over, not compared.
std::set<QString> ppiGmxSplitBeforeResidues(const PdbProtein& unit, bool exploratory)
{
    std::set<QString> splitSet;
    if (!exploratory)
        return splitSet;
    const ResidueMap residues = unit.residues();
    ResidueMap::const_iterator previous = residues.end();
    for (auto current = residues.begin(); current != residues.end(); ++current)
    {
        if (!PdbModel::isStandardResidue(current->first.residueName))
            continue;
        if (previous != residues.end() && previous->first.chain == current->first.chain
            && hasBackboneGap(previous->second, current->second))
            splitSet.insert(residueKeyText(current->first));
        previous = current;
    }
    return splitSet;
}

int segmentCount(const std::set<QString>& splitSet)
{
    return int(splitSet.size()) + 1;
}

void appendPadding(QString& text, qsizetype count)
{
    if (count > 0)
        text.resize(text.size() + count, QLatin1Char(' '));
}

void appendLeftAligned(QString& text, QStringView field, qsizetype width)
{
    text += field;
    appendPadding(text, width - field.size());
}

void appendRightAligned(QString& text, const QString& field, qsizetype width)
{
    appendPadding(text, width - field.size());
    text += field;
}

void appendInteger(QString& text, int value, qsizetype width)
{
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    appendPadding(text, width - (end - digits));
    text += QLatin1String(digits, end);
}

// QString::number rounds exact binary ties away from zero; std::to_chars and printf would not.
void appendFixed(QString& text, double value, int decimals, qsizetype width)
{
    appendRightAligned(text, QString::number(value, 'f', decimals), width);
}

QString elementSymbol(const AtomRecord& atom)
{
    if (!atom.element.isEmpty())
        return atom.element;
    const QString name = atom.atomName.trimmed();
    return name.isEmpty() ? QStringLiteral("C") : QString(name.at(0).toUpper());
}

void appendAtomLine(QString& text, const AtomRecord& atom, int serial, QChar chain)
{
    text += atom.recordType == QLatin1String("HETATM") ? QLatin1String("HETATM") : QLatin1String("ATOM  ");
    appendInteger(text, serial, 5);
    text += QLatin1Char(' ');
    appendLeftAligned(text, atom.atomName, 4);
    text += QLatin1Char(' ');
    appendLeftAligned(text, QStringView(atom.residueName).left(3), 3);
    text += QLatin1Char(' ');
    text += chain;
    appendInteger(text, atom.residueSeq, 4);
    // pdb2gmx tells residue 48A from 48 only by this column; without it both merge into one
    // residue whose second copy of every atom is deleted as a duplicate.
    appendLeftAligned(text, atom.insertionCode, 1);
    appendPadding(text, 3);
    appendFixed(text, atom.position.x(), 3, 8);
    appendFixed(text, atom.position.y(), 3, 8);
    appendFixed(text, atom.position.z(), 3, 8);
    appendFixed(text, atom.occupancy, 2, 6);
    appendFixed(text, atom.tempFactor, 2, 6);
    appendPadding(text, 10);
    appendRightAligned(text, elementSymbol(atom), 2);
    text += QLatin1Char('\n');
}

void appendHeader(QString& text, bool exploratory)
{
    text += QLatin1String("REMARK Quor MD merged full-atom complex\n");
    text += QLatin1String("REMARK Generated ")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('\n');
    text += QLatin1String("REMARK v1.0.0 assigns deterministic chemical-chain IDs and writes display_segment_map.tsv.\n");
    text += exploratory
                ? QLatin1String("REMARK EXPLORATORY MODE: automatic TER splitting can create separate simulated segments.\n")
                : QLatin1String("REMARK INTACT-PROTEIN MODE: internal backbone gaps are not automatically split.\n");
}

void appendAutoTer(QString& text, int segmentIndex, int unitSegments, int unitNumber, const PdbProtein& unit,
                   const AtomRecord& atom)
{
    text += QLatin1String("TER\nREMARK Auto TER begins segment ") + QString::number(segmentIndex) + QLatin1Char('/')
            + QString::number(unitSegments) + QLatin1String(" of protein unit ") + QString::number(unitNumber)
            + QLatin1String(" (") + unit.name + QLatin1String(") before ") + atom.residueName
            + QString::number(atom.residueSeq) + atom.insertionCode + QLatin1Char('\n');
}

// Writes one unit's atoms, waters left out, under the chain characters of its segments; segment
// and serial run on over the whole complex.
void appendUnit(QString& text, const PdbProtein& unit, int unitNumber, bool exploratory, int& segment, int& serial)
{
    const std::set<QString> splitSet = ppiGmxSplitBeforeResidues(unit, exploratory);
    const int unitSegments = segmentCount(splitSet);
    QChar chain = chainCharacter(segment++);
    text += QLatin1String("REMARK Protein unit ") + QString::number(unitNumber) + QLatin1String(": ") + unit.name
            + QLatin1String("; simulated segment count = ") + QString::number(unitSegments) + QLatin1Char('\n');

    int segmentIndex = 1;
    const AtomRecord* previous = nullptr;
    QString previousKey;
    for (const AtomRecord& atom : unit.atoms)
    {
        if (PdbModel::isWater(atom.residueName))
            continue;
        // Key texts are only needed where a TER can go: where the residue changes in a unit with splits.
        if (!splitSet.empty() && (!previous || !inSameResidue(*previous, atom)))
        {
            QString key = residueKeyText(atom);
            if (previous && key != previousKey && splitSet.count(key))
            {
                appendAutoTer(text, ++segmentIndex, unitSegments, unitNumber, unit, atom);
                chain = chainCharacter(segment++);
            }
            previousKey = std::move(key);
        }
        appendAtomLine(text, atom, serial++, chain);
        previous = &atom;
    }
    text += QLatin1String("TER\n");
}

qsizetype expectedPdbLength(const std::vector<PdbProtein>& units)
{
    qsizetype atoms = 0;
    for (const PdbProtein& unit : units)
        atoms += qsizetype(unit.atoms.size());
    return 512 + qsizetype(units.size()) * 128 + atoms * atomLineLength;
}

void appendSegmentRows(QString& text, const PdbProtein& unit, int unitNumber, bool exploratory, int& segment)
{
    const int unitSegments = segmentCount(ppiGmxSplitBeforeResidues(unit, exploratory));
    for (int index = 1; index <= unitSegments; ++index)
    {
        text += QString(chainCharacter(segment++)) + QLatin1Char('\t') + QString::number(unitNumber) + QLatin1Char('\t')
                + unit.name + QLatin1Char('\t') + QString::number(index) + QLatin1Char('\t')
                + QString::number(unitSegments) + QLatin1Char('\n');
    }
}

} // namespace

QString GromacsProject::mergedComplexPdbText(const std::vector<PdbProtein>& units, bool exploratoryTerSplit)
{
    QString text;
    text.reserve(expectedPdbLength(units));
    appendHeader(text, exploratoryTerSplit);
    int segment = 0;
    int serial = 1;
    for (size_t i = 0; i < units.size(); ++i)
        appendUnit(text, units[i], int(i) + 1, exploratoryTerSplit, segment, serial);
    text += QLatin1String("END\n");
    return text;
}

QString GromacsProject::displaySegmentMapText(const std::vector<PdbProtein>& units, bool exploratoryTerSplit)
{
    QString text = QStringLiteral("# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n");
    int segment = 0;
    for (size_t i = 0; i < units.size(); ++i)
        appendSegmentRows(text, units[i], int(i) + 1, exploratoryTerSplit, segment);
    return text;
}

std::vector<QStringList> GromacsProject::readSegmentMapRows(const QString& path)
{
    std::vector<QStringList> rows;
    QFile file(path);
    // A FIFO or device would block the reading forever: only a regular file is a map.
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            rows.push_back(line.split(QLatin1Char('\t'), Qt::KeepEmptyParts));
    }
    return rows;
}
