#include "metrics/neighborgrid.h"

#include <cmath>

namespace
{

// The flat cell array may hold this many cells per point (and always this minimum) before the
// cells are made coarser.
constexpr double cellsPerPoint = 16.0;
constexpr double minimumCellLimit = 4096.0;

} // namespace

NeighborGrid::NeighborGrid(const std::vector<QVector3D>& points, float cellEdge)
{
    setEdge(cellEdge);
    cellStarts.assign(2, 0);
    if (points.empty())
        return;

    // The box of cells around the points, with cells made coarser until the flat array is small.
    // The box spans at most twice the single-precision range, so doubling the cells ends.
    std::array<double, 3> low{};
    std::array<double, 3> high{};
    for (int axis = 0; axis < 3; ++axis)
        low[axis] = high[axis] = clampedCoordinate(points.front()[axis]);
    for (const QVector3D& point : points)
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], clampedCoordinate(point[axis]));
            high[axis] = std::max(high[axis], clampedCoordinate(point[axis]));
        }
    const double cellLimit = std::max(minimumCellLimit, cellsPerPoint * double(points.size()));
    std::array<double, 3> counts{};
    for (;;)
    {
        double cells = 1.0;
        for (int axis = 0; axis < 3; ++axis)
        {
            origin[axis] = std::floor(low[axis] * inverseEdge);
            counts[axis] = std::floor(high[axis] * inverseEdge) - origin[axis] + 1.0;
            cells *= counts[axis];
        }
        if (cells <= cellLimit)
            break;
        setEdge(2.0 * edge);
    }
    for (int axis = 0; axis < 3; ++axis)
        cellCounts[axis] = int(counts[axis]);

    // Counting sort of the points by cell.
    const auto cellIndex = [this](float value, int axis) {
        return int(std::clamp(cellCoordinate(value) - origin[axis], 0.0, double(cellCounts[axis] - 1)));
    };
    std::vector<int> cellOfPoint(points.size());
    cellStarts.assign(size_t(cellCounts[0]) * size_t(cellCounts[1]) * size_t(cellCounts[2]) + 1, 0);
    for (size_t index = 0; index < points.size(); ++index)
    {
        const QVector3D& point = points[index];
        const int x = cellIndex(point.x(), 0);
        const int y = cellIndex(point.y(), 1);
        const int z = cellIndex(point.z(), 2);
        cellOfPoint[index] = (z * cellCounts[1] + y) * cellCounts[0] + x;
        ++cellStarts[size_t(cellOfPoint[index]) + 1];
    }
    for (size_t cell = 1; cell < cellStarts.size(); ++cell)
        cellStarts[cell] += cellStarts[cell - 1];
    std::vector<int> nextSlot(cellStarts.begin(), cellStarts.end() - 1);
    sortedPoints.resize(points.size());
    sortedIndices.resize(points.size());
    for (size_t index = 0; index < points.size(); ++index)
    {
        const size_t slot = size_t(nextSlot[size_t(cellOfPoint[index])]++);
        sortedPoints[slot] = points[index];
        sortedIndices[slot] = int(index);
    }
}

int NeighborGrid::ringsFor(double distance) const
{
    const double rings = std::ceil(distance * (1.0 + distanceSlack) * inverseEdge);
    return rings < double(maxRings) ? int(std::max(rings, 0.0)) : maxRings;
}

void NeighborGrid::setEdge(double cellEdge)
{
    edge = cellEdge;
    inverseEdge = 1.0 / cellEdge;
}
