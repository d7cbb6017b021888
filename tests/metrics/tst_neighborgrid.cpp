/*
 * Checks NeighborGrid against a plain distance test over generated and hand-picked points. Each
 * data row supplies points, queries, a cell edge and a distance; the test builds one grid per row
 * and gathers what forEachNear and forEachWithin hand to a callback for each query. Either search
 * must deliver a point within the distance exactly once but may also deliver points beyond it, so
 * completeness and duplicates are checked, not tightness. A separate test covers a grid without
 * points.
 */
#include "metrics/neighborgrid.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

namespace
{

// Points spread uniformly in a box around centre.
std::vector<QVector3D> cloud(int count, const QVector3D& centre, float halfWidth, std::mt19937& random)
{
    std::uniform_real_distribution<float> offset(-halfWidth, halfWidth);
    std::vector<QVector3D> points;
    // The three draws are function arguments, whose evaluation order the language leaves open, so
    // one seed may give other points with another compiler. The checks need no particular
    // coordinates.
    for (int index = 0; index < count; ++index)
        points.push_back(centre + QVector3D(offset(random), offset(random), offset(random)));
    return points;
}

// Lexicographic order for std::sort and std::binary_search. NaN coordinates break the ordering
// these algorithms require, so NaN points must be removed first; infinities order normally.
bool lessXyz(const QVector3D& a, const QVector3D& b)
{
    return std::make_tuple(a.x(), a.y(), a.z()) < std::make_tuple(b.x(), b.y(), b.z());
}

} // namespace

Q_DECLARE_METATYPE(std::vector<QVector3D>)

class NeighborGridTest : public QObject
{
    Q_OBJECT

private slots:
    void visitsEveryPointWithinTheDistanceOnce_data();
    void visitsEveryPointWithinTheDistanceOnce();
    void emptyGridVisitsNothing();
};

void NeighborGridTest::visitsEveryPointWithinTheDistanceOnce_data()
{
    QTest::addColumn<std::vector<QVector3D>>("points");
    QTest::addColumn<std::vector<QVector3D>>("queries");
    QTest::addColumn<float>("cellEdge");
    QTest::addColumn<float>("distance");

    // One generator with a fixed seed feeds the rows in turn, so a draw added or removed changes
    // the points of later rows.
    std::mt19937 random(7);
    const std::vector<QVector3D> protein = cloud(3000, QVector3D(12.0f, -3.0f, 40.0f), 25.0f, random);
    const std::vector<QVector3D> nearProtein = cloud(400, QVector3D(12.0f, -3.0f, 40.0f), 30.0f, random);
    QTest::newRow("contact cells") << protein << nearProtein << 4.5f * 1.0001f << 4.5f;
    QTest::newRow("cell edge equal to the distance") << protein << nearProtein << 4.5f << 4.5f;
    // 13 / 4 = 3.25, so a neighbour can lie up to four cells away along an axis.
    QTest::newRow("minimum-distance cells, far reach") << protein << nearProtein << 4.0f << 13.0f;

    const std::vector<QVector3D> aroundOrigin = cloud(2000, QVector3D(), 10.0f, random);
    QTest::newRow("negative coordinates") << aroundOrigin << cloud(300, QVector3D(), 12.0f, random) << 4.5f << 4.5f;

    // Two clusters 5000 A apart would need a huge flat array of 4 A cells.
    std::vector<QVector3D> spread = cloud(500, QVector3D(-2500.0f, 0.0f, 0.0f), 8.0f, random);
    const std::vector<QVector3D> farCluster = cloud(500, QVector3D(2500.0f, 30.0f, -70.0f), 8.0f, random);
    spread.insert(spread.end(), farCluster.begin(), farCluster.end());
    std::vector<QVector3D> spreadQueries = cloud(100, QVector3D(-2500.0f, 0.0f, 0.0f), 10.0f, random);
    spreadQueries.push_back(QVector3D(0.0f, 0.0f, 0.0f));
    QTest::newRow("widely spread points") << spread << spreadQueries << 4.0f << 6.0f;

    // The flat cell array must not span the whole range of PDB coordinates in 4 A cells.
    const std::vector<QVector3D> corners = {QVector3D(-999.999f, -999.999f, -999.999f),
                                            QVector3D(9999.999f, 9999.999f, 9999.999f), QVector3D(0, 0, 0)};
    // An axis spans about 11000, or 2750 cells of edge 4, which makes some 2e10 cells for the box.
    // The reach of 20000 exceeds the box diagonal of about 19053, so every query must find all
    // three points.
    QTest::newRow("corners of the PDB coordinate range") << corners << corners << 4.0f << 20000.0f;

    // The partner a long way off: the search must reach across the gap to the grid.
    const std::vector<QVector3D> partner = cloud(300, QVector3D(), 6.0f, random);
    const std::vector<QVector3D> farQueries = {QVector3D(80.0f, 0.0f, 0.0f), QVector3D(-120.0f, 95.0f, 30.0f),
                                               QVector3D(0.0f, 0.0f, 300.0f)};
    // The farthest possible pair is about 306 apart, so a reach of 320 covers every partner from
    // each query.
    QTest::newRow("queries far outside the grid") << partner << farQueries << 4.5f * 1.0001f << 320.0f;

    // Coordinates far beyond any structure, and the ends of the single-precision range.
    const float largest = std::numeric_limits<float>::max();
    const std::vector<QVector3D> extreme = {
        QVector3D(0, 0, 0),        QVector3D(1, 0, 0),          QVector3D(-1, 0, 0),       QVector3D(0, 3, -2),
        QVector3D(1e30f, 0, 0),    QVector3D(-1e30f, 0, 0),     QVector3D(0, 1e30f, -1e30f), QVector3D(1e30f, 1e30f, 1e30f),
        QVector3D(largest, -largest, 0), QVector3D(-largest, largest, largest)};
    // Each extreme point is also a query and must find itself at distance 0. Differences near 1e30
    // overflow to infinity when squared, so such pairs fail the <= test and are not required.
    std::vector<QVector3D> extremeQueries = extreme;
    extremeQueries.push_back(QVector3D(0.5f, 0.5f, 0.0f));
    QTest::newRow("extreme finite points") << extreme << extremeQueries << 4.5f << 4.5f;
    // 1e19 squared is 1e38, still below the float maximum of about 3.4e38; an infinite squared
    // distance would make overflowing pairs count as near. The quotient 1e19 / 4 = 2.5e18 does not
    // fit the int that receives the result of ringsFor.
    QTest::newRow("extreme finite points, wide reach") << extreme << extremeQueries << 4.0f << 1e19f;
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const std::vector<QVector3D> nonFinite = {QVector3D(0, 0, 0), QVector3D(2, 0, 0), QVector3D(infinity, 0, 0),
                                              QVector3D(-infinity, 1, 1), QVector3D(notANumber, 0, 0),
                                              QVector3D(0, notANumber, infinity)};
    QTest::newRow("points that are not finite") << nonFinite << std::vector<QVector3D>{QVector3D(1, 0, 0)} << 4.5f
                                                << 4.5f;

    // Partners exactly one cutoff away along an axis and across a cell corner.
    const std::vector<QVector3D> boundary = {QVector3D(4.5f, 0.0f, 0.0f), QVector3D(-4.5f, 0.0f, 0.0f),
                                             QVector3D(0.0f, 0.0f, 9.0f), QVector3D(2.598f, 2.598f, 2.598f)};
    // 4.5 squared is exactly 20.25 in binary, so the axis partners count as within the distance.
    // The diagonal one gives 3 * 2.598 * 2.598 = 20.2488, just inside.
    QTest::newRow("partners on the cutoff")
        << boundary << std::vector<QVector3D>{QVector3D(0.0f, 0.0f, 0.0f), QVector3D(0.0f, 0.0f, 4.5f)}
        << 4.5f * 1.0001f << 4.5f;
}

// Both searches: the cells within ringsFor(distance) along every axis, and the cells a ball of
// that radius touches.
void NeighborGridTest::visitsEveryPointWithinTheDistanceOnce()
{
    QFETCH(std::vector<QVector3D>, points);
    QFETCH(std::vector<QVector3D>, queries);
    QFETCH(float, cellEdge);
    QFETCH(float, distance);

    const NeighborGrid grid(points, cellEdge);
    const int rings = grid.ringsFor(distance);
    const float squaredDistance = distance * distance;
    for (const QVector3D& query : queries)
    {
        for (const bool ball : {false, true})
        {
            std::vector<QVector3D> visited;
            bool indicesKept = true; // indexOf names the visited point's place in the list
            // Bytes are compared because a NaN coordinate is unequal to itself. The result is kept
            // in a flag, as a QVERIFY here would leave only the lambda while the search ran on.
            const auto collect = [&](const QVector3D& point) {
                visited.push_back(point);
                indicesKept = indicesKept && std::memcmp(&points[size_t(grid.indexOf(point))], &point, sizeof point) == 0;
            };
            if (ball)
                grid.forEachWithin(query, distance, collect);
            else
                grid.forEachNear(query, rings, collect);
            const auto isNumber = [](const QVector3D& point) {
                return !std::isnan(point.x()) && !std::isnan(point.y()) && !std::isnan(point.z());
            };
            QVERIFY(indicesKept);
            QVERIFY(visited.size() <= points.size());
            visited.erase(std::partition(visited.begin(), visited.end(), isNumber), visited.end());
            std::sort(visited.begin(), visited.end(), lessXyz);
            // Finds a point visited twice, provided the row's points are distinct: two equal input
            // points would fail here although each was visited once.
            QVERIFY(std::adjacent_find(visited.begin(), visited.end()) == visited.end());
            for (const QVector3D& point : points)
            {
                if ((point - query).lengthSquared() <= squaredDistance)
                    QVERIFY2(std::binary_search(visited.begin(), visited.end(), point, lessXyz),
                             qPrintable(QString("(%1, %2, %3) missed by the %4 search from (%5, %6, %7)")
                                            .arg(point.x())
                                            .arg(point.y())
                                            .arg(point.z())
                                            .arg(ball ? "ball" : "ring")
                                            .arg(query.x())
                                            .arg(query.y())
                                            .arg(query.z())));
            }
        }
    }
}

void NeighborGridTest::emptyGridVisitsNothing()
{
    const NeighborGrid grid({}, 4.0f);
    int visits = 0;
    grid.forEachNear(QVector3D(0.0f, 0.0f, 0.0f), grid.ringsFor(100.0), [&](const QVector3D&) { ++visits; });
    grid.forEachWithin(QVector3D(0.0f, 0.0f, 0.0f), 100.0, [&](const QVector3D&) { ++visits; });
    QCOMPARE(visits, 0);
}

// Creates no application object, as these tests use neither widgets nor an event loop.
QTEST_APPLESS_MAIN(NeighborGridTest)
#include "tst_neighborgrid.moc"
