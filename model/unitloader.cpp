#include "model/unitloader.h"

#include "model/pdbmodel.h"

#include <algorithm>
#include <limits>
#include <map>

namespace
{

constexpr double minimumArrangementRadius = 5.0;
// Arranged coordinates stay this far inside what the PDB coordinate columns hold, so that
// rounding to three decimals never reaches the limits.
constexpr double layoutLowest = PdbModel::lowestWritableCoordinate + 0.999;
constexpr double layoutHighest = PdbModel::highestWritableCoordinate - 0.999;

QChar chainGroupKey(QChar chainId)
{
    if (chainId.isNull() || chainId == QLatin1Char(' '))
        return QLatin1Char('A');
    return chainId;
}

bool nameTaken(const QString& name, const std::vector<PdbProtein>& units)
{
    return std::any_of(units.begin(), units.end(), [&name](const PdbProtein& unit) { return unit.name == name; });
}

// name itself when no unit carries it, else name with the first free suffix "_2", "_3", ...
QString uniqueName(const QString& name, const std::vector<PdbProtein>& units)
{
    if (!nameTaken(name, units))
        return name;
    for (int suffix = 2;; ++suffix)
    {
        const QString candidate = name + QLatin1Char('_') + QString::number(suffix);
        if (!nameTaken(candidate, units))
            return candidate;
    }
}

// Moves every unit so that its ATOM-record centre lies at the origin; returns the radii of
// their bounding spheres, at least minimumArrangementRadius.
std::vector<double> centreUnits(std::vector<PdbProtein>& units)
{
    std::vector<double> radii;
    radii.reserve(units.size());
    for (PdbProtein& unit : units)
    {
        const QVector3D center = unit.center(true);
        const double radius = unit.radiusFromCenter(center, true);
        unit.translate(-center);
        radii.push_back(std::max(radius, minimumArrangementRadius));
    }
    return radii;
}

// Units first .. first + count - 1 side by side along x.
struct LayoutRow
{
    size_t first = 0;
    size_t count = 0;
    double width = 0.0;         // from the left edge of the first sphere to the right edge of the last
    double largestRadius = 0.0; // half the row's height
};

// The units dealt in order into rows of ceil(n / rowCount) units, the last row maybe shorter.
std::vector<LayoutRow> rowsOf(const std::vector<double>& radii, size_t rowCount, double gap)
{
    const size_t perRow = (radii.size() + rowCount - 1) / rowCount;
    std::vector<LayoutRow> rows;
    for (size_t first = 0; first < radii.size(); first += perRow)
    {
        LayoutRow row;
        row.first = first;
        row.count = std::min(perRow, radii.size() - first);
        for (size_t index = first; index < first + row.count; ++index)
        {
            row.width += 2.0 * radii[index];
            row.largestRadius = std::max(row.largestRadius, radii[index]);
        }
        row.width += gap * double(row.count - 1);
        rows.push_back(row);
    }
    return rows;
}

// Rows are stacked so that their tallest spheres are gap apart.
double layoutHeight(const std::vector<LayoutRow>& rows, double gap)
{
    double height = gap * double(std::max<size_t>(rows.size(), 1) - 1);
    for (const LayoutRow& row : rows)
        height += 2.0 * row.largestRadius;
    return height;
}

double layoutSide(const std::vector<LayoutRow>& rows, double gap)
{
    double side = layoutHeight(rows, gap);
    for (const LayoutRow& row : rows)
        side = std::max(side, row.width);
    return side;
}

// The fewest rows whose layout, centred on 0, stays above layoutLowest on both axes; when
// there are none, the rows of the most compact layout.
std::vector<LayoutRow> fittingRows(const std::vector<double>& radii, double gap)
{
    std::vector<LayoutRow> compact;
    double compactSide = std::numeric_limits<double>::infinity();
    for (size_t rowCount = 1; rowCount <= radii.size(); ++rowCount)
    {
        std::vector<LayoutRow> rows = rowsOf(radii, rowCount, gap);
        const double side = layoutSide(rows, gap);
        if (side / 2.0 <= -layoutLowest)
            return rows;
        if (side < compactSide)
        {
            compactSide = side;
            compact = std::move(rows);
        }
    }
    return compact;
}

// Row by row from the top (positive y) down, each row centred on x = 0 with its spheres
// exactly gap apart, the whole stack centred on y = 0.
void placeRows(std::vector<PdbProtein>& units, const std::vector<double>& radii, const std::vector<LayoutRow>& rows,
               double gap)
{
    double y = layoutHeight(rows, gap) / 2.0;
    for (const LayoutRow& row : rows)
    {
        y -= row.largestRadius;
        double x = -row.width / 2.0;
        for (size_t index = row.first; index < row.first + row.count; ++index)
        {
            x += radii[index];
            units[index].translate(QVector3D(float(x), float(y), 0.0f));
            x += radii[index] + gap;
        }
        y -= row.largestRadius + gap;
    }
}

// Moves the whole layout, along each axis whose written atoms (waters are not written) reach
// beyond layoutLowest or layoutHighest, back inside, when its extent along that axis allows.
void moveIntoWritableRange(std::vector<PdbProtein>& units)
{
    const float largest = std::numeric_limits<float>::max();
    QVector3D low(largest, largest, largest);
    QVector3D high(-largest, -largest, -largest);
    for (const PdbProtein& unit : units)
    {
        for (const AtomRecord& atom : unit.atoms)
        {
            if (PdbModel::isWater(atom.residueName))
                continue;
            for (int axis = 0; axis < 3; ++axis)
            {
                low[axis] = std::min(low[axis], atom.position[axis]);
                high[axis] = std::max(high[axis], atom.position[axis]);
            }
        }
    }
    QVector3D shift;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (low[axis] > high[axis] || double(high[axis]) - low[axis] > layoutHighest - layoutLowest)
            continue;
        if (low[axis] < layoutLowest)
            shift[axis] = float(layoutLowest - low[axis]);
        else if (high[axis] > layoutHighest)
            shift[axis] = float(layoutHighest - high[axis]);
    }
    if (shift.isNull())
        return;
    for (PdbProtein& unit : units)
        unit.translate(shift);
}

} // namespace

QColor UnitLoader::paletteColor(int index)
{
    static const QColor palette[12] = {
        QColor(70, 130, 255),  QColor(255, 120, 80),  QColor(80, 200, 130),  QColor(190, 120, 255),
        QColor(255, 200, 70),  QColor(70, 210, 220),  QColor(240, 90, 160),  QColor(180, 220, 90),
        QColor(120, 170, 255), QColor(255, 160, 120), QColor(120, 230, 170), QColor(210, 160, 255)};
    return palette[((index % 12) + 12) % 12];
}

std::vector<PdbProtein> UnitLoader::splitByChain(const PdbProtein& fileUnit)
{
    std::map<ushort, std::vector<AtomRecord>> groups;
    for (const AtomRecord& atom : fileUnit.atoms)
        groups[chainGroupKey(atom.chainId).unicode()].push_back(atom);
    if (groups.size() <= 1)
        return {fileUnit};

    std::vector<PdbProtein> units;
    units.reserve(groups.size());
    for (auto& [key, atoms] : groups)
    {
        PdbProtein unit;
        unit.filePath = fileUnit.filePath;
        unit.name = fileUnit.name + QStringLiteral("_chain_") + QChar(key);
        unit.atoms = std::move(atoms);
        unit.loaded = true;
        unit.updateBounds();
        units.push_back(std::move(unit));
    }
    return units;
}

bool UnitLoader::loadUnits(const QString& path, int firstColorIndex, std::vector<PdbProtein>& units, QString* error,
                           std::vector<UnitRename>* renames)
{
    PdbProtein fileUnit;
    if (!PdbModel::loadPdb(path, fileUnit, error))
        return false;
    for (PdbProtein& unit : splitByChain(fileUnit))
    {
        const QString name = uniqueName(unit.name, units);
        if (name != unit.name && renames)
            renames->push_back(UnitRename{unit.name, name});
        unit.name = name;
        unit.color = paletteColor(firstColorIndex++);
        units.push_back(std::move(unit));
    }
    return true;
}

bool UnitLoader::keepsOriginalPose(const QString& mode)
{
    return mode.startsWith(QLatin1String("Keep original coordinates"));
}

double UnitLoader::arrangementGap(const QString& mode)
{
    return mode.startsWith(QLatin1String("Near-contact")) ? 6.0 : 40.0;
}

void UnitLoader::arrangeInRows(std::vector<PdbProtein>& units, double gap)
{
    const std::vector<double> radii = centreUnits(units);
    placeRows(units, radii, fittingRows(radii, gap), gap);
    moveIntoWritableRange(units);
}
