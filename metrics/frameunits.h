#pragma once

#include "model/atomrecord.h"
#include "model/pdbprotein.h"
#include "trajectory/trajectoryloader.h"

#include <QString>
#include <QVector3D>

#include <cstdint>
#include <vector>

// The two protein units the metrics measure, found by name in the frames of a trajectory as the
// reader hands them out, and read in place without rebuilding the frame.

bool isCAlpha(const AtomRecord& atom);

// Not a hydrogen: the element, else the first letter of the name, is anything but "H".
bool isHeavy(const AtomRecord& atom);

// Where one named unit sits in one layout of the trajectory, and which of its atoms are measured.
struct LayoutUnit
{
    // Null when the layout has no unit of that name. Valid while the layout is the current one:
    // the reader may release a layout once the next one appears.
    const PdbProtein* unit = nullptr;
    int firstSlot = 0;                // unit-order place of its first atom among the layout's atoms
    std::vector<int> caAtoms;         // indices of its C-alpha atoms, in atom order
    std::vector<int> heavyAtoms;      // indices of its non-hydrogen atoms, in atom order
};

// One unit of one frame, read in place from the frame without rebuilding it.
struct FrameUnit
{
    const LayoutUnit* layoutUnit = nullptr;
    // The x, y, z of the unit's atoms in thousandths of an angstrom; null for the frame its layout
    // was read from, whose positions are the layout's own.
    const std::int32_t* milliCoordinates = nullptr;

    bool found() const { return layoutUnit->unit != nullptr; }

    QVector3D position(int atom) const
    {
        if (!milliCoordinates)
            return layoutUnit->unit->atoms[size_t(atom)].position;
        return TrajectoryFrame::positionFromMilli(milliCoordinates + 3 * atom);
    }
};

// Finds one named unit in the frames of a trajectory as they are read, locating it once in each
// layout as the layout appears. A unit simulated as several segments is found by its label
// without the " [split into " note. Only the current layout is remembered, so that a trajectory
// whose layout keeps changing costs no more memory than one that keeps it.
class UnitLocator
{
public:
    explicit UnitLocator(const QString& name);

    // The unit in the frame; valid until a frame of another layout is looked at.
    FrameUnit in(const StreamedFrame& streamed);

private:
    QString name;
    int layout = -1; // the layout current describes
    LayoutUnit current;
};

std::vector<QVector3D> positionsOf(const FrameUnit& unit, const std::vector<int>& atoms);

// The unit's C-alpha positions; none when the frame lacks the unit.
std::vector<QVector3D> caPositions(const FrameUnit& unit);

// The unit's heavy-atom positions; none when the frame lacks the unit.
std::vector<QVector3D> heavyPositions(const FrameUnit& unit);
