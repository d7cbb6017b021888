/*
 * Checks loaded protein units before a GROMACS project is generated and collects the findings, in
 * English and Chinese, in a PreflightReport. The scan functions gather facts from a unit's atoms
 * or its residue map, and the report functions turn those facts into issues through
 * PreflightChecker::addIssue, which also keeps the severity counters. The check method runs the
 * findings of each unit, then the distances between units, then the chain identifier limit, and
 * adds the ready note only if the error counter is still zero. The order of these calls is the
 * order of the issues in the report. Some scan results point into the unit or its residue map, so
 * those must outlive them unchanged.
 */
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
// Both ends of the window are inclusive.
constexpr float disulfideMaximum = 2.3f;
// An intact peptide C-N bond is about 1.33 Å long, so this leaves a wide margin for poor geometry
// before a break is reported.
constexpr float peptideBondMaximum = 2.0f;
// combined_complex.pdb gives every simulated segment its own character of a 62-character
// chain alphabet.
constexpr int chainIdentifierCount = 62;
// A chain with more backbone breaks than this cannot be split automatically.
constexpr int maximumSplittableGaps = 20;
// Limits only the examples quoted in the message; the gap count itself goes on past it.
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

// Names in set order, joined with ", " in English and with the enumeration comma in Chinese.
BilingualText joinedNames(const std::set<QString>& names)
{
    // The set has already sorted the names and removed duplicates, so the text does not depend on
    // the order of atoms in the input.
    const QStringList list(names.begin(), names.end());
    return {list.join(QStringLiteral(", ")), list.join(QStringLiteral("、"))};
}

// Records joined with "; " in English and with the full-width semicolon in Chinese.
BilingualText joinedRecords(const QStringList& english, const QStringList& chinese)
{
    return {english.join(QStringLiteral("; ")), chinese.join(QStringLiteral("；"))};
}

BilingualText prefixed(const BilingualText& prefix, const BilingualText& text)
{
    // Nothing is inserted between the parts, so each prefix must bring its own colon and, in
    // English, its trailing space.
    return {prefix.english + text.english, prefix.chinese + text.chinese};
}

// The Chinese text when it is wanted and exists, else the English one.
QString chosenText(const QString& english, const QString& chinese, bool useChinese)
{
    // Issues added through the single-language addIssue have empty Chinese texts; this fallback
    // shows them in English instead of blank.
    return useChinese && !chinese.isEmpty() ? chinese : english;
}

// ---- Single-protein scans ----

// The written atoms (waters are left out of the merged complex) with a coordinate that its PDB
// column cannot hold.
struct CoordinateScan
{
    int outsideCount = 0;               // atoms with at least one such coordinate
    // Points into the scanned unit's atoms, so it is valid only while that unit exists and its
    // atom list is not changed. It is null exactly when outsideCount is 0.
    const AtomRecord* first = nullptr;  // the first of them, in atom order
    int firstAxis = 0;                  // its first such coordinate: 0 x, 1 y, 2 z
};

// Returns the lowest axis whose value does not fit, or -1 when all three fit. An atom with several
// bad coordinates is thus counted once and described by the first of them.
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
        // Only the first offending atom is remembered, while the count below runs on to the end.
        if (!scan.first)
        {
            scan.first = &atom;
            scan.firstAxis = axis;
        }
        ++scan.outsideCount;
    }
    return scan;
}

// What the record types of a unit tell. One residue name can be in both sets, in which case it
// leads to two separate findings.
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
        // Records of neither type play no part in this scan.
        if (atom.recordType != QLatin1String("HETATM"))
            continue;
        if (!PdbModel::isWater(atom.residueName))
            scan.heteroResidues.insert(atom.residueName);
        // The element is tested as well as the residue name, so a metal atom inside a larger
        // hetero group is found too. What is stored is the residue name, so the finding names the
        // group and not the element.
        if (PdbModel::isMetalIon(atom.residueName) || PdbModel::isMetalIon(atom.element))
            scan.metalResidues.insert(atom.residueName);
    }
    return scan;
}

// Counts over the residue map. The counters overlap: a residue with nothing but CA raises both
// cAlphaOnly and missingBackbone.
struct ResidueScan
{
    std::set<QString> unrecognisedResidues;
    int missingBackbone = 0;    // standard residues lacking N, CA, C or O
    int cAlphaOnly = 0;         // standard residues whose only atom name is CA
    int missingHeavyAtoms = 0;  // standard residues lacking any expected heavy atom
};

// Collects names in one normalised spelling so that they can be compared with the expected sets.
// Repeated names, such as alternate locations of one atom, collapse into a single entry.
std::set<QString> normalizedAtomNames(const std::vector<AtomRecord>& atoms)
{
    std::set<QString> names;
    for (const AtomRecord& atom : atoms)
        names.insert(PdbModel::normalizeAtomName(atom.atomName));
    return names;
}

// An empty required set counts as contained, so a residue without expected atoms is not reported
// as incomplete.
bool containsAll(const std::set<QString>& names, const std::set<QString>& required)
{
    // std::includes needs both ranges sorted by the same order, which two sets of the same type
    // guarantee.
    return std::includes(names.begin(), names.end(), required.begin(), required.end());
}

// Applies three independent tests to one residue, so it may raise more than one counter. They ask
// which names are present, not how often or where the atoms lie.
void scanStandardResidue(const QString& residueName, const std::vector<AtomRecord>& atoms, ResidueScan& scan)
{
    static const std::set<QString> backbone = {"C", "CA", "N", "O"};
    const std::set<QString> names = normalizedAtomNames(atoms);
    if (!containsAll(names, backbone))
        ++scan.missingBackbone;
    // The size is that of the set of names, so a CA listed twice with alternate positions still
    // counts as a lone CA.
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
        // Metals and common cofactors are left out so that they are not called unknown residues;
        // where they are written as HETATM, scanAtoms lists them.
        if (PdbModel::isMetalIon(key.residueName) || PdbModel::isCommonCofactor(key.residueName))
            continue;
        // Completeness is judged only for standard residues. Anything else is recorded by name, so
        // many copies of one modified residue give one entry.
        if (PdbModel::isStandardResidue(key.residueName))
            scanStandardResidue(key.residueName, atoms, scan);
        else
            scan.unrecognisedResidues.insert(key.residueName);
    }
    return scan;
}

// Two cysteines whose SG atoms are within disulfide distance.
struct DisulfidePair
{
    int firstSeq = 0;
    int secondSeq = 0;
    float distance = 0.0f; // S-S, in angstrom
};

// Every pair of cysteine SG atoms within disulfide distance, in atom order.
std::vector<DisulfidePair> disulfidePairs(const PdbProtein& unit)
{
    // Pointers avoid copying atom records; they refer to the unit's own list, which stays
    // untouched during the scan.
    std::vector<const AtomRecord*> sulfurs;
    for (const AtomRecord& atom : unit.atoms)
    {
        // The residue name must be exactly CYS, while the atom name is compared in its normalised
        // form.
        if (atom.residueName == QLatin1String("CYS") && PdbModel::normalizeAtomName(atom.atomName) == QLatin1String("SG"))
            sulfurs.push_back(&atom);
    }
    std::vector<DisulfidePair> pairs;
    for (size_t i = 0; i < sulfurs.size(); ++i)
    {
        // Starting at i + 1 takes each pair once and keeps a sulfur from being paired with itself.
        for (size_t j = i + 1; j < sulfurs.size(); ++j)
        {
            const float distance = (sulfurs[i]->position - sulfurs[j]->position).length();
            // A distance of 2.05 Å passes. The lower bound drops sulfurs that nearly coincide,
            // such as two alternate positions of one atom. Pairs are judged separately, so one
            // sulfur can appear in several of them.
            if (distance >= disulfideMinimum && distance <= disulfideMaximum)
                pairs.push_back({sulfurs[i]->residueSeq, sulfurs[j]->residueSeq, distance});
        }
    }
    return pairs;
}

// "CYS<a>-CYS<b> (<d> Å)", and the same with full-width parentheses in Chinese.
BilingualText disulfideRecords(const std::vector<DisulfidePair>& pairs)
{
    QStringList english;
    QStringList chinese;
    for (const DisulfidePair& pair : pairs)
    {
        const QString bond = QStringLiteral("CYS%1-CYS%2").arg(pair.firstSeq).arg(pair.secondSeq);
        // The distance is given with two decimals in both languages, so the same pair reads alike
        // in either text.
        english << QStringLiteral("%1 (%2 Å)").arg(bond, twoDecimals(pair.distance));
        chinese << QStringLiteral("%1（%2 Å）").arg(bond, twoDecimals(pair.distance));
    }
    return joinedRecords(english, chinese);
}

// Looks an atom up by its normalised name. With alternate locations the one listed first wins;
// null means that the residue has no such atom.
const AtomRecord* firstAtomNamed(const std::vector<AtomRecord>& atoms, QLatin1String name)
{
    for (const AtomRecord& atom : atoms)
    {
        if (PdbModel::normalizeAtomName(atom.atomName) == name)
            return &atom;
    }
    return nullptr;
}

// A peptide bond longer than an intact one, from one residue's C to the next one's N.
struct BackboneGap
{
    QChar chain;
    QString fromResidue; // residue name and number, "ALA5"
    QString toResidue;
    float distance = 0.0f; // C-N, in angstrom
};

// The total and a capped sample of the gaps; count may exceed examples.size(), and decisions must
// rest on count.
struct BackboneGaps
{
    int count = 0;
    std::vector<BackboneGap> examples; // the first few
};

// Joins the name and number without a separator, and without the chain, which the gap text states
// separately.
QString residueLabel(const ResidueKey& key)
{
    return key.residueName + QString::number(key.residueSeq);
}

// "chain A: ALA5 -> GLY9, C-N = 7.12 Å" in English, "鏈 A：ALA5 -> GLY9，C-N = 7.12 Å" in Chinese,
// joined with semicolons.
BilingualText gapExamples(const BackboneGaps& gaps)
{
    QStringList english;
    QStringList chinese;
    for (const BackboneGap& gap : gaps.examples)
    {
        const QString distance = twoDecimals(gap.distance);
        // Passing all the strings in one arg call fills the placeholders in a single pass, so a
        // percent sign within a residue name is not taken for another placeholder.
        english << QStringLiteral("chain %1: %2 -> %3, C-N = %4 Å")
                       .arg(QString(gap.chain), gap.fromResidue, gap.toResidue, distance);
        chinese << QStringLiteral("鏈 %1：%2 -> %3，C-N = %4 Å")
                       .arg(QString(gap.chain), gap.fromResidue, gap.toResidue, distance);
    }
    return joinedRecords(english, chinese);
}

// Walks the standard residues chain by chain in key order (the map's own order) and measures
// the peptide bond from each residue's C to the next one's N. A pair missing either atom is
// not judged here; the residue scan already reports the missing backbone.
BackboneGaps findBackboneGaps(const ResidueMap& residues)
{
    BackboneGaps gaps;
    // Both pointers refer to entries of the map being walked; they stay valid because the map is
    // not modified here.
    const ResidueKey* previousKey = nullptr;
    const AtomRecord* previousC = nullptr;
    for (const auto& [key, atoms] : residues)
    {
        // A non-standard residue is passed over without clearing the previous one, so the next
        // standard residue of that chain is measured against the last standard residue before it.
        if (!PdbModel::isStandardResidue(key.residueName))
            continue;
        const AtomRecord* nitrogen = firstAtomNamed(atoms, QLatin1String("N"));
        // The chain test keeps the end of one chain from being joined to the start of the next, so
        // the first standard residue of a chain is only a starting point.
        if (previousKey && previousKey->chain == key.chain && previousC && nitrogen)
        {
            const float distance = (nitrogen->position - previousC->position).length();
            // Distance alone decides, not numbering: ALA5 followed by GLY9 at 7.12 Å is a gap, but
            // at 1.33 Å it is not, despite the jump in numbers.
            if (distance > peptideBondMaximum)
            {
                // Counted before the cap is tested, so gaps beyond the eighth still reach the
                // total.
                ++gaps.count;
                if (gaps.examples.size() < size_t(maximumGapExamples))
                    gaps.examples.push_back({key.chain, residueLabel(*previousKey), residueLabel(key), distance});
            }
        }
        previousKey = &key;
        // This may become null. The next pair is then left unjudged instead of being measured from
        // an older residue's C.
        previousC = firstAtomNamed(atoms, QLatin1String("C"));
    }
    return gaps;
}

// ---- Single-protein findings, in report order ----

void reportEmptyUnit(PreflightReport& report, const QString& source)
{
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, {"Input", "輸入"},
                               {"PDB has no atoms.", "PDB 沒有任何原子。"},
                               {"Use a valid full-atom PDB.", "請使用有效的全原子 PDB。"});
}

// A coordinate wider than its 8 columns shifts the rest of the line, and pdb2gmx then reads
// other numbers than the ones meant (or NaN).
void reportUnwritableCoordinates(PreflightReport& report, const QString& source, const PdbProtein& unit)
{
    const CoordinateScan scan = scanCoordinates(unit);
    if (scan.outsideCount == 0)
        return;
    // The pointer is set whenever the count is above zero, so the early return above must stay
    // before this line.
    const AtomRecord& atom = *scan.first;
    const QString axisNames[3] = {"x", "y", "z"};
    const QString count = QString::number(scan.outsideCount);
    const QString serial = QString::number(atom.serial);
    const QString residue = atom.residueName + QString::number(atom.residueSeq);
    const QString chain(atom.chainId);
    const QString axis = axisNames[scan.firstAxis];
    // Three decimals match the precision of the PDB columns, so the value is shown as it would
    // have to be written.
    const QString value = QString::number(double(atom.position[scan.firstAxis]), 'f', 3);
    // Both languages take the same argument list. The numbered placeholders let the Chinese
    // sentence name chain and residue before the atom, so a change in the order of the arguments
    // affects both.
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, {"Coordinate range", "座標範圍"},
        {QStringLiteral("%1 atom(s) have a coordinate outside -999.999 to 9999.999 Å, the range of the fixed-width "
                        "coordinate columns of combined_complex.pdb. First: atom %2 (serial %3) of %4, chain %5: "
                        "%6 = %7 Å.")
             .arg(count, atom.atomName, serial, residue, chain, axis, value),
         QStringLiteral("%1 個原子的座標超出 -999.999 至 9999.999 Å，即 combined_complex.pdb 固定寬度座標欄位"
                        "可容納的範圍。第一個為鏈 %5 中 %4 的原子 %2（序號 %3）：%6 = %7 Å。")
             .arg(count, atom.atomName, serial, residue, chain, axis, value)},
        {"Correct or re-centre the coordinates of the input structure so that every atom fits the PDB coordinate "
         "columns.",
         "請修正輸入結構的座標或將其重新置中，使每個原子都能寫入 PDB 座標欄位。"});
}

// One ATOM record is enough to pass; how complete the protein is gets judged from the residue map.
void reportMissingProteinAtoms(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.atomRecordCount > 0)
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, {"Protein atoms", "蛋白質原子"},
                               {"No ATOM records found. The file may contain only HETATM.",
                                "找不到 ATOM 紀錄。此檔案可能只含 HETATM。"},
                               {"Use a protein PDB with standard ATOM records.",
                                "請使用含標準 ATOM 紀錄的蛋白質 PDB。"});
}

void reportUnrecognisedResidues(PreflightReport& report, const QString& source, const ResidueScan& scan)
{
    if (scan.unrecognisedResidues.empty())
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, {"Residue naming", "殘基命名"},
        prefixed({"Unknown or modified residues detected: ", "偵測到未知或經修飾的殘基："},
                 joinedNames(scan.unrecognisedResidues)),
        {"Rename to force-field-compatible residues or provide topology/parameters.",
         "請改用力場相容的殘基名稱，或提供拓撲／參數。"});
}

void reportMissingBackbone(PreflightReport& report, const QString& source, const ResidueScan& scan)
{
    // This stays an error in exploratory mode too, unlike missing side chains, which that mode
    // lowers to a warning.
    if (scan.missingBackbone <= 0)
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, {"Full-atom structure", "全原子結構"},
        {QStringLiteral("%1 residues are missing backbone atoms N/CA/C/O.").arg(scan.missingBackbone),
         QStringLiteral("%1 個殘基缺少主鏈原子 N/CA/C/O。").arg(scan.missingBackbone)},
        {"Use PDBFixer/ChimeraX/MODELLER to repair missing atoms or residues.",
         "請使用 PDBFixer／ChimeraX／MODELLER 修補缺少的原子或殘基。"});
}

// More than half of all residues (hetero groups included) being a lone CA marks a trace model.
void reportCAlphaOnlyModel(PreflightReport& report, const QString& source, const ResidueScan& scan, int residueCount)
{
    // Half of the count is truncated: with 5 residues the limit is 2, so three lone-CA residues
    // trigger the finding and two do not.
    if (scan.cAlphaOnly <= 0 || scan.cAlphaOnly <= int(residueCount * 0.5))
        return;
    PreflightChecker::addIssue(report, IssueSeverity::Error, source, {"Full-atom structure", "全原子結構"},
                               {"This structure appears to be CA-only or heavily coarse-grained.",
                                "此結構似乎只有 CA 原子，或經過高度粗粒化。"},
                               {"GROMACS pdb2gmx needs a full-atom structure.", "GROMACS pdb2gmx 需要全原子結構。"});
}

// The mode changes the severity, the heading and the advice, not the test or the message. In
// research mode the finding is an error and blocks generation; in exploratory mode it is a warning
// and does not.
void reportMissingSideChains(PreflightReport& report, const QString& source, const ResidueScan& scan,
                             bool exploratoryTerSplit)
{
    if (scan.missingHeavyAtoms <= 0)
        return;
    const BilingualText message = {
        QStringLiteral("%1 residues appear to miss side-chain heavy atoms.").arg(scan.missingHeavyAtoms),
        QStringLiteral("%1 個殘基似乎缺少側鏈重原子。").arg(scan.missingHeavyAtoms)};
    if (exploratoryTerSplit)
        PreflightChecker::addIssue(report, IssueSeverity::Warning, source,
                                   {"EXPLORATORY ONLY: missing side chains", "僅限探索性：缺少側鏈"}, message,
                                   {"Exploratory testing is allowed, but this model is not suitable for intact-protein "
                                    "PPI reporting.",
                                    "可進行探索性測試，但此模型不適合用於完整蛋白質的蛋白質交互作用報告。"});
    else
        PreflightChecker::addIssue(report, IssueSeverity::Error, source,
                                   {"Missing side chains / research mode blocked", "缺少側鏈／研究模式受阻"}, message,
                                   {"Research-grade intact-protein mode requires side-chain repair before MD.",
                                    "研究等級完整蛋白質模式要求在分子動力學模擬前修補側鏈。"});
}

// Issues one warning for the whole unit, listing the pairs found. Being a warning, it does not
// hold back the ready note.
void reportDisulfides(PreflightReport& report, const QString& source, const PdbProtein& unit)
{
    const std::vector<DisulfidePair> pairs = disulfidePairs(unit);
    if (pairs.empty())
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Warning, source, {"Disulfide topology review", "雙硫鍵拓撲檢查"},
        prefixed({"Plausible disulfide bond(s) detected: ", "偵測到可能的雙硫鍵："}, disulfideRecords(pairs)),
        {"Confirm that pdb2gmx created the intended disulfide bonds in the generated topology before research use.",
         "用於研究前，請確認 pdb2gmx 已在產生的拓撲中建立預期的雙硫鍵。"});
}

// Looks at no coordinates and is added for each unit that has atoms, so even a unit without other
// problems carries one warning.
void reportProtonationReview(PreflightReport& report, const QString& source)
{
    PreflightChecker::addIssue(
        report, IssueSeverity::Warning, source, {"Protonation / termini review required", "需檢查質子化／末端狀態"},
        {"Biologically appropriate histidine and terminal protonation states cannot be inferred from coordinates "
         "alone.",
         "僅憑座標無法推斷符合生物情境的組胺酸與末端質子化狀態。"},
        {"Verify protonation and termini choices against the biological context and the generated topology before "
         "research use.",
         "用於研究前，請依生物情境與產生的拓撲核對質子化與末端的設定。"});
}

// Reports the gaps as one issue. The chosen mode matters only up to the limit for automatic
// splitting; above it the finding is an error in both modes.
void reportBackboneDiscontinuities(PreflightReport& report, const QString& source, const BackboneGaps& gaps,
                                   bool exploratoryTerSplit)
{
    if (gaps.count == 0)
        return;
    const QString count = QString::number(gaps.count);
    const BilingualText examples = gapExamples(gaps);
    const QString chineseMessage = QStringLiteral("偵測到 %1 處胜肽主鏈不連續。例如：%2").arg(count, examples.chinese);
    // Tested before the mode: 21 gaps are an error even in exploratory mode, while 20 are a
    // warning there and an error in research mode.
    if (gaps.count > maximumSplittableGaps)
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source, {"Extensive backbone fragmentation", "主鏈嚴重斷裂"},
            {QStringLiteral("%1 peptide backbone discontinuities were detected. Examples: %2")
                 .arg(count, examples.english),
             chineseMessage},
            {"The structure is too fragmented for automatic handling. Repair or reconstruct missing regions before MD.",
             "結構斷裂過多，無法自動處理。請在分子動力學模擬前修補或重建缺少的區段。"});
    else if (exploratoryTerSplit)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, source,
            {"EXPLORATORY ONLY: backbone gap / TER auto-split", "僅限探索性：主鏈缺口／TER 自動分割"},
            {QStringLiteral("%1 peptide backbone discontinuity/discontinuities detected. Examples: %2")
                 .arg(count, examples.english),
             chineseMessage},
            {"Exploratory run allowed. TER will create separate simulated chemical segments; this output must not be "
             "reported as an intact-protein PPI simulation.",
             "允許探索性執行。TER 會建立各自獨立的模擬化學片段；此結果不得報告為完整蛋白質的蛋白質交互作用模擬。"});
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source,
            {"Internal backbone gap / intact-protein MD blocked", "內部主鏈缺口／完整蛋白質模擬受阻"},
            {QStringLiteral("%1 peptide backbone discontinuity/discontinuities were detected. Examples: %2")
                 .arg(count, examples.english),
             chineseMessage},
            {"Research-grade intact-protein PPI mode does not split internal chains. Reconstruct or repair the missing "
             "region before MD. Exploratory auto-split mode may be used only for technical testing away from the "
             "altered region.",
             "研究等級完整蛋白質交互作用模式不會分割內部的鏈。請在分子動力學模擬前重建或修補缺少的區段。"
             "探索性自動分割模式僅可用於遠離變動區域的技術測試。"});
}

// Lists non-water hetero groups as one error, in both modes. A metal written as HETATM normally
// appears here and again in the metal finding, which gives its own advice.
void reportHeteroResidues(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.heteroResidues.empty())
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, {"Unsupported HETATM / topology", "不支援的 HETATM／拓撲"},
        prefixed({"Non-water HETATM residues detected: ", "偵測到非水分子的 HETATM 殘基："},
                 joinedNames(scan.heteroResidues)),
        {"v1.0.0 blocks ligands, cofactors and input ions/metals because no validated external topology workflow is "
         "implemented. Remove them or use an expert GROMACS workflow with validated topology files.",
         "v1.0.0 尚未實作經驗證的外部拓撲流程，因此會阻擋配體、輔因子及輸入的離子／金屬。請移除它們，"
         "或改用具備經驗證拓撲檔的專家級 GROMACS 流程。"});
}

void reportMetalIons(PreflightReport& report, const QString& source, const AtomScan& scan)
{
    if (scan.metalResidues.empty())
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, source, {"Unsupported metal coordination", "不支援的金屬配位"},
        prefixed({"Metal ions detected: ", "偵測到金屬離子："}, joinedNames(scan.metalResidues)),
        {"v1.0.0 does not model metal coordination. Provide a validated topology/coordination protocol outside this "
         "GUI before simulation.",
         "v1.0.0 不模擬金屬配位。模擬前請在本介面之外準備經驗證的拓撲／配位流程。"});
}

// Added even after errors, so that the atom and residue counts of a non-empty unit can be read
// from the report in any case.
void reportLoaded(PreflightReport& report, const QString& source, int atomCount, int residueCount)
{
    PreflightChecker::addIssue(report, IssueSeverity::Info, source, {"Loaded", "已載入"},
                               {QStringLiteral("%1 atoms, %2 residues loaded.").arg(atomCount).arg(residueCount),
                                QStringLiteral("已載入 %1 個原子、%2 個殘基。").arg(atomCount).arg(residueCount)},
                               {"Proceed if errors are resolved.", "錯誤解決後即可繼續。"});
}

// The single-protein findings, in report order. Returns the unit's number of backbone gaps:
// in exploratory mode each begins another simulated segment.
int reportUnitFindings(const PdbProtein& unit, PreflightReport& report, bool exploratoryTerSplit)
{
    const QString& source = unit.name;
    // Without atoms the remaining checks would only repeat the same problem, so this error is the
    // unit's sole finding, and zero gaps are returned.
    if (!unit.loaded || unit.atoms.empty())
    {
        reportEmptyUnit(report, source);
        return 0;
    }
    reportUnwritableCoordinates(report, source, unit);
    // Scanned once and used twice: here for the missing ATOM records, and near the end for hetero
    // groups and metals.
    const AtomScan atomScan = scanAtoms(unit);
    reportMissingProteinAtoms(report, source, atomScan);

    // Built once: the residue scan and the backbone walk share it, and its size is the
    // residue count.
    const ResidueMap residues = unit.residues();
    // Counts all entries of the map, not only standard residues; the CA-only test takes half of
    // this number.
    const int residueCount = int(residues.size());
    const ResidueScan residueScan = scanResidues(residues);
    reportUnrecognisedResidues(report, source, residueScan);
    reportMissingBackbone(report, source, residueScan);
    reportCAlphaOnlyModel(report, source, residueScan, residueCount);
    reportMissingSideChains(report, source, residueScan, exploratoryTerSplit);
    reportDisulfides(report, source, unit);
    reportProtonationReview(report, source);
    // The gaps point to nothing in the map: their labels are copies, unlike the pointers used
    // during the walk.
    const BackboneGaps gaps = findBackboneGaps(residues);
    reportBackboneDiscontinuities(report, source, gaps, exploratoryTerSplit);
    reportHeteroResidues(report, source, atomScan);
    reportMetalIons(report, source, atomScan);
    reportLoaded(report, source, unit.atomCount(), residueCount);
    // Returned in either mode; the caller decides whether gaps make further segments.
    return gaps.count;
}

// ---- Pair distance ----

// Sampled atom coordinates of one unit, one array per axis so that the distance loop below
// vectorises.
struct SampledCoordinates
{
    // The three arrays have equal lengths, and one index means the same atom in all of them.
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> z;
};

// The non-water atoms at indices 0, s, 2s, ... with s = max(1, n / 2000); a water on a sampled
// index is skipped, not replaced by its neighbour.
SampledCoordinates sampledCoordinates(const PdbProtein& unit)
{
    // Integer division: 1500 atoms give stride 1, 3999 also give 1 and are all visited, and 5000
    // give 2, so 2500 are visited. A sample therefore stays below 4000 atoms, and a pair of units
    // below 16 million distances.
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
    // Infinity makes the first finite distance replace the starting value for each atom.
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
            // Squares keep the same order as distances, so the root is left to the caller, who
            // takes it once for the final minimum.
            const float squared = dx * dx + dy * dy + dz * dz;
            nearest[j] = squared < nearest[j] ? squared : nearest[j];
        }
    }
    // With an empty second sample this would dereference the end iterator, so callers must rule
    // that out first, as checkProteinPairs does.
    return *std::min_element(nearest.begin(), nearest.end());
}

// Sorts the distance into one of four classes: below 1.2 a clash, from 1.2 to below 5 a contact,
// from 5 to 25 inclusive near, above 25 far. Only a clash is an error. The value comes from
// thinned samples, so the true closest approach can be shorter than the one shown, never longer.
void reportPairDistance(PreflightReport& report, const QString& source, double distance)
{
    const QString shown = twoDecimals(distance);
    const BilingualText category = {"Initial pose", "初始姿態"};
    if (distance < clashDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Error, source, category,
            {QStringLiteral("Severe inter-protein atom clash detected. Minimum sampled distance: %1 Å.").arg(shown),
             QStringLiteral("偵測到嚴重的蛋白質間原子碰撞。取樣最小距離：%1 Å。").arg(shown)},
            {"Move proteins apart or use a better docked complex pose.",
             "請將蛋白質彼此移開，或改用更好的對接複合物姿態。"});
    else if (distance < contactDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Info, source, category,
            {QStringLiteral("Proteins are in contact. Minimum sampled distance: %1 Å.").arg(shown),
             QStringLiteral("蛋白質彼此接觸。取樣最小距離：%1 Å。").arg(shown)},
            {"This is suitable for complex stability MD if the pose is biologically plausible.",
             "若此姿態在生物學上合理，適合進行複合物穩定性的分子動力學模擬。"});
    else if (distance > farDistance)
        PreflightChecker::addIssue(
            report, IssueSeverity::Warning, source, category,
            {QStringLiteral("Proteins are far apart. Minimum sampled distance: %1 Å.").arg(shown),
             QStringLiteral("蛋白質彼此相距甚遠。取樣最小距離：%1 Å。").arg(shown)},
            {"Direct all-atom MD may not show binding within practical time. Consider docking, restraints, or "
             "enhanced sampling.",
             "直接進行全原子分子動力學模擬，可能無法在實際可行的時間內觀察到結合。請考慮對接、限制條件或增強取樣。"});
    else
        PreflightChecker::addIssue(
            report, IssueSeverity::Info, source, category,
            {QStringLiteral("Proteins are separated but near. Minimum sampled distance: %1 Å.").arg(shown),
             QStringLiteral("蛋白質彼此分開但距離相近。取樣最小距離：%1 Å。").arg(shown)},
            {"Suitable for short encounter/stability tests, but not guaranteed to find native interface.",
             "適合短時間的相遇／穩定性測試，但不保證能找到天然界面。"});
}

// ---- Driver findings ----

void reportNoUnits(PreflightReport& report)
{
    // The source "Project" marks findings that belong to no single unit; sourceText compares with
    // this exact word to translate it.
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, "Project", {"Input", "輸入"}, {"No PDB file loaded.", "尚未載入 PDB 檔案。"},
        {"Load at least two full-atom protein units for a protein-protein interaction workflow.",
         "請載入至少兩個全原子蛋白質單元，以進行蛋白質－蛋白質交互作用流程。"});
}

// An error, so generation stays blocked, but check goes on to examine the one unit that is there.
void reportSingleUnit(PreflightReport& report)
{
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, "Project",
        {"Protein-protein analysis requires two units", "蛋白質－蛋白質分析需要兩個單元"},
        {"Only one protein unit is loaded.", "只載入了一個蛋白質單元。"},
        {"Load a second protein unit, or load a multichain complex PDB that contains at least two chains.",
         "請載入第二個蛋白質單元，或載入至少含兩條鏈的多鏈複合物 PDB。"});
}

// Past the alphabet the chain characters repeat, and the segment map then gives one character
// to two segments, which every later reader takes for one.
void reportChainIdentifierShortage(PreflightReport& report, int segmentCount)
{
    // Exactly 62 segments still pass; the 63rd would need an identifier already in use.
    if (segmentCount <= chainIdentifierCount)
        return;
    PreflightChecker::addIssue(
        report, IssueSeverity::Error, "Project", {"Chain identifiers", "鏈識別碼"},
        {QStringLiteral("%1 simulated segments need more than the 62 chain identifiers (A-Z, a-z, 0-9) of "
                        "combined_complex.pdb; identifiers would repeat and display_segment_map.tsv would map one "
                        "identifier to two segments.")
             .arg(segmentCount),
         QStringLiteral("%1 個模擬片段所需的鏈識別碼超過 combined_complex.pdb 的 62 個（A-Z、a-z、0-9）；"
                        "識別碼將會重複，且 display_segment_map.tsv 會把同一個識別碼對應到兩個片段。")
             .arg(segmentCount)},
        {"Simulate at most 62 segments: load fewer protein units, or repair the backbone gaps that split units into "
         "several segments in exploratory mode.",
         "最多模擬 62 個片段：請載入較少的蛋白質單元，或修補在探索性模式下把單元分成數個片段的主鏈缺口。"});
}

// Relies on its caller having finished the other checks with no error counted. Warnings may still
// be present, which is why the advice points to them.
void reportReady(PreflightReport& report)
{
    PreflightChecker::addIssue(
        report, IssueSeverity::Info, "Project", {"Ready", "就緒"},
        {"No blocking error detected. GROMACS project generation is allowed.",
         "未偵測到阻擋性錯誤，可以產生 GROMACS 專案。"},
        {"Review warnings before running production MD.", "執行正式分子動力學模擬前，請先檢視警告。"});
}

} // namespace

void PreflightChecker::addIssue(PreflightReport& report, IssueSeverity severity, const QString& source,
                                const QString& category, const QString& message, const QString& suggestion)
{
    // Leaves the Chinese texts empty and forwards to the bilingual overload, so storing and
    // counting happen in one place.
    addIssue(report, severity, source, BilingualText{category, {}}, BilingualText{message, {}},
             BilingualText{suggestion, {}});
}

void PreflightChecker::addIssue(PreflightReport& report, IssueSeverity severity, const QString& source,
                                const BilingualText& category, const BilingualText& message,
                                const BilingualText& suggestion)
{
    // The initialiser is positional: severity and source, then the English texts, then the Chinese
    // ones in the same order. It must match the member order of PreflightIssue, since swapped
    // strings would still compile.
    report.issues.push_back(PreflightIssue{severity, source, category.english, message.english, suggestion.english,
                                           category.chinese, message.chinese, suggestion.chinese});
    // Each stored issue raises exactly one counter. An issue appended to the list directly would
    // bypass this, and check would misjudge whether errors exist.
    switch (severity)
    {
    case IssueSeverity::Error:
        ++report.errorCount;
        break;
    case IssueSeverity::Warning:
        ++report.warningCount;
        break;
    // Any other severity counts as information, which agrees with the default label in
    // severityText.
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

QString PreflightChecker::severityText(IssueSeverity severity, bool chinese)
{
    // English is delegated to the one-argument overload so that the labels exist only once.
    if (!chinese)
        return severityText(severity);
    switch (severity)
    {
    case IssueSeverity::Warning:
        return QStringLiteral("警告");
    case IssueSeverity::Error:
        return QStringLiteral("錯誤");
    default:
        return QStringLiteral("資訊");
    }
}

QString PreflightChecker::sourceText(const PreflightIssue& issue, bool chinese)
{
    // Only the project-wide source is translated; a unit's name is shown as it is in both
    // languages.
    return chinese && issue.source == QLatin1String("Project") ? QStringLiteral("專案") : issue.source;
}

QString PreflightChecker::categoryText(const PreflightIssue& issue, bool chinese)
{
    return chosenText(issue.category, issue.chineseCategory, chinese);
}

QString PreflightChecker::messageText(const PreflightIssue& issue, bool chinese)
{
    return chosenText(issue.message, issue.chineseMessage, chinese);
}

QString PreflightChecker::suggestionText(const PreflightIssue& issue, bool chinese)
{
    return chosenText(issue.suggestion, issue.chineseSuggestion, chinese);
}

// Appends the findings for one unit to the given report, whose existing issues and counters are
// kept. The gap count is dropped, and no ready note or chain identifier check is made; those
// belong to check.
void PreflightChecker::checkSingleProtein(const PdbProtein& unit, PreflightReport& report, bool exploratoryTerSplit)
{
    reportUnitFindings(unit, report, exploratoryTerSplit);
}

void PreflightChecker::checkProteinPairs(const std::vector<PdbProtein>& units, PreflightReport& report)
{
    // Fewer than two units form no pair, so the report is left unchanged.
    if (units.size() < 2)
        return;
    // Each unit is sampled once, not once per pair.
    std::vector<SampledCoordinates> samples;
    samples.reserve(units.size());
    for (const PdbProtein& unit : units)
        samples.push_back(sampledCoordinates(unit));

    for (size_t i = 0; i < units.size(); ++i)
    {
        // Visits each unordered pair once: three units give 0-1, 0-2 and 1-2.
        for (size_t j = i + 1; j < units.size(); ++j)
        {
            // A unit without atoms, or whose sampled positions hold only water, has nothing to
            // measure. Skipping the pair keeps the minimum search off an empty range and adds no
            // distance finding for it.
            if (samples[i].x.empty() || samples[j].x.empty())
                continue;
            // The minimum is found in single precision and widened before the root, so the class
            // limits are compared as doubles.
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
        // Leaves early because without units there is nothing to scan.
        return report;
    }
    // No return here: the findings for the single unit are still worth showing beside this error.
    if (units.size() == 1)
        reportSingleUnit(report);
    int segmentCount = 0;
    for (const PdbProtein& unit : units)
    {
        const int gapCount = reportUnitFindings(unit, report, exploratoryTerSplit);
        // In exploratory mode a unit with 3 gaps becomes 4 segments. Otherwise a unit counts as
        // one segment, whatever its gaps.
        segmentCount += 1 + (exploratoryTerSplit ? gapCount : 0);
    }
    checkProteinPairs(units, report);
    // Must follow the loop, because the total is complete only after the last unit.
    reportChainIdentifierShortage(report, segmentCount);
    // Has to come last: an error added afterwards would contradict the ready note.
    if (report.errorCount == 0)
        reportReady(report);
    return report;
}
