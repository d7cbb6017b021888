#include "metrics/neighborgrid.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <tuple>

namespace
{

// Points spread uniformly in a box around centre.
std::vector<QVector3D> cloud(int count, const QVector3D& centre, float halfWidth, std::mt19937& random)
{
    std::uniform_real_distribution<float> offset(-halfWidth, halfWidth);
    std::vector<QVector3D> points;
    for (int index = 0; index < count; ++index)
        points.push_back(centre + QVector3D(offset(random), offset(random), offset(random)));
    return points;
}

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

    std::mt19937 random(7);
    const std::vector<QVector3D> protein = cloud(3000, QVector3D(12.0f, -3.0f, 40.0f), 25.0f, random);
    const std::vector<QVector3D> nearProtein = cloud(400, QVector3D(12.0f, -3.0f, 40.0f), 30.0f, random);
    QTest::newRow("contact cells") << protein << nearProtein << 4.5f * 1.0001f << 4.5f;
    QTest::newRow("cell edge equal to the distance") << protein << nearProtein << 4.5f << 4.5f;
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
    QTest::newRow("corners of the PDB coordinate range") << corners << corners << 4.0f << 20000.0f;

    // Partners exactly one cutoff away along an axis and across a cell corner.
    const std::vector<QVector3D> boundary = {QVector3D(4.5f, 0.0f, 0.0f), QVector3D(-4.5f, 0.0f, 0.0f),
                                             QVector3D(0.0f, 0.0f, 9.0f), QVector3D(2.598f, 2.598f, 2.598f)};
    QTest::newRow("partners on the cutoff")
        << boundary << std::vector<QVector3D>{QVector3D(0.0f, 0.0f, 0.0f), QVector3D(0.0f, 0.0f, 4.5f)}
        << 4.5f * 1.0001f << 4.5f;
}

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
        std::vector<QVector3D> visited;
        grid.forEachNear(query, rings, [&](const QVector3D& point) { visited.push_back(point); });
        std::sort(visited.begin(), visited.end(), lessXyz);
        QVERIFY(std::adjacent_find(visited.begin(), visited.end()) == visited.end());
        for (const QVector3D& point : points)
        {
            if ((point - query).lengthSquared() <= squaredDistance)
                QVERIFY2(std::binary_search(visited.begin(), visited.end(), point, lessXyz),
                         qPrintable(QString("(%1, %2, %3) missed").arg(point.x()).arg(point.y()).arg(point.z())));
        }
    }
}

void NeighborGridTest::emptyGridVisitsNothing()
{
    const NeighborGrid grid({}, 4.0f);
    int visits = 0;
    grid.forEachNear(QVector3D(0.0f, 0.0f, 0.0f), grid.ringsFor(100.0), [&](const QVector3D&) { ++visits; });
    QCOMPARE(visits, 0);
}

QTEST_APPLESS_MAIN(NeighborGridTest)
#include "tst_neighborgrid.moc"
