#pragma once

#include <QVector3D>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// A set of points sorted into cubic cells, so that the points near a position can be found without
// testing every point. The cells lie in one flat array; when the points are spread so widely that
// the array would dwarf the point count, the cells grow instead. Cell indices are taken in double
// precision, so a point within a distance of a position is always within ringsFor(distance) cells
// of it along every axis. Any coordinate is safe: one beyond the single-precision range (or not a
// number) counts as the nearest end of that range, and every cell index is kept inside the array
// before it is used.
class NeighborGrid
{
public:
    // Sorts the points into cells of at least cellEdge angstrom (cellEdge > 0).
    NeighborGrid(const std::vector<QVector3D>& points, float cellEdge);

    // Cells on each side of a position's own cell that hold every point within distance (angstrom)
    // of it, counting the rounding of single-precision distances; at most maxRings.
    int ringsFor(double distance) const;

    // Calls visit(point) once for every point whose cell is at most rings cells away from the cell
    // of position along each axis.
    template <typename Visit>
    void forEachNear(const QVector3D& position, int rings, Visit&& visit) const
    {
        std::array<int, 3> low{};
        std::array<int, 3> high{};
        for (int axis = 0; axis < 3; ++axis)
        {
            const double cell = cellCoordinate(position[axis]) - origin[axis];
            const double first = std::max(cell - rings, 0.0);
            const double last = std::min(cell + rings, double(cellCounts[axis] - 1));
            if (!(first <= last))
                return;
            low[axis] = int(first);
            high[axis] = int(last);
        }
        for (int z = low[2]; z <= high[2]; ++z)
            for (int y = low[1]; y <= high[1]; ++y)
                visitRow(y, z, low[0], high[0], visit);
    }

    // Calls visit(point) once for every point within distance (angstrom) of position, and for some
    // points a little farther: those whose cells reach within that distance. Only the cells a ball
    // of that radius touches are looked at, so a position far from the points costs little.
    template <typename Visit>
    void forEachWithin(const QVector3D& position, double distance, Visit&& visit) const
    {
        // Everything in cell units from the array's first cell. The margin covers the rounding
        // of single-precision distances and of the cell coordinates themselves.
        std::array<double, 3> at{};
        double magnitude = 0.0;
        for (int axis = 0; axis < 3; ++axis)
        {
            const double scaled = scaledCoordinate(position[axis]);
            at[axis] = scaled - origin[axis];
            magnitude = std::max({magnitude, std::fabs(scaled), std::fabs(origin[axis]) + cellCounts[axis]});
        }
        const double reach = distance * (1.0 + distanceSlack) * inverseEdge + magnitude * cellRoundingSlack;
        if (!(reach >= 0.0))
            return;
        std::array<int, 3> low{};
        std::array<int, 3> high{};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (!cellRange(at[axis] - reach, at[axis] + reach, axis, low[axis], high[axis]))
                return;
        }
        const double reachSquared = reach * reach;
        for (int z = low[2]; z <= high[2]; ++z)
        {
            const double gapZ = gapToCell(at[2], z);
            for (int y = low[1]; y <= high[1]; ++y)
            {
                const double gapY = gapToCell(at[1], y);
                const double rest = reachSquared - gapZ * gapZ - gapY * gapY;
                if (rest < 0.0)
                    continue;
                const double halfWidth = std::sqrt(rest);
                int first = 0;
                int last = 0;
                if (cellRange(at[0] - halfWidth, at[0] + halfWidth, 0, first, last))
                    visitRow(y, z, first, last, visit);
            }
        }
    }

    // The index, in the list the grid was built from, of a point handed to a visit (the visit
    // receives the grid's own copy of the point).
    int indexOf(const QVector3D& visited) const { return sortedIndices[size_t(&visited - sortedPoints.data())]; }

    static constexpr int maxRings = 1 << 30;

private:
    // A single-precision squared distance can fall short of the exact one by a few parts in 10^7;
    // reaching a little farther keeps every point within a bound inside the visited cells.
    static constexpr double distanceSlack = 1.0e-5;
    // Cell coordinates in double precision are off by a few units in their last place.
    static constexpr double cellRoundingSlack = 1.0e-14;

    // The value within the single-precision range; not a number counts as its lower end.
    static double clampedCoordinate(float value)
    {
        constexpr double largest = 3.4028234663852886e38; // the largest single-precision number
        return std::isnan(value) ? -largest : std::clamp(double(value), -largest, largest);
    }

    // The coordinate in cells, not yet rounded down.
    double scaledCoordinate(float value) const { return clampedCoordinate(value) * inverseEdge; }

    // The whole number of the cell holding value.
    double cellCoordinate(float value) const { return std::floor(scaledCoordinate(value)); }

    // The cells along axis whose closed extent overlaps [from, to] (cell units from the array's
    // first cell), kept inside the array; false when there are none.
    bool cellRange(double from, double to, int axis, int& first, int& last) const
    {
        const double low = std::max(std::ceil(from) - 1.0, 0.0);
        const double high = std::min(std::floor(to), double(cellCounts[axis] - 1));
        if (!(low <= high))
            return false;
        first = int(low);
        last = int(high);
        return true;
    }

    // How far at lies outside cell (cell units); 0 inside it.
    static double gapToCell(double at, int cell)
    {
        if (at < cell)
            return cell - at;
        return at > cell + 1.0 ? at - (cell + 1.0) : 0.0;
    }

    // Along x the cells of a row are neighbours in the array, so each row is one run of points.
    template <typename Visit>
    void visitRow(int y, int z, int firstX, int lastX, Visit& visit) const
    {
        const int rowStart = (z * cellCounts[1] + y) * cellCounts[0];
        const QVector3D* point = sortedPoints.data() + cellStarts[size_t(rowStart + firstX)];
        const QVector3D* end = sortedPoints.data() + cellStarts[size_t(rowStart + lastX + 1)];
        for (; point != end; ++point)
            visit(*point);
    }

    void setEdge(double cellEdge);

    double edge = 1.0;                      // cell edge in angstrom
    double inverseEdge = 1.0;               // 1 / edge
    std::array<double, 3> origin{};         // whole cell coordinates of the array's first cell
    std::array<int, 3> cellCounts{1, 1, 1}; // cells along x, y and z
    std::vector<int> cellStarts;            // the points of cell c are sortedPoints[cellStarts[c] .. cellStarts[c + 1])
    std::vector<QVector3D> sortedPoints;    // the points, cell by cell
    std::vector<int> sortedIndices;         // the index of each sorted point in the constructor's list
};
