// Load time and peak memory of TrajectoryLoader::loadMultiModelPdb on a large trajectory, next to
// MDAnalysis (python3-mdanalysis) reading the same file into memory; then the same frames as an
// XTC file, read frame by frame by XtcReader and by MDAnalysis (xtc_mdanalysis.py), and loaded for
// playback by TrajectoryLoader::loadXtc with processed.pdb as its reference, next to the PDB load.
//
// The workload: the first frame of a real GROMACS trajectory (default: the 3al1 continuous
// trajectory of the test data), tiled to 8,000 protein atoms with a blank chain column as
// gmx trjconv writes it, then 1,000 frames with per-frame jitter (about 650 MB), together with
// a processed.pdb that gives each copy its chains and a segment map that names the units. The
// XTC file holds the same frames at precision 1000 (0.001 nm), as mdrun writes them.
// Each reader runs in a child process of its own, so that its peak resident memory is its own.
//
// Usage: trajectory_benchmark [real-trajectory.pdb] [runs]
//        trajectory_benchmark --load trajectory.pdb segment-map.tsv processed.pdb   (child)
//        trajectory_benchmark --load-xtc trajectory.xtc                             (child)
//        trajectory_benchmark --load-view trajectory.xtc segment-map.tsv processed.pdb (child)
#include "trajectory/trajectoryloader.h"
#include "trajectory/xtcfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace
{

constexpr int atomTarget = 8000;
constexpr int frameCount = 1000;
constexpr float jitterAngstrom = 0.3f;
constexpr double tileSpacing = 45.0; // angstrom between tiled copies

const char* const mdanalysisPeer = R"(
import resource, sys, time, warnings
warnings.filterwarnings("ignore")
import MDAnalysis as mda
start = time.perf_counter()
universe = mda.Universe(sys.argv[1], in_memory=True)
seconds = time.perf_counter() - start
print("load_ms=%.1f peak_kb=%d frames=%d atoms=%d" % (seconds * 1000.0,
      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, universe.trajectory.n_frames, universe.atoms.n_atoms))
)";

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Child: load once, then time giving frames back and the fixed camera, as playback uses them. An
// XTC file takes its atom records from reference, which also gives the chains.
int runLoad(const QString& trajectoryPath, const QString& segmentMap, const QString& reference)
{
    QElapsedTimer timer;
    timer.start();
    Trajectory trajectory;
    QString error;
    const bool loaded =
        TrajectoryLoader::isXtcFile(trajectoryPath)
            ? TrajectoryLoader::loadXtc(trajectoryPath, reference, trajectory, &error, segmentMap, reference)
            : TrajectoryLoader::loadMultiModelPdb(trajectoryPath, trajectory, &error, segmentMap, reference);
    if (!loaded)
    {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
        return 1;
    }
    const double loadMs = timer.nsecsElapsed() / 1.0e6;
    const long peak = peakResidentKilobytes();

    int atoms = 0;
    for (const PdbProtein& unit : trajectory.frameUnits(0))
        atoms += unit.atomCount();
    timer.restart();
    QVector3D center;
    float radius = 0.0f;
    trajectory.fixedScene(center, radius);
    const double sceneMs = timer.nsecsElapsed() / 1.0e6;
    timer.restart();
    constexpr int shownFrames = 200;
    for (int index = 0; index < shownFrames; ++index)
        trajectory.frameUnits(index * trajectory.frameCount() / shownFrames);
    const double frameMs = timer.nsecsElapsed() / 1.0e6 / shownFrames;

    std::printf("load_ms=%.1f peak_kb=%ld frames=%d atoms=%d layouts=%zu units=%zu scene_ms=%.1f frame_ms=%.2f\n",
                loadMs, peak, trajectory.frameCount(), atoms, trajectory.layouts.size(),
                trajectory.layouts.front().size(), sceneMs, frameMs);
    return 0;
}

// Child: read every frame of an XTC file into one reused frame.
int runLoadXtc(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    XtcReader reader;
    QString error;
    if (!reader.open(path, &error))
    {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    XtcFrame frame;
    int frames = 0;
    double sum = 0.0; // x of one atom a frame, angstrom, as xtc_mdanalysis.py sums it
    while (reader.next(frame, &error))
    {
        sum += 10.0 * frame.positions[3 * size_t(frames % frame.atomCount())];
        ++frames;
    }
    if (!reader.atEnd())
    {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        return 1;
    }
    const double loadMs = timer.nsecsElapsed() / 1.0e6;
    std::printf("load_ms=%.1f peak_kb=%ld frames=%d atoms=%d frame_us=%.1f checksum=%.3f\n", loadMs,
                peakResidentKilobytes(), frames, reader.atomCount(), loadMs * 1000.0 / std::max(frames, 1), sum);
    return 0;
}

struct Workload
{
    QString trajectory;
    QString segmentMap;
    QString reference;
    QString xtc;
    qint64 bytes = 0;
    qint64 xtcBytes = 0;
};

// The atom lines of the first MODEL block of a real trajectory.
QList<QByteArray> firstFrameAtomLines(const QString& path)
{
    QFile file(path);
    QList<QByteArray> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd())
    {
        const QByteArray line = file.readLine().chopped(1);
        if (line.startsWith("ENDMDL"))
            break;
        if (line.startsWith("ATOM") && line.size() >= 54)
            lines << line;
    }
    return lines;
}

// Copy c of the real frame, shifted on a grid; its two halves become chains 2c and 2c+1.
struct TiledAtom
{
    QByteArray line;  // the real line with serial and chain to be filled in
    float x, y, z;    // angstrom, already shifted
    char chain;       // chain letter in processed.pdb
};

std::vector<TiledAtom> tileFrame(const QList<QByteArray>& real)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<TiledAtom> atoms;
    for (int copy = 0; int(atoms.size()) < atomTarget; ++copy)
    {
        const double dx = tileSpacing * (copy % 4);
        const double dy = tileSpacing * ((copy / 4) % 4);
        const double dz = tileSpacing * (copy / 16);
        for (int index = 0; index < real.size() && int(atoms.size()) < atomTarget; ++index)
        {
            const QByteArray& line = real[index];
            const int half = index < real.size() / 2 ? 0 : 1;
            atoms.push_back(TiledAtom{line, float(line.mid(30, 8).trimmed().toDouble() + dx),
                                      float(line.mid(38, 8).trimmed().toDouble() + dy),
                                      float(line.mid(46, 8).trimmed().toDouble() + dz),
                                      alphabet[(2 * copy + half) % 62]});
        }
    }
    return atoms;
}

void writeAtomLine(QByteArray& out, const TiledAtom& atom, int serial, char chain, float x, float y, float z)
{
    char coordinates[32];
    std::snprintf(coordinates, sizeof coordinates, "%8.3f%8.3f%8.3f", x, y, z);
    QByteArray line = atom.line;
    line.replace(6, 5, QByteArray::number(serial % 100000).rightJustified(5, ' '));
    line[21] = chain;
    line.replace(30, 24, coordinates);
    out += line;
    out += '\n';
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool writeWorkload(const QString& realTrajectory, const QDir& dir, Workload& workload)
{
    const QList<QByteArray> real = firstFrameAtomLines(realTrajectory);
    if (real.isEmpty())
        return false;
    const std::vector<TiledAtom> atoms = tileFrame(real);

    QByteArray processed = "TITLE     Tiled copies of a real frame\nMODEL        1\n";
    QByteArray map = "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n";
    for (size_t index = 0; index < atoms.size(); ++index)
    {
        const TiledAtom& atom = atoms[index];
        writeAtomLine(processed, atom, int(index + 1), atom.chain, atom.x, atom.y, atom.z);
        if (index == 0 || atoms[index - 1].chain != atom.chain)
            map += QByteArray(1, atom.chain) + "\t1\tunit_" + QByteArray(1, atom.chain) + "\t1\t1\n";
    }
    processed += "TER\nENDMDL\n";
    workload.segmentMap = dir.filePath("display_segment_map.tsv");
    workload.reference = dir.filePath("processed.pdb");
    if (!writeFile(workload.segmentMap, map) || !writeFile(workload.reference, processed))
        return false;

    workload.trajectory = dir.filePath("md_gui_continuous_trajectory.pdb");
    workload.xtc = dir.filePath("md_gui_continuous.xtc");
    QFile file(workload.trajectory);
    XtcWriter xtc;
    QString error;
    if (!file.open(QIODevice::WriteOnly) || !xtc.open(workload.xtc, &error))
        return false;
    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> jitter(-jitterAngstrom, jitterAngstrom);
    QByteArray block;
    XtcFrame xtcFrame;
    xtcFrame.box = {{{18.0f, 0.0f, 0.0f}, {0.0f, 18.0f, 0.0f}, {0.0f, 0.0f, 18.0f}}};
    xtcFrame.positions.resize(3 * atoms.size());
    for (int frame = 0; frame < frameCount; ++frame)
    {
        block.clear();
        block += "REMARK    GENERATED BY TRJCONV\n";
        block += QByteArray("TITLE     Tiled frame t= ") + QByteArray::number(frame * 2.0, 'f', 5) + " step= "
                 + QByteArray::number(frame * 1000) + "\n";
        block += QByteArray("MODEL ") + QByteArray::number(frame + 1).rightJustified(8, ' ') + "\n";
        for (size_t index = 0; index < atoms.size(); ++index)
        {
            const TiledAtom& atom = atoms[index];
            const float x = atom.x + jitter(random), y = atom.y + jitter(random), z = atom.z + jitter(random);
            writeAtomLine(block, atom, int(index + 1), ' ', x, y, z);
            xtcFrame.positions[3 * index] = x / 10.0f;
            xtcFrame.positions[3 * index + 1] = y / 10.0f;
            xtcFrame.positions[3 * index + 2] = z / 10.0f;
        }
        block += "TER\nENDMDL\n";
        if (file.write(block) != block.size())
            return false;
        xtcFrame.step = frame * 1000;
        xtcFrame.time = float(frame * 2.0);
        if (!xtc.write(xtcFrame, &error))
            return false;
    }
    workload.bytes = file.size();
    if (!xtc.commit(&error))
        return false;
    workload.xtcBytes = QFileInfo(workload.xtc).size();
    return true;
}

struct Measurement
{
    double loadMs = 0.0;
    long peakKb = 0;
    QString report;
};

bool runChild(const QString& program, const QStringList& arguments, Measurement& measurement)
{
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
    {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), child.readAllStandardError().constData());
        return false;
    }
    measurement.report = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch load = QRegularExpression("load_ms=([0-9.]+)").match(measurement.report);
    const QRegularExpressionMatch peak = QRegularExpression("peak_kb=([0-9]+)").match(measurement.report);
    measurement.loadMs = load.captured(1).toDouble();
    measurement.peakKb = peak.captured(1).toLong();
    return load.hasMatch() && peak.hasMatch();
}

// Best load time and the largest peak over the runs.
bool measure(const QString& program, const QStringList& arguments, int runs, Measurement& best)
{
    for (int run = 0; run < runs; ++run)
    {
        Measurement measurement;
        if (!runChild(program, arguments, measurement))
            return false;
        std::printf("  run %d: %s\n", run + 1, qPrintable(measurement.report));
        std::fflush(stdout);
        if (run == 0 || measurement.loadMs < best.loadMs)
            best.loadMs = measurement.loadMs;
        best.peakKb = std::max(best.peakKb, measurement.peakKb);
    }
    return true;
}

QString defaultRealTrajectory()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        "../tests/data/trajectory/3al1/md_gui_continuous_trajectory.pdb");
}

QString mdanalysisXtcScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath("xtc_mdanalysis.py");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && (arguments[1] == "--load" || arguments[1] == "--load-view"))
        return runLoad(arguments[2], arguments[3], arguments[4]);
    if (arguments.size() == 3 && arguments[1] == "--load-xtc")
        return runLoadXtc(arguments[2]);

    const QString real = arguments.size() > 1 ? arguments[1] : defaultRealTrajectory();
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;
    QTemporaryDir dir;
    Workload workload;
    if (!dir.isValid() || !writeWorkload(real, QDir(dir.path()), workload))
    {
        std::fprintf(stderr, "cannot build the workload from %s\n", qPrintable(real));
        return 1;
    }
    std::printf("workload: %d frames of %d atoms from %s, %.0f MB (XTC %.1f MB)\n", frameCount, atomTarget,
                qPrintable(real), workload.bytes / 1.0e6, workload.xtcBytes / 1.0e6);

    std::printf("Quor MD TrajectoryLoader (segment map and chain reference):\n");
    Measurement ours;
    if (!measure(app.applicationFilePath(),
                 {"--load", workload.trajectory, workload.segmentMap, workload.reference}, runs, ours))
        return 1;
    std::printf("MDAnalysis Universe(in_memory=True):\n");
    Measurement peer;
    if (!measure("/usr/bin/python3", {"-c", mdanalysisPeer, workload.trajectory}, runs, peer))
        return 1;

    std::printf("load time: %.2f s vs %.2f s -> %.1fx faster (goal: at least 5x)\n", ours.loadMs / 1000.0,
                peer.loadMs / 1000.0, peer.loadMs / ours.loadMs);
    std::printf("peak memory: %.0f MB vs %.0f MB -> %.2f of MDAnalysis (goal: at most 2)\n", ours.peakKb / 1024.0,
                peer.peakKb / 1024.0, double(ours.peakKb) / double(peer.peakKb));

    std::printf("Quor MD XtcReader, every frame:\n");
    Measurement xtc;
    if (!measure(app.applicationFilePath(), {"--load-xtc", workload.xtc}, runs, xtc))
        return 1;
    std::printf("MDAnalysis XTCReader, every frame:\n");
    Measurement xtcPeer;
    if (!measure("/usr/bin/python3", {mdanalysisXtcScript(), workload.reference, workload.xtc}, runs, xtcPeer))
        return 1;
    std::printf("XTC read time: %.3f s vs %.3f s -> %.1fx faster; %.1f us a frame of %d atoms; "
                "%.1fx faster than reading the PDB trajectory\n",
                xtc.loadMs / 1000.0, xtcPeer.loadMs / 1000.0, xtcPeer.loadMs / xtc.loadMs,
                xtc.loadMs * 1000.0 / frameCount, atomTarget, ours.loadMs / xtc.loadMs);
    std::printf("XTC peak memory: %.0f MB vs %.0f MB\n", xtc.peakKb / 1024.0, xtcPeer.peakKb / 1024.0);

    std::printf("Quor MD TrajectoryLoader::loadXtc, the same view for playback:\n");
    Measurement view;
    if (!measure(app.applicationFilePath(), {"--load-view", workload.xtc, workload.segmentMap, workload.reference},
                 runs, view))
        return 1;
    std::printf("view load: %.2f s from XTC vs %.2f s from PDB -> %.1fx faster (goal: at least as fast); "
                "peak memory %.0f MB vs %.0f MB\n",
                view.loadMs / 1000.0, ours.loadMs / 1000.0, ours.loadMs / view.loadMs, view.peakKb / 1024.0,
                ours.peakKb / 1024.0);
    return 0;
}
