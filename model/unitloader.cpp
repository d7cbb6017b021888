#include "model/unitloader.h"

#include "model/pdbmodel.h"

#include <algorithm>
#include <map>

namespace
{

constexpr double minimumArrangementRadius = 5.0;

QChar chainGroupKey(QChar chainId)
{
    if (chainId.isNull() || chainId == QLatin1Char(' '))
        return QLatin1Char('A');
    return chainId;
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

bool UnitLoader::loadUnits(const QString& path, int firstColorIndex, std::vector<PdbProtein>& units, QString* error)
{
    PdbProtein fileUnit;
    if (!PdbModel::loadPdb(path, fileUnit, error))
        return false;
    for (PdbProtein& unit : splitByChain(fileUnit))
    {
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

void UnitLoader::arrangeInRow(std::vector<PdbProtein>& units, double gap)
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

    double totalWidth = gap * double(std::max<size_t>(units.size(), 1) - 1);
    for (double radius : radii)
        totalWidth += 2.0 * radius;

    double x = -totalWidth / 2.0;
    for (size_t index = 0; index < units.size(); ++index)
    {
        x += radii[index];
        units[index].translate(QVector3D(float(x), 0.0f, 0.0f));
        x += radii[index] + gap;
    }
}
