#include "preflight/preflightchecker.h"

#include "model/pdbmodel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{

// Disulfide S-S window and the longest C-N distance of an intact peptide bond, in angstrom.
constexpr float disulfideMinimum = 1.8f;
constexpr float disulfideMaximum = 2.3f;
constexpr float peptideBondMaximum = 2.0f;
// combined_complex.pdb gives every simulated segment its own character of a 62-character
// chain alphabet.
constexpr int chainIdentifierCount = 62;
// A chain with more backbone breaks than this cannot be split automatically.
constexpr int maximumSplittableGaps = 20;
constexpr int maximumGapExamples = 8;
// Units are thinned to about this many atoms for the pair distance.
constexpr int pairSampleTarget = 2000;
// Pair distance classes, in angstrom: below the first a clash, below the second a contact,
// above the third too far apart to meet in practical simulation time.
constexpr double clashDistance = 1.2;
constexpr double contactDistance = 5.0;
constexpr double farDistance = 25.0;

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

QString joinedNames(const std::set<QString>& names)
{
    return QStringList(names.begin(), names.end()).join(QStringLiteral(", "));
}

// ---- Single-protein scans ----

// The written atoms (waters are left out of the merged complex) with a coordinate that its PDB
// column cannot hold.
struct CoordinateScan
{
    int outsideCount = 0;               // atoms with at least one such coordinate
    const AtomRecord* first = nullptr;  // the first of them, in atom order
    int firstAxis = 0;                  // its first such coordinate: 0 x, 1 y, 2 z
};

int unwritableAxis(const AtomRecord& atom)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!PdbModel::fitsCoordinateColumns(atom.position[axis]))
            return axis;
    }
    return -1;
}

CoordinateScan scanCoordinates(const PdbProtein& unit)
{
    CoordinateScan scan;
    for (const AtomRecord& atom : unit.atoms)
    {
        const int axis = unwritableAxis(atom);
        if (axis < 0 || PdbModel::isWater(atom.residueName))
            continue;
        if (!scan.first)
        {
            scan.first = &atom;
            scan.firstAxis = axis;
        }
        ++scan.outsideCount;
    }
    return scan;
}

struct AtomScan
{
    int atomRecordCount = 0;           // records of type exactly "ATOM"
    std::set<QString> heteroResidues;  // residue names of non-water HETATM records
    std::set<QString> metalResidues;   // residue names of HETATM records naming a metal ion
};

AtomScan scanAtoms(const PdbProtein& unit)
{
    AtomScan scan;
    for (const AtomRecord& atom : unit.atoms)
    {
        if (atom.recordType == QLatin1String("ATOM"))
            ++scan.atomRecordCount;
        if (atom.recordType != QLatin1String("HETATM"))
            continue;
        if (!PdbModel::isWater(atom.residueName))
            scan.heteroResidues.insert(atom.residueName);
        if (PdbModel::isMetalIon(atom.residueName) || PdbModel::isMetalIon(atom.element))
            scan.metalResidues.insert(atom.residueName);
    }
    return scan;
}

struct ResidueScan
{
    std::set<QString> unrecognisedResidues;
    int missingBackbone = 0;    // standard residues lacking N, CA, C or O
    int cAlphaOnly = 0;         // standard residues whose only atom name is CA
    int missingHeavyAtoms = 0;  // standard residues lacking any expected heavy atom
};

std::set<QString> normalizedAtomNames(const std::vector<AtomRecord>& atoms)
{
    std::set<QString> names;
    for (const AtomRecord& atom : atoms)
        names.insert(PdbModel::normalizeAtomName(atom.atomName));
    return names;
}

bool containsAll(const std::set<QString>& names, const std::set<QString>& required)
{
    return std::includes(names.begin(), names.end(), required.begin(), required.end());
}

void scanStandardResidue(const QString& residueName, const std::vector<AtomRecord>& atoms, ResidueScan& scan)
{
    static const std::set<QString> backbone = {"C", "CA", "N", "O"};
    const std::set<QString> names = normalizedAtomNames(atoms);
    if (!containsAll(names, backbone))
        ++scan.missingBackbone;
    if (names.size() == 1 && *names.begin() == QLatin1String("CA"))
        ++scan.cAlphaOnly;
    if (!containsAll(names, PdbModel::expectedHeavyAtoms(residueName)))
        ++scan.missingHeavyAtoms;
}

ResidueScan scanResidues(const ResidueMap& residues)
{
    ResidueScan scan;
    for (const auto& [key, atoms] : residues)
    {
        if (PdbModel::isMetalIon(key.residueName) || PdbModel::isCommonCofactor(key.residueName))
            continue;
        if (PdbModel::isStandardResidue(key.residueName))
            scanStandardResidue(key.residueName, atoms, scan);
        else
            scan.unrecognisedResidues.insert(key.residueName);
    }
    return scan;
}

// "CYS<a>-CYS<b> (<d> Å)" for every pair of cysteine SG atoms within disulfide distance.
QStringList disulfideRecords(const PdbProtein& unit)
{
    std::vector<const AtomRecord*> sulfurs;
    for (const AtomRecord& atom : unit.atoms)
    {
        if (atom.residueName == QLatin1String("CYS") && PdbModel::normalizeAtomName(atom.atomName) == QLatin1String("SG"))
            sulfurs.push_back(&atom);
    }
    QStringList records;
    for (size_t i = 0; i < sulfurs.size(); ++i)
    {
        for (size_t j = i + 1; j < sulfurs.size(); ++j)
        {
            const float distance = (sulfurs[i]->position - sulfurs[j]->position).length();
            if (distance >= disulfideMinimum && distance <= disulfideMaximum)
                records << QStringLiteral("CYS%1-CYS%2 (%3 Å)")
                               .arg(QString::number(sulfurs[i]->residueSeq), QString::number(sulfurs[j]->residueSeq),
                                    twoDecimals(distance));
        }
    }
    return records;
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

struct BackboneGaps
{
    int count = 0;
    QStringList examples; // the first few, "chain A: ALA5 -> GLY9, C-N = 7.12 Å"
};

// Walks the standard residues chain by chain in key order (the map's own order) and measures
// the peptide bond from each residue's C to the next one's N. A pair missing either atom is
// not judged here; the residue scan already reports the missing backbone.
BackboneGaps findBackboneGaps(const ResidueMap& residues)
{
    BackboneGaps gaps;
    const ResidueKey* previousKey = nullptr;
    const AtomRecord* previousC = nullptr;
    for (const auto& [key, atoms] : residues)
    {
        if (!PdbModel::isStandardResidue(key.residueName))
            continue;
        const AtomRecord* nitrogen = firstAtomNamed(atoms, QLatin1String("N"));
        if (previousKey && previousKey->chain == key.chain && previousC && nitrogen)
        {
            const float distance = (nitrogen->position - previousC->position).length();
            if (distance > peptideBondMaximum)
            {
                ++gaps.count;
                if (gaps.examples.size() < maximumGapExamples)
                    gaps.examples << QStringLiteral("chain %1: %2%3 -> %4%5, C-N = %6 Å")
                                         .arg(QString(key.chain), previousKey->residueName,
                                              QString::number(previousKey->residueSeq), key.residueName,
                                              QString::number(key.residueSeq), twoDecimals(distance));
            }
        }
        previousKey = &key;
        previousC = firstAtomNamed(atoms, QLatin1String("C"));
    }
    return gaps;
}

// ---- Single-protein findings, in report order ----

void reportEmptyUnit(PreflightReport& report, const QString& source)
{
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Input", "PDB has no atoms.",
                               "Use a valid full-atom PDB.");
}

// A coordinate wider than its 8 columns shifts the rest of the line, and pdb2gmx then reads
// other numbers than the ones meant (or NaN).
void reportUnwritableCoordinates(PreflightReport& report, const QString& source, const PdbProtein& unit)
{
    const CoordinateScan scan = scanCoordinates(unit);
    if (scan.outsideCount == 0)
        return;
    const AtomRecord& atom = *scan.first;
    const QString axisNames[3] = {"x", "y", "z"};
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, "Coordinate range",
        QStringLiteral("%1 atom(s) have a coordinate outside -999.999 to 9999.999 Å, the range of the fixed-width "
                       "coordinate columns of combined_complex.pdb. First: atom %2 (serial %3) of %4%5, chain %6: "
                       "%7 = %8 Å.")
            .arg(QString::number(scan.outsideCount), atom.atomName, QString::number(atom.serial), atom.residueName,
                 QString::number(atom.residueSeq), QString(atom.chainId), axisNames[scan.firstAxis],
                 QString::number(double(atom.position[scan.firstAxis]), 'f', 3)),
        "Correct or re-centre the coordinates of the input structure so that every atom fits the PDB coordinate "
        "columns.");
}

void reportMissingProteinAtoms(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.atomRecordCount > 0)
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Protein atoms",
                               "No ATOM records found. The file may contain only HETATM.",
                               "Use a protein PDB with standard ATOM records.");
}

void reportUnrecognisedResidues(PreflightReport& report, const QString& source, const ResidueScan& scan)
{
    if (scan.unrecognisedResidues.empty())
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Residue naming",
                               "Unknown or modified residues detected: " + joinedNames(scan.unrecognisedResidues),
                               "Rename to force-field-compatible residues or provide topology/parameters.");
}

void reportMissingBackbone(PreflightReport& report, const QString& source, const ResidueScan& scan)
{
    if (scan.missingBackbone <= 0)
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Full-atom structure",
                               QStringLiteral("%1 residues are missing backbone atoms N/CA/C/O.").arg(scan.missingBackbone),
                               "Use PDBFixer/ChimeraX/MODELLER to repair missing atoms or residues.");
}

// More than half of all residues (hetero groups included) being a lone CA marks a trace model.
void reportCAlphaOnlyModel(PreflightReport& report, const QString& source, const ResidueScan& scan, int residueCount)
{
    if (scan.cAlphaOnly <= 0 || scan.cAlphaOnly <= int(residueCount * 0.5))
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Full-atom structure",
                               "This structure appears to be CA-only or heavily coarse-grained.",
                               "GROMACS pdb2gmx needs a full-atom structure.");
}

void reportMissingSideChains(PreflightReport& report, const QString& source, const ResidueScan& scan,
                             bool exploratoryTerSplit)
{
    if (scan.missingHeavyAtoms <= 0)
        return;
    const QString message =
        QStringLiteral("%1 residues appear to miss side-chain heavy atoms.").arg(scan.missingHeavyAtoms);
    if (exploratoryTerSplit)
        PreflightChecker::addIssue(report, IssueSeverity::Warning, source, "EXPLORATORY ONLY: missing side chains",
                                   message,
                                   "Exploratory testing is allowed, but this model is not suitable for intact-protein "
                                   "PPI reporting.");
    else
        PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Missing side chains / research mode blocked",
                                   message, "Research-grade intact-protein mode requires side-chain repair before MD.");
}

void reportDisulfides(PreflightReport& report, const QString& source, const PdbProtein& unit)
{
    const QStringList records = disulfideRecords(unit);
    if (records.isEmpty())
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Warning, source, "Disulfide topology review",
                               "Plausible disulfide bond(s) detected: " + records.join(QStringLiteral("; ")),
                               "Confirm that pdb2gmx created the intended disulfide bonds in the generated topology "
                               "before research use.");
}

void reportProtonationReview(PreflightReport& report, const QString& source)
{
    PreflightChecker::addIssue(report, IssueSeverity::Warning, source, "Protonation / termini review required",
                               "Biologically appropriate histidine and terminal protonation states cannot be inferred "
                               "from coordinates alone.",
                               "Verify protonation and termini choices against the biological context and the "
                               "generated topology before research use.");
}

void reportBackboneDiscontinuities(PreflightReport& report, const QString& source, const BackboneGaps& gaps,
                                   bool exploratoryTerSplit)
{
    if (gaps.count == 0)
        return;
    const QString count = QString::number(gaps.count);
    const QString examples = gaps.examples.join(QStringLiteral("; "));
    if (gaps.count > maximumSplittableGaps)
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source, "Extensive backbone fragmentation",
            QStringLiteral("%1 peptide backbone discontinuities were detected. Examples: %2").arg(count, examples),
            "The structure is too fragmented for automatic handling. Repair or reconstruct missing regions before MD.");
    else if (exploratoryTerSplit)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, source, "EXPLORATORY ONLY: backbone gap / TER auto-split",
            QStringLiteral("%1 peptide backbone discontinuity/discontinuities detected. Examples: %2").arg(count, examples),
            "Exploratory run allowed. TER will create separate simulated chemical segments; this output must not be "
            "reported as an intact-protein PPI simulation.");
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source, "Internal backbone gap / intact-protein MD blocked",
            QStringLiteral("%1 peptide backbone discontinuity/discontinuities were detected. Examples: %2")
                .arg(count, examples),
            "Research-grade intact-protein PPI mode does not split internal chains. Reconstruct or repair the missing "
            "region before MD. Exploratory auto-split mode may be used only for technical testing away from the "
            "altered region.");
}

void reportHeteroResidues(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.heteroResidues.empty())
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Unsupported HETATM / topology",
                               "Non-water HETATM residues detected: " + joinedNames(scan.heteroResidues),
                               "v1.0.0 blocks ligands, cofactors and input ions/metals because no validated external "
                               "topology workflow is implemented. Remove them or use an expert GROMACS workflow with "
                               "validated topology files.");
}

void reportMetalIons(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.metalResidues.empty())
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, "Unsupported metal coordination",
                               "Metal ions detected: " + joinedNames(scan.metalResidues),
                               "v1.0.0 does not model metal coordination. Provide a validated topology/coordination "
                               "protocol outside this GUI before simulation.");
}

void reportLoaded(PreflightReport& report, const QString& source, int atomCount, int residueCount)
{
    PreflightChecker::addIssue(report, IssueSeverity::Info, source, "Loaded",
                               QStringLiteral("%1 atoms, %2 residues loaded.").arg(atomCount).arg(residueCount),
                               "Proceed if errors are resolved.");
}

// The single-protein findings, in report order. Returns the unit's number of backbone gaps:
// in exploratory mode each begins another simulated segment.
int reportUnitFindings(const PdbProtein& unit, PreflightReport& report, bool exploratoryTerSplit)
{
    const QString& source = unit.name;
    if (!unit.loaded || unit.atoms.empty())
    {
        reportEmptyUnit(report, source);
        return 0;
    }
    reportUnwritableCoordinates(report, source, unit);
    const AtomScan atomScan = scanAtoms(unit);
    reportMissingProteinAtoms(report, source, atomScan);

    // Built once: the residue scan and the backbone walk share it, and its size is the
    // residue count.
    const ResidueMap residues = unit.residues();
    const int residueCount = int(residues.size());
    const ResidueScan residueScan = scanResidues(residues);
    reportUnrecognisedResidues(report, source, residueScan);
    reportMissingBackbone(report, source, residueScan);
    reportCAlphaOnlyModel(report, source, residueScan, residueCount);
    reportMissingSideChains(report, source, residueScan, exploratoryTerSplit);
    reportDisulfides(report, source, unit);
    reportProtonationReview(report, source);
    const BackboneGaps gaps = findBackboneGaps(residues);
    reportBackboneDiscontinuities(report, source, gaps, exploratoryTerSplit);
    reportHeteroResidues(report, source, atomScan);
    reportMetalIons(report, source, atomScan);
    reportLoaded(report, source, unit.atomCount(), residueCount);
    return gaps.count;
}

// ---- Pair distance ----

// Sampled atom coordinates of one unit, one array per axis so that the distance loop below
// vectorises.
struct SampledCoordinates
{
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> z;
};

// The non-water atoms at indices 0, s, 2s, ... with s = max(1, n / 2000); a water on a sampled
// index is skipped, not replaced by its neighbour.
SampledCoordinates sampledCoordinates(const PdbProtein& unit)
{
    const size_t stride = std::max<size_t>(1, unit.atoms.size() / pairSampleTarget);
    SampledCoordinates sample;
    for (size_t index = 0; index < unit.atoms.size(); index += stride)
    {
        const AtomRecord& atom = unit.atoms[index];
        if (PdbModel::isWater(atom.residueName))
            continue;
        sample.x.push_back(atom.position.x());
        sample.y.push_back(atom.position.y());
        sample.z.push_back(atom.position.z());
    }
    return sample;
}

// Smallest squared distance (single precision) between two non-empty samples. Each atom of the
// second sample keeps its own nearest value: an element-wise minimum vectorises, a single
// running minimum does not.
float minimumSquaredDistance(const SampledCoordinates& first, const SampledCoordinates& second)
{
    const size_t count = second.x.size();
    std::vector<float> nearest(count, std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < first.x.size(); ++i)
    {
        const float ax = first.x[i];
        const float ay = first.y[i];
        const float az = first.z[i];
        for (size_t j = 0; j < count; ++j)
        {
            const float dx = ax - second.x[j];
            const float dy = ay - second.y[j];
            const float dz = az - second.z[j];
            const float squared = dx * dx + dy * dy + dz * dz;
            nearest[j] = squared < nearest[j] ? squared : nearest[j];
        }
    }
    return *std::min_element(nearest.begin(), nearest.end());
}

void reportPairDistance(PreflightReport& report, const QString& source, double distance)
{
    const QString shown = twoDecimals(distance);
    if (distance < clashDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source, "Initial pose",
            QStringLiteral("Severe inter-protein atom clash detected. Minimum sampled distance: %1 Å.").arg(shown),
            "Move proteins apart or use a better docked complex pose.");
    else if (distance < contactDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Info, source, "Initial pose",
            QStringLiteral("Proteins are in contact. Minimum sampled distance: %1 Å.").arg(shown),
            "This is suitable for complex stability MD if the pose is biologically plausible.");
    else if (distance > farDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, source, "Initial pose",
            QStringLiteral("Proteins are far apart. Minimum sampled distance: %1 Å.").arg(shown),
            "Direct all-atom MD may not show binding within practical time. Consider docking, restraints, or "
            "enhanced sampling.");
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Info, source, "Initial pose",
            QStringLiteral("Proteins are separated but near. Minimum sampled distance: %1 Å.").arg(shown),
            "Suitable for short encounter/stability tests, but not guaranteed to find native interface.");
}

// ---- Driver findings ----

void reportNoUnits(PreflightReport& report)
{
    PreflightChecker::addIssue(report, IssueSeverity::Error, "Project", "Input", "No PDB file loaded.",
                               "Load at least two full-atom protein units for a protein-protein interaction workflow.");
}

void reportSingleUnit(PreflightReport& report)
{
    PreflightChecker::addIssue(report, IssueSeverity::Error, "Project", "Protein-protein analysis requires two units",
                               "Only one protein unit is loaded.",
                               "Load a second protein unit, or load a multichain complex PDB that contains at least "
                               "two chains.");
}

// Past the alphabet the chain characters repeat, and the segment map then gives one character
// to two segments, which every later reader takes for one.
void reportChainIdentifierShortage(PreflightReport& report, int segmentCount)
{
    if (segmentCount <= chainIdentifierCount)
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, "Project", "Chain identifiers",
        QStringLiteral("%1 simulated segments need more than the 62 chain identifiers (A-Z, a-z, 0-9) of "
                       "combined_complex.pdb; identifiers would repeat and display_segment_map.tsv would map one "
                       "identifier to two segments.")
            .arg(segmentCount),
        "Simulate at most 62 segments: load fewer protein units, or repair the backbone gaps that split units into "
        "several segments in exploratory mode.");
}

void reportReady(PreflightReport& report)
{
    PreflightChecker::addIssue(report, IssueSeverity::Info, "Project", "Ready",
                               "No blocking error detected. GROMACS project generation is allowed.",
                               "Review warnings before running production MD.");
}

} // namespace

void PreflightChecker::addIssue(PreflightReport& report, IssueSeverity severity, const QString& source,
                                const QString& category, const QString& message, const QString& suggestion)
{
    report.issues.push_back(PreflightIssue{severity, source, category, message, suggestion});
    switch (severity)
    {
    case IssueSeverity::Error:
        ++report.errorCount;
        break;
    case IssueSeverity::Warning:
        ++report.warningCount;
        break;
    default:
        ++report.infoCount;
        break;
    }
}

QString PreflightChecker::severityText(IssueSeverity severity)
{
    switch (severity)
    {
    case IssueSeverity::Warning:
        return QStringLiteral("Warning");
    case IssueSeverity::Error:
        return QStringLiteral("Error");
    default:
        return QStringLiteral("Info");
    }
}

void PreflightChecker::checkSingleProtein(const PdbProtein& unit, PreflightReport& report, bool exploratoryTerSplit)
{
    reportUnitFindings(unit, report, exploratoryTerSplit);
}

void PreflightChecker::checkProteinPairs(const std::vector<PdbProtein>& units, PreflightReport& report)
{
    if (units.size() < 2)
        return;
    // Each unit is sampled once, not once per pair.
    std::vector<SampledCoordinates> samples;
    samples.reserve(units.size());
    for (const PdbProtein& unit : units)
        samples.push_back(sampledCoordinates(unit));

    for (size_t i = 0; i < units.size(); ++i)
    {
        for (size_t j = i + 1; j < units.size(); ++j)
        {
            if (samples[i].x.empty() || samples[j].x.empty())
                continue;
            const double distance = std::sqrt(double(minimumSquaredDistance(samples[i], samples[j])));
            reportPairDistance(report, units[i].name + QStringLiteral(" / ") + units[j].name, distance);
        }
    }
}

PreflightReport PreflightChecker::check(const std::vector<PdbProtein>& units, bool exploratoryTerSplit)
{
    PreflightReport report;
    if (units.empty())
    {
        reportNoUnits(report);
        return report;
    }
    if (units.size() == 1)
        reportSingleUnit(report);
    int segmentCount = 0;
    for (const PdbProtein& unit : units)
    {
        const int gapCount = reportUnitFindings(unit, report, exploratoryTerSplit);
        segmentCount += 1 + (exploratoryTerSplit ? gapCount : 0);
    }
    checkProteinPairs(units, report);
    reportChainIdentifierShortage(report, segmentCount);
    if (report.errorCount == 0)
        reportReady(report);
    return report;
}
