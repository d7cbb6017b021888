/*
 * Finds a named protein unit in the layout of a frame and reads its C-alpha and heavy-atom
 * positions. UnitLocator::in searches the units only when the layout number changes and otherwise
 * reuses the indices it holds; the position functions then look those indices up in the frame.
 */
#include "metrics/frameunits.h"

#include "model/pdbmodel.h"

namespace
{

const QLatin1String splitUnitNote(" [split into ");

// The label of a unit that was simulated as several segments is its name before this note.
QString baseLabel(const QString& unitName)
{
    const qsizetype note = unitName.indexOf(splitUnitNote);
    return note < 0 ? unitName : unitName.left(note);
}

const PdbProtein* findProteinUnit(const std::vector<PdbProtein>& units, const QString& name)
{
    // The full name and the label without its note both match, and the first match in unit order
    // wins.
    for (const PdbProtein& unit : units)
    {
        if (unit.name == name || baseLabel(unit.name) == name)
            return &unit;
    }
    return nullptr;
}

LayoutUnit locateInLayout(const std::vector<PdbProtein>& units, const QString& name)
{
    LayoutUnit entry;
    entry.unit = findProteinUnit(units, name);
    if (!entry.unit)
        return entry;
    // The units' atoms follow one another in unit order: behind units of 100 and 50 atoms,
    // firstSlot is 150. The walk ends because entry.unit points into units.
    for (const PdbProtein* unit = units.data(); unit != entry.unit; ++unit)
        entry.firstSlot += unit->atomCount();
    for (int index = 0; index < entry.unit->atomCount(); ++index)
    {
        const AtomRecord& atom = entry.unit->atoms[size_t(index)];
        if (isCAlpha(atom))
            entry.caAtoms.push_back(index);
        if (isHeavy(atom))
            entry.heavyAtoms.push_back(index);
    }
    return entry;
}

} // namespace

bool isCAlpha(const AtomRecord& atom)
{
    return PdbModel::normalizeAtomName(atom.atomName) == QLatin1String("CA");
}

bool isHeavy(const AtomRecord& atom)
{
    QString element = atom.element.trimmed().toUpper();
    // A blank element falls back on the atom name, so " HB2" gives "H" and does not count as
    // heavy.
    if (element.isEmpty())
        element = atom.atomName.trimmed().left(1).toUpper();
    return element != QLatin1String("H");
}

UnitLocator::UnitLocator(const QString& name)
    : name(name)
{
}

FrameUnit UnitLocator::in(const StreamedFrame& streamed)
{
    const TrajectoryFrame& frame = streamed.frame;
    if (frame.layout != layout)
    {
        current = locateInLayout(streamed.layouts[size_t(frame.layout)], name);
        layout = frame.layout;
    }
    FrameUnit unit;
    // Set even when the unit is absent, because found() reads through it. It points into this
    // locator, which must outlive the result.
    unit.layoutUnit = &current;
    // Three values per atom: a firstSlot of 150 starts at value 450.
    if (unit.found() && !frame.milliCoordinates.empty())
        unit.milliCoordinates = frame.milliCoordinates.data() + 3 * size_t(current.firstSlot);
    return unit;
}

std::vector<QVector3D> positionsOf(const FrameUnit& unit, const std::vector<int>& atoms)
{
    std::vector<QVector3D> positions;
    positions.reserve(atoms.size());
    for (int atom : atoms)
        positions.push_back(unit.position(atom));
    return positions;
}

std::vector<QVector3D> caPositions(const FrameUnit& unit)
{
    return unit.found() ? positionsOf(unit, unit.layoutUnit->caAtoms) : std::vector<QVector3D>();
}

std::vector<QVector3D> heavyPositions(const FrameUnit& unit)
{
    return unit.found() ? positionsOf(unit, unit.layoutUnit->heavyAtoms) : std::vector<QVector3D>();
}
