// The derived series against GROMACS's own tools on the same trajectory of a real run: the minimum
// distance and contact count against gmx mindist, the per-unit C-alpha RMSD against gmx rms, the
// RMSF against gmx rmsf and the hydrogen bonds across the interface against gmx hbond, frame by
// frame, with index groups built from processed.pdb by gmx select. gmx hbond takes its donors from
// the bonds of a run input file, made here from processed.pdb by gmx pdb2gmx and gmx grompp in a
// box wide enough that no periodic image comes near.
//
// Runs: the committed 3al1 run (22 frames trimmed from a real 2 ps run, one of them with a
// heavy-atom pair exactly 0.45 nm apart, with its processed.pdb, segment map and rmsd.xvg), plus
// any finished run folders listed in QUORMD_CROSSCHECK_RUNS (separated by ':'). Skipped when gmx
// is not installed.
#include "metrics/interactionmetrics.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace
{

// Coordinates carry 0.001 A (1e-4 nm); both programs compute in single precision, GROMACS in nm
// after dividing by 10, which near 5 nm rounds each coordinate by up to 2.5e-7 nm. Distances and
// RMSDs therefore agree to about 1e-6 nm, a hundred times finer than the coordinates' own
// resolution, so a wrong atom, pair or fit shows at once.
constexpr double distanceToleranceNm = 2e-6;
constexpr double rmsdToleranceNm = 1e-6;
// gmx rmsf prints four decimals (5e-5 nm rounding); the per-unit RMSF accumulates in double.
constexpr double rmsfToleranceNm = 1e-4;
// Pairs whose squared distance lies this close to 20.25 A^2 may be counted by one program and not
// by the other: an exact tie (our bound is inclusive, gmx mindist's strict) or single-precision
// rounding deciding either way.
constexpr double boundaryWindowSquaredAngstrom = 1e-4;

using Points = std::vector<std::pair<double, double>>;

Points readXvg(const QString& path)
{
    Points points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return points;
    while (!file.atEnd())
    {
        const QStringList fields = QString::fromUtf8(file.readLine()).simplified().split(' ');
        if (fields.size() >= 2 && !fields[0].startsWith('@') && !fields[0].startsWith('#'))
            points.emplace_back(fields[0].toDouble(), fields[1].toDouble());
    }
    return points;
}

// Protein unit number -> its label and chemical chains, from display_segment_map.tsv.
struct MappedUnit
{
    QString label;
    QStringList chains;
};

std::map<int, MappedUnit> readSegmentMap(const QString& path)
{
    std::map<int, MappedUnit> units;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return units;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList fields = line.split('\t');
        if (line.startsWith('#') || fields.size() < 5)
            continue;
        MappedUnit& unit = units[fields[1].toInt()];
        unit.label = fields[2];
        unit.chains << fields[0];
    }
    return units;
}

// Atom indices (0-based) of each group of a gmx index file, in file order.
std::vector<std::vector<int>> readIndexGroups(const QString& path)
{
    std::vector<std::vector<int>> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('['))
            groups.emplace_back();
        else if (!groups.empty())
            for (const QString& number : line.split(' ', Qt::SkipEmptyParts))
                groups.back().push_back(number.toInt() - 1);
    }
    return groups;
}

// Every frame's atom coordinates in thousandths of an angstrom, exactly as written.
std::vector<std::vector<std::array<qint64, 3>>> readMilliCoordinates(const QString& trajectory)
{
    std::vector<std::vector<std::array<qint64, 3>>> frames(1);
    QFile file(trajectory);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd())
    {
        const QByteArray line = file.readLine();
        if (line.startsWith("ATOM") || line.startsWith("HETATM"))
        {
            std::array<qint64, 3> xyz{};
            for (int axis = 0; axis < 3; ++axis)
                xyz[size_t(axis)] = qRound64(line.mid(30 + 8 * axis, 8).trimmed().toDouble() * 1000.0);
            frames.back().push_back(xyz);
        }
        else if (line.startsWith("ENDMDL"))
            frames.emplace_back();
    }
    frames.pop_back();
    return frames;
}

struct GmxResult
{
    int exitCode = -1;
    QString output;
};

GmxResult runGmx(const QString& gmx, const QString& folder, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(gmx, QStringList(arguments) << "-quiet");
    process.write(input);
    process.closeWriteChannel();
    GmxResult result;
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// One run derived by us and measured by gmx, in a folder of its own.
struct CrossCheck
{
    std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
    QString trajectory;
    QString failure; // empty when everything ran
    std::vector<std::vector<int>> groups; // heavy atoms of units 1 and 2, their C-alpha atoms, all their atoms

    QString path(const QString& name) const { return folder->filePath(name); }
};

// The force field of the run's topology, else the workbench's default.
QString forceFieldOf(const QString& run)
{
    QFile topology(QDir(run).filePath("topol.top"));
    if (topology.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        static const QRegularExpression include("#include \"([^\"/]+)\\.ff/forcefield\\.itp\"");
        const QRegularExpressionMatch match = include.match(QString::fromUtf8(topology.readAll()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return "amber99sb-ildn";
}

// The trajectory with a 20 nm box before every model: gmx hbond applies periodic boundaries when
// its run input has them and needs a box in every frame.
bool writeBoxedTrajectory(const QString& trajectory, const QString& boxed)
{
    QFile in(trajectory);
    QFile out(boxed);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd())
    {
        const QByteArray line = in.readLine();
        if (line.startsWith("CRYST1"))
            continue;
        if (line.startsWith("MODEL"))
            out.write("CRYST1  200.000  200.000  200.000  90.00  90.00  90.00 P 1           1\n");
        out.write(line);
    }
    return true;
}

bool copyInto(const QString& run, const QString& name, const QTemporaryDir& folder)
{
    return !QFile::exists(QDir(run).filePath(name)) || QFile::copy(QDir(run).filePath(name), folder.filePath(name));
}

void prepare(CrossCheck& check, const QString& run, const QString& gmx)
{
    check.trajectory = InteractionMetrics::defaultTrajectoryPath(run);
    for (const QString& name : {"processed.pdb", "display_segment_map.tsv", "rmsd.xvg"})
        if (!copyInto(run, name, *check.folder))
            check.failure = "cannot copy " + name;
    const std::map<int, MappedUnit> units = readSegmentMap(check.path("display_segment_map.tsv"));
    if (check.trajectory.isEmpty() || units.count(1) == 0 || units.count(2) == 0)
    {
        check.failure = "no trajectory or no two mapped units in " + run;
        return;
    }
    QString error;
    if (!InteractionMetrics::computeDerivedMetrics(check.trajectory, check.path("display_segment_map.tsv"),
                                                   check.folder->path(), units.at(1).label, units.at(2).label,
                                                   nullptr, &error))
    {
        check.failure = error;
        return;
    }

    QFile first(check.path("frame0.pdb"));
    QFile trajectory(check.trajectory);
    if (!first.open(QIODevice::WriteOnly) || !trajectory.open(QIODevice::ReadOnly))
    {
        check.failure = "cannot write frame0.pdb";
        return;
    }
    for (QByteArray line = trajectory.readLine(); !line.isEmpty() && !line.startsWith("ENDMDL");
         line = trajectory.readLine())
        first.write(line);
    first.write("ENDMDL\nEND\n");
    first.close();

    QFile mdp(check.path("hbond.mdp"));
    if (!writeBoxedTrajectory(check.trajectory, check.path("boxed_trajectory.pdb")) || !mdp.open(QIODevice::WriteOnly)
        || mdp.write("integrator = steep\nnsteps = 0\ncutoff-scheme = Verlet\n") < 0)
    {
        check.failure = "cannot write the gmx hbond inputs";
        return;
    }
    mdp.close();

    const QString chainsA = units.at(1).chains.join(' ');
    const QString chainsB = units.at(2).chains.join(' ');
    const std::vector<std::pair<QStringList, QByteArray>> commands = {
        {{"select", "-s", "processed.pdb", "-on", "groups.ndx", "-select",
          QString("chain %1 and not name \"H*\"").arg(chainsA), QString("chain %1 and not name \"H*\"").arg(chainsB),
          QString("chain %1 and name CA").arg(chainsA), QString("chain %1 and name CA").arg(chainsB),
          QString("chain %1").arg(chainsA), QString("chain %1").arg(chainsB)},
         ""},
        {{"mindist", "-s", "processed.pdb", "-f", check.trajectory, "-n", "groups.ndx", "-od", "gmx_mindist.xvg",
          "-on", "gmx_numcont.xvg", "-d", "0.45", "-nopbc"},
         "0\n1\n"},
        {{"rms", "-s", "frame0.pdb", "-f", check.trajectory, "-n", "groups.ndx", "-o", "gmx_rms_1.xvg"}, "2\n2\n"},
        {{"rms", "-s", "frame0.pdb", "-f", check.trajectory, "-n", "groups.ndx", "-o", "gmx_rms_2.xvg"}, "3\n3\n"},
        {{"rmsf", "-s", "frame0.pdb", "-f", check.trajectory, "-n", "groups.ndx", "-res", "-o", "gmx_rmsf_1.xvg"},
         "2\n"},
        {{"rmsf", "-s", "frame0.pdb", "-f", check.trajectory, "-n", "groups.ndx", "-res", "-o", "gmx_rmsf_2.xvg"},
         "3\n"},
        {{"pdb2gmx", "-f", "processed.pdb", "-o", "hbond_structure.pdb", "-p", "hbond.top", "-ff", forceFieldOf(run),
          "-water", "none", "-ignh"},
         ""},
        {{"editconf", "-f", "hbond_structure.pdb", "-o", "hbond_box.gro", "-box", "20", "20", "20"}, ""},
        {{"grompp", "-f", "hbond.mdp", "-c", "hbond_box.gro", "-p", "hbond.top", "-o", "hbond.tpr", "-maxwarn", "5"},
         ""},
        {{"hbond", "-s", "hbond.tpr", "-f", "boxed_trajectory.pdb", "-n", "groups.ndx", "-num", "gmx_hbnum.xvg"},
         "4\n5\n"},
    };
    for (const auto& [arguments, input] : commands)
    {
        const GmxResult result = runGmx(gmx, check.folder->path(), arguments, input);
        if (result.exitCode != 0)
        {
            check.failure = "gmx " + arguments.first() + " failed:\n" + result.output;
            return;
        }
    }
    check.groups = readIndexGroups(check.path("groups.ndx"));
    if (check.groups.size() != 6)
        check.failure = "gmx select did not write six groups";
}

QString gmxExecutable()
{
    for (const char* name : {"gmx", "gmx_mpi", "gmx_d"})
    {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// Derives and measures each run once, for all the comparisons.
const CrossCheck& crossCheck(const QString& run)
{
    static std::map<QString, CrossCheck> checks;
    const auto found = checks.find(run);
    if (found != checks.end())
        return found->second;
    CrossCheck& check = checks[run];
    prepare(check, run, gmxExecutable());
    return check;
}

void compareSeries(const Points& ours, const Points& gmx, double tolerance)
{
    QVERIFY(!ours.empty());
    QCOMPARE(ours.size(), gmx.size());
    for (size_t index = 0; index < ours.size(); ++index)
    {
        QVERIFY2(std::fabs(ours[index].first - gmx[index].first) <= 1e-6,
                 qPrintable(QString("x %1 vs %2").arg(ours[index].first).arg(gmx[index].first)));
        QVERIFY2(std::fabs(ours[index].second - gmx[index].second) <= tolerance,
                 qPrintable(QString("row %1: %2 vs gmx %3")
                                .arg(index)
                                .arg(ours[index].second, 0, 'g', 12)
                                .arg(gmx[index].second, 0, 'g', 12)));
    }
}

} // namespace

class GromacsCrossCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void minimumDistanceMatchesGmxMindist_data() { runs(); }
    void minimumDistanceMatchesGmxMindist();
    void contactCountMatchesGmxMindist_data() { runs(); }
    void contactCountMatchesGmxMindist();
    void unitCaRmsdMatchesGmxRms_data() { runs(); }
    void unitCaRmsdMatchesGmxRms();
    void unitCaRmsfMatchesGmxRmsf_data() { runs(); }
    void unitCaRmsfMatchesGmxRmsf();
    void hydrogenBondsMatchGmxHbond_data() { runs(); }
    void hydrogenBondsMatchGmxHbond();

private:
    void runs();
};

void GromacsCrossCheckTest::initTestCase()
{
    if (gmxExecutable().isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
}

void GromacsCrossCheckTest::runs()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("3al1 helices, 22 frames") << QStringLiteral(QUORMD_TEST_DATA "/metrics/3al1_run");
    for (const QString& run : qEnvironmentVariable("QUORMD_CROSSCHECK_RUNS").split(':', Qt::SkipEmptyParts))
        QTest::newRow(qPrintable(run)) << run;
}

void GromacsCrossCheckTest::minimumDistanceMatchesGmxMindist()
{
    QFETCH(QString, run);
    const CrossCheck& check = crossCheck(run);
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    compareSeries(readXvg(check.path("ppi_mindist.xvg")), readXvg(check.path("gmx_mindist.xvg")),
                  distanceToleranceNm);
}

void GromacsCrossCheckTest::contactCountMatchesGmxMindist()
{
    QFETCH(QString, run);
    const CrossCheck& check = crossCheck(run);
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    const Points ours = readXvg(check.path("ppi_contacts.xvg"));
    const Points gmx = readXvg(check.path("gmx_numcont.xvg"));
    const auto frames = readMilliCoordinates(check.trajectory);
    QCOMPARE(ours.size(), gmx.size());
    QCOMPARE(ours.size(), frames.size());
    int boundaryPairsSeen = 0;
    for (size_t index = 0; index < ours.size(); ++index)
    {
        int boundaryPairs = 0;
        for (int a : check.groups[0])
            for (int b : check.groups[1])
            {
                double squared = 0.0;
                for (size_t axis = 0; axis < 3; ++axis)
                {
                    const qint64 milli = frames[index][size_t(a)][axis] - frames[index][size_t(b)][axis];
                    const double delta = double(milli) / 1000.0;
                    squared += delta * delta;
                }
                boundaryPairs += std::fabs(squared - 20.25) <= boundaryWindowSquaredAngstrom ? 1 : 0;
            }
        boundaryPairsSeen += boundaryPairs;
        QVERIFY2(std::fabs(ours[index].second - gmx[index].second) <= boundaryPairs,
                 qPrintable(QString("frame %1: %2 contacts vs gmx %3 with %4 pairs at 0.45 nm")
                                .arg(index)
                                .arg(ours[index].second)
                                .arg(gmx[index].second)
                                .arg(boundaryPairs)));
    }
    qInfo("%d heavy-atom pairs within the rounding of 0.45 nm over %zu frames", boundaryPairsSeen, ours.size());
}

void GromacsCrossCheckTest::unitCaRmsdMatchesGmxRms()
{
    QFETCH(QString, run);
    const CrossCheck& check = crossCheck(run);
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    compareSeries(readXvg(check.path("protein1_ca_rmsd.xvg")), readXvg(check.path("gmx_rms_1.xvg")), rmsdToleranceNm);
    compareSeries(readXvg(check.path("protein2_ca_rmsd.xvg")), readXvg(check.path("gmx_rms_2.xvg")), rmsdToleranceNm);
}

void GromacsCrossCheckTest::unitCaRmsfMatchesGmxRmsf()
{
    QFETCH(QString, run);
    const CrossCheck& check = crossCheck(run);
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    compareSeries(readXvg(check.path("protein1_ca_rmsf.xvg")), readXvg(check.path("gmx_rmsf_1.xvg")), rmsfToleranceNm);
    compareSeries(readXvg(check.path("protein2_ca_rmsf.xvg")), readXvg(check.path("gmx_rmsf_2.xvg")), rmsfToleranceNm);
}

void GromacsCrossCheckTest::hydrogenBondsMatchGmxHbond()
{
    QFETCH(QString, run);
    const CrossCheck& check = crossCheck(run);
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    const Points ours = readXvg(check.path("ppi_hbonds.xvg"));
    const Points gmx = readXvg(check.path("gmx_hbnum.xvg"));
    QVERIFY(std::any_of(gmx.begin(), gmx.end(), [](const auto& point) { return point.second > 0.0; }));
    compareSeries(ours, gmx, 0.0);
}

QTEST_GUILESS_MAIN(GromacsCrossCheckTest)
#include "tst_gromacscrosscheck.moc"
