#pragma once

#include <QVector3D>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// A set of points sorted into cubic cells, so that the points near a position can be found without
// testing every point. The cells lie in one flat array; when the points are spread so widely that
// the array would dwarf the point count, the cells grow instead. Cell indices are taken in double
// precision, so a point within a distance of a position is always within ringsFor(distance) cells
// of it along every axis.
class NeighborGrid
{
public:
    // Sorts the points into cells of at least cellEdge angstrom (cellEdge > 0).
    NeighborGrid(const std::vector<QVector3D>& points, float cellEdge);

    // Cells on each side of a position's own cell that hold every point within distance (angstrom)
    // of it, counting the rounding of single-precision distances.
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
            const std::int64_t cell = cellCoordinate(position[axis]) - origin[axis];
            low[axis] = int(std::max<std::int64_t>(cell - rings, 0));
            high[axis] = int(std::min<std::int64_t>(cell + rings, cellCounts[axis] - 1));
            if (low[axis] > high[axis])
                return;
        }
        // Along x the cells of a row are neighbours in the array, so each row is one run of points.
        for (int z = low[2]; z <= high[2]; ++z)
        {
            for (int y = low[1]; y <= high[1]; ++y)
            {
                const int rowStart = (z * cellCounts[1] + y) * cellCounts[0];
                const QVector3D* point = sortedPoints.data() + cellStarts[size_t(rowStart + low[0])];
                const QVector3D* end = sortedPoints.data() + cellStarts[size_t(rowStart + high[0] + 1)];
                for (; point != end; ++point)
                    visit(*point);
            }
        }
    }

private:
    std::int64_t cellCoordinate(float value) const;
    void setEdge(double cellEdge);

    double edge = 1.0;                      // cell edge in angstrom
    double inverseEdge = 1.0;               // 1 / edge
    std::array<std::int64_t, 3> origin{};   // cell coordinates of the array's first cell
    std::array<int, 3> cellCounts{1, 1, 1}; // cells along x, y and z
    std::vector<int> cellStarts;            // the points of cell c are sortedPoints[cellStarts[c] .. cellStarts[c + 1])
    std::vector<QVector3D> sortedPoints;    // the points, cell by cell
};
