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
{
    setEdge(cellEdge);
    cellStarts.assign(2, 0);
    if (points.empty())
        return;

    // The box of cells around the points, with cells made coarser until the flat array is small.
    float low[3] = {points.front().x(), points.front().y(), points.front().z()};
    float high[3] = {low[0], low[1], low[2]};
    for (const QVector3D& point : points)
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], point[axis]);
            high[axis] = std::max(high[axis], point[axis]);
        }
    const double cellLimit = std::max(minimumCellLimit, cellsPerPoint * double(points.size()));
    for (;;)
    {
        double cells = 1.0;
        for (int axis = 0; axis < 3; ++axis)
        {
            origin[axis] = cellCoordinate(low[axis]);
            cells *= double(cellCoordinate(high[axis]) - origin[axis] + 1);
        }
        if (cells <= cellLimit)
            break;
        setEdge(2.0 * edge);
    }
    for (int axis = 0; axis < 3; ++axis)
        cellCounts[axis] = int(cellCoordinate(high[axis]) - origin[axis] + 1);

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
    return std::int64_t(std::floor(double(value) * inverseEdge));
}

void NeighborGrid::setEdge(double cellEdge)
{
    edge = cellEdge;
    inverseEdge = 1.0 / cellEdge;
}
