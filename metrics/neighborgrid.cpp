#include "metrics/neighborgrid.h"

#include <cmath>

namespace
{

// The flat cell array may hold this many cells per point (and always this minimum) before the
// cells are made coarser.
constexpr double cellsPerPoint = 16.0;
constexpr double minimumCellLimit = 4096.0;

// A single-precision squared distance can fall short of the exact one by a few parts in 10^7;
// reaching a little farther keeps every point within a bound inside the visited cells.
constexpr double distanceSlack = 1.0e-5;

} // namespace

NeighborGrid::NeighborGrid(const std::vector<QVector3D>& points, float cellEdge)
    : edge(cellEdge)
{
    cellStarts.assign(2, 0);
    if (points.empty())
        return;

    std::array<std::int64_t, 3> last{};
    const double cellLimit = std::max(minimumCellLimit, cellsPerPoint * double(points.size()));
    for (;;)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            origin[axis] = last[axis] = cellCoordinate(points.front()[axis]);
            for (const QVector3D& point : points)
            {
                const std::int64_t cell = cellCoordinate(point[axis]);
                origin[axis] = std::min(origin[axis], cell);
                last[axis] = std::max(last[axis], cell);
            }
        }
        double cells = 1.0;
        for (int axis = 0; axis < 3; ++axis)
            cells *= double(last[axis] - origin[axis] + 1);
        if (cells <= cellLimit)
            break;
        edge *= 2.0;
    }
    for (int axis = 0; axis < 3; ++axis)
        cellCounts[axis] = int(last[axis] - origin[axis] + 1);

    // Counting sort of the points by cell.
    std::vector<int> cellOfPoint(points.size());
    cellStarts.assign(size_t(cellCounts[0]) * size_t(cellCounts[1]) * size_t(cellCounts[2]) + 1, 0);
    for (size_t index = 0; index < points.size(); ++index)
    {
        const QVector3D& point = points[index];
        const int x = int(cellCoordinate(point.x()) - origin[0]);
        const int y = int(cellCoordinate(point.y()) - origin[1]);
        const int z = int(cellCoordinate(point.z()) - origin[2]);
        cellOfPoint[index] = (z * cellCounts[1] + y) * cellCounts[0] + x;
        ++cellStarts[size_t(cellOfPoint[index]) + 1];
    }
    for (size_t cell = 1; cell < cellStarts.size(); ++cell)
        cellStarts[cell] += cellStarts[cell - 1];
    std::vector<int> nextSlot(cellStarts.begin(), cellStarts.end() - 1);
    sortedPoints.resize(points.size());
    for (size_t index = 0; index < points.size(); ++index)
        sortedPoints[size_t(nextSlot[size_t(cellOfPoint[index])]++)] = points[index];
}

int NeighborGrid::ringsFor(double distance) const
{
    const double rings = std::ceil(distance * (1.0 + distanceSlack) / edge);
    const int widest = *std::max_element(cellCounts.begin(), cellCounts.end());
    return int(std::min(rings, double(widest)));
}

std::int64_t NeighborGrid::cellCoordinate(float value) const
{
    return std::int64_t(std::floor(double(value) / edge));
}
