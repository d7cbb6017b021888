// Wall time and peak memory of the derived interface metrics as users run them on a cluster:
// quormd-cli derive as a whole process (reading the trajectory, every metric, writing every series
// file, the reference-anchored trajectory and the reports), next to an MDAnalysis script
// (python3-mdanalysis) that reads the same trajectory and computes the same metrics: heavy-atom
// contacts within 0.45 nm, minimum and centre distance, fitted C-alpha RMSDs of both units and of
// the partner after fitting unit A, per-unit C-alpha RMSF and the native contact fraction. The
// script runs twice: reading frame by frame, and with the trajectory in memory (in_memory=True),
// as multi-pass MDAnalysis analyses (AlignTraj, then RMSF) hold it.
//
// The workload: the first frame of a real run (default: the committed 3al1 run), tiled to 8,000
// protein atoms with the atoms of protein unit 1 of every copy first and those of unit 2 after,
// so that the trajectory holds two units of 4,000 atoms each; then 1,000 frames with per-frame
// jitter and a blank chain column as gmx trjconv writes them (about 650 MB), a processed.pdb that
// gives the atoms their chains back, a segment map and an rmsd.xvg time axis. Each program runs as
// a child process, measured by wait4(), so that its peak resident memory is its own; each derive
// starts from the finished run without earlier derived outputs, as a user's first derive does.
//
// The same frames are also written as md_analysis_continuous.xtc (0.001 nm, as the engine writes
// them; processed.pdb is its reference), and derive runs on it as a new run does: without the PDB
// form of the reference-anchored trajectory, next to derive on the PDB trajectory as it ran before
// (anchored PDB form included) and without the anchored PDB form, and on the first quarter of the
// frames, to show its memory does not grow with the frames; MDAnalysis reads the XTC file too.
//
// Each measurement prints every run's wall and CPU time (user + system, from wait4()) and their
// medians, which a shared, loaded machine disturbs less than single runs; the comparisons use the
// medians. --derive-only leaves out the MDAnalysis script; --keep leaves the workload folder in
// place (its path is printed), for profiling quormd-cli derive on it.
//
// Usage: metrics_benchmark [real-run-folder] [runs] [--derive-only] [--keep]
#include "project/runsettings.h"
#include "trajectory/xtcfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <vector>

extern char** environ;

namespace
{

constexpr int atomsPerUnit = 4000;
constexpr int frameCount = 1000;
constexpr double picosecondsPerFrame = 2.0;
constexpr float jitterAngstrom = 0.3f;
constexpr double tileSpacing = 45.0; // angstrom between tiled copies

const char* const unitNames[] = {"tiled_unit_1", "tiled_unit_2"};
const char* const derivedOutputs[] = {
    "ppi_partner_relative_ca_rmsd.xvg", "protein1_ca_rmsd.xvg", "protein2_ca_rmsd.xvg", "protein1_ca_rmsf.xvg",
    "protein2_ca_rmsf.xvg", "ppi_native_heavy_contact_fraction.xvg", "ppi_heavy_atom_contacts_0p45nm.xvg",
    "ppi_contacts.xvg", "ppi_mindist.xvg", "ppi_com_distance.xvg", "ppi_hbonds.xvg", "ppi_salt_bridges.xvg",
    "ppi_residue_contact_occupancy.tsv", "ppi_interface_residues_A.tsv", "ppi_interface_residues_B.tsv",
    "ppi_hbond_occupancy.tsv", "ppi_salt_bridge_occupancy.tsv", "md_reference_anchored_trajectory.pdb",
    "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt",
};

const char* const mdanalysisPeer = R"(
import resource, sys, time, warnings
warnings.filterwarnings("ignore")
start = time.perf_counter()
import numpy as np
import MDAnalysis as mda
from MDAnalysis.analysis import align, rms
from MDAnalysis.lib.distances import calc_bonds, capped_distance, distance_array

folder = sys.argv[1]
trajectory = sys.argv[3] if len(sys.argv) > 3 else "md_analysis_continuous.pdb"
universe = mda.Universe(folder + "/processed.pdb", folder + "/" + trajectory, in_memory=sys.argv[2] == "memory")
heavy = [universe.select_atoms("chainID %s and not name H*" % chain) for chain in ("A", "B")]
calpha = [universe.select_atoms("chainID %s and name CA" % chain) for chain in ("A", "B")]
cutoff = 4.5

def fitted(mobile, reference, reference_centre):
    mobile_centre = mobile.mean(axis=0)
    rotation, _ = align.rotation_matrix(mobile - mobile_centre, reference - reference_centre)
    return rotation, mobile_centre

reference_ca = [group.positions.copy() for group in calpha]
reference_centres = [positions.mean(axis=0) for positions in reference_ca]
native = capped_distance(heavy[0].positions, heavy[1].positions, max_cutoff=cutoff, return_distances=False)
sums = [np.zeros_like(positions, dtype=np.float64) for positions in reference_ca]
squares = [np.zeros(len(positions)) for positions in reference_ca]
contacts, minimum, centre, partner, native_fraction = [], [], [], [], []
self_rmsd = [[], []]
for frame in universe.trajectory:
    a, b = heavy[0].positions, heavy[1].positions
    pairs, distances = capped_distance(a, b, max_cutoff=cutoff, return_distances=True)
    contacts.append(len(pairs))
    minimum.append(distances.min() if len(distances) else distance_array(a, b).min())
    centre.append(np.linalg.norm(a.mean(axis=0) - b.mean(axis=0)))
    native_fraction.append(np.mean(calc_bonds(a[native[:, 0]], b[native[:, 1]]) <= cutoff) if len(native) else 0.0)
    for unit in (0, 1):
        current = calpha[unit].positions
        self_rmsd[unit].append(rms.rmsd(current, reference_ca[unit], center=True, superposition=True))
        rotation, centre_now = fitted(current, reference_ca[unit], reference_centres[unit])
        placed = (current - centre_now) @ rotation.T + reference_centres[unit]
        sums[unit] += placed
        squares[unit] += (placed.astype(np.float64) ** 2).sum(axis=1)
        if unit == 0:
            partner_placed = (calpha[1].positions - centre_now) @ rotation.T + reference_centres[0]
            partner.append(np.sqrt(((partner_placed - reference_ca[1]) ** 2).sum(axis=1).mean()))
frames = len(contacts)
rmsf = [np.sqrt(np.maximum(squares[u] / frames - ((sums[u] / frames) ** 2).sum(axis=1), 0.0)) for u in (0, 1)]
seconds = time.perf_counter() - start
print("wall_s=%.2f frames=%d mean_contacts=%.4f mean_mindist_nm=%.6f mean_rmsf_nm=%.5f" % (
    seconds, frames, np.mean(contacts), np.mean(minimum) / 10.0, np.mean(rmsf[0]) / 10.0))
)";

struct RealFrame
{
    QList<QByteArray> lines;  // atom lines of the first MODEL block
    std::vector<int> unitOf;  // 0 or 1 for each line: the protein unit of its chain
};

// The chains of each protein unit number, from a segment map.
std::map<QByteArray, int> unitOfChain(const QString& segmentMap)
{
    std::map<QByteArray, int> units;
    QFile file(segmentMap);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return units;
    while (!file.atEnd())
    {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        if (fields.size() >= 5 && !fields[0].startsWith('#') && (fields[1] == "1" || fields[1] == "2"))
            units[fields[0]] = fields[1].toInt() - 1;
    }
    return units;
}

QList<QByteArray> atomLines(const QString& path, bool firstModelOnly)
{
    QList<QByteArray> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd())
    {
        const QByteArray line = file.readLine().chopped(1);
        if (firstModelOnly && line.startsWith("ENDMDL"))
            break;
        if ((line.startsWith("ATOM") || line.startsWith("HETATM")) && line.size() >= 54)
            lines << line;
    }
    return lines;
}

// The real run's first frame, its atoms told apart by unit through processed.pdb and the map.
bool readRealFrame(const QDir& run, RealFrame& frame)
{
    const QString trajectory = QFileInfo::exists(run.filePath("md_analysis_continuous.pdb"))
                                   ? run.filePath("md_analysis_continuous.pdb")
                                   : run.filePath("md_gui_continuous_trajectory.pdb");
    frame.lines = atomLines(trajectory, true);
    const QList<QByteArray> reference = atomLines(run.filePath("processed.pdb"), true);
    const std::map<QByteArray, int> units = unitOfChain(run.filePath("display_segment_map.tsv"));
    if (frame.lines.isEmpty() || reference.size() != frame.lines.size())
        return false;
    for (const QByteArray& line : reference)
    {
        const auto unit = units.find(line.mid(21, 1));
        if (unit == units.end())
            return false;
        frame.unitOf.push_back(unit->second);
    }
    return true;
}

struct TiledAtom
{
    QByteArray line; // the real line; serial, chain and coordinates are filled in per frame
    float x, y, z;   // angstrom, shifted to its copy's place
    char chain;      // 'A' for unit 1, 'B' for unit 2
};

QByteArray placed(const QByteArray& line, int serial, char chain, float x, float y, float z)
{
    char coordinates[32];
    std::snprintf(coordinates, sizeof coordinates, "%8.3f%8.3f%8.3f", x, y, z);
    QByteArray result = line;
    result.replace(6, 5, QByteArray::number(serial % 100000).rightJustified(5, ' '));
    result[21] = chain;
    result.replace(30, 24, coordinates);
    return result;
}

// Unit 1's atoms of copy after copy, then unit 2's, 4,000 of each.
std::vector<TiledAtom> tileUnits(const RealFrame& real)
{
    std::vector<TiledAtom> atoms;
    for (int unit = 0; unit < 2; ++unit)
    {
        int taken = 0;
        for (int copy = 0; taken < atomsPerUnit; ++copy)
        {
            const double dx = tileSpacing * (copy % 4);
            const double dy = tileSpacing * ((copy / 4) % 4);
            const double dz = tileSpacing * (copy / 16);
            for (int index = 0; index < real.lines.size() && taken < atomsPerUnit; ++index)
            {
                if (real.unitOf[size_t(index)] != unit)
                    continue;
                const QByteArray& line = real.lines[index];
                atoms.push_back(TiledAtom{line, float(line.mid(30, 8).trimmed().toDouble() + dx),
                                          float(line.mid(38, 8).trimmed().toDouble() + dy),
                                          float(line.mid(46, 8).trimmed().toDouble() + dz), unit == 0 ? 'A' : 'B'});
                ++taken;
            }
        }
    }
    return atoms;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The frames of the workload as the engine's XTC files hold them: every frame, and the first quarter.
struct XtcWorkload
{
    XtcWriter all;
    XtcWriter quarter;
    XtcFrame frame;
};

bool openXtcWorkload(const QDir& project, XtcWorkload& xtc)
{
    xtc.frame.box = {{{18.0f, 0.0f, 0.0f}, {0.0f, 18.0f, 0.0f}, {0.0f, 0.0f, 18.0f}}};
    return xtc.all.open(project.filePath("md_analysis_continuous.xtc"))
           && xtc.quarter.open(project.filePath("md_analysis_quarter.xtc"));
}

bool writeProject(const std::vector<TiledAtom>& atoms, const QDir& project, qint64& trajectoryBytes)
{
    QByteArray processed = "TITLE     Tiled copies of a real frame\nMODEL        1\n";
    for (size_t index = 0; index < atoms.size(); ++index)
        processed += placed(atoms[index].line, int(index + 1), atoms[index].chain, atoms[index].x, atoms[index].y,
                            atoms[index].z)
                     + '\n';
    processed += "TER\nENDMDL\n";
    const QByteArray map = QByteArray("# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\t"
                                      "segment_count\nA\t1\t")
                           + unitNames[0] + "\t1\t1\nB\t2\t" + unitNames[1] + "\t1\t1\n";
    QByteArray rmsd = "@    title \"RMSD\"\n@    xaxis  label \"Time (ps)\"\n@TYPE xy\n";
    for (int frame = 0; frame < frameCount; ++frame)
        rmsd += QByteArray::number(frame * picosecondsPerFrame, 'f', 7) + "    0.1000000\n";
    if (!writeFile(project.filePath("processed.pdb"), processed)
        || !writeFile(project.filePath("display_segment_map.tsv"), map)
        || !writeFile(project.filePath("rmsd.xvg"), rmsd))
        return false;
    // A run whose trajectories have no PDB copies, as new runs are.
    GromacsProjectSettings settings;
    settings.writePdbTrajectories = false;
    if (!writeFile(project.filePath(RunSettings::fileName),
                   RunSettings::jsonText(settings, QDateTime::currentDateTimeUtc()).toUtf8()))
        return false;
    XtcWorkload xtc;
    if (!openXtcWorkload(project, xtc))
        return false;
    xtc.frame.positions.resize(3 * atoms.size());

    QFile file(project.filePath("md_analysis_continuous.pdb"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> jitter(-jitterAngstrom, jitterAngstrom);
    QByteArray block;
    for (int frame = 0; frame < frameCount; ++frame)
    {
        block = "REMARK    GENERATED BY TRJCONV\nTITLE     Tiled frame t= "
                + QByteArray::number(frame * picosecondsPerFrame, 'f', 5) + " step= "
                + QByteArray::number(frame * 1000) + "\nMODEL " + QByteArray::number(frame + 1).rightJustified(8, ' ')
                + "\n";
        for (size_t index = 0; index < atoms.size(); ++index)
        {
            const TiledAtom& atom = atoms[index];
            const float x = atom.x + jitter(random), y = atom.y + jitter(random), z = atom.z + jitter(random);
            block += placed(atom.line, int(index + 1), ' ', x, y, z) + '\n';
            xtc.frame.positions[3 * index] = x / 10.0f;
            xtc.frame.positions[3 * index + 1] = y / 10.0f;
            xtc.frame.positions[3 * index + 2] = z / 10.0f;
        }
        block += "TER\nENDMDL\n";
        if (file.write(block) != block.size())
            return false;
        xtc.frame.step = frame * 1000;
        xtc.frame.time = float(frame * picosecondsPerFrame);
        if (!xtc.all.write(xtc.frame) || (frame < frameCount / 4 && !xtc.quarter.write(xtc.frame)))
            return false;
    }
    trajectoryBytes = file.size();
    return xtc.all.commit() && xtc.quarter.commit();
}

struct Measurement
{
    double wallSeconds = 0.0; // the median over the runs
    double cpuSeconds = 0.0;  // user + system, the median over the runs
    long peakKb = 0;
    QString output; // the child's standard output
};

// Runs the command with its standard output in a file and measures it with wait4().
bool runMeasured(const QStringList& command, const QString& outputPath, Measurement& measurement)
{
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = outputPath.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    measurement.wallSeconds = timer.nsecsElapsed() / 1.0e9;
    measurement.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                             + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
    measurement.peakKb = usage.ru_maxrss;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly))
        measurement.output = QString::fromUtf8(file.readAll()).trimmed();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Median wall and CPU times and the largest peak over the runs; the files in removedBefore are
// deleted before each run.
bool measure(const char* name, const QStringList& command, const QString& outputPath, int runs,
             const QStringList& removedBefore, Measurement& result)
{
    std::printf("%s\n", name);
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int run = 0; run < runs; ++run)
    {
        for (const QString& path : removedBefore)
            QFile::remove(path);
        Measurement measurement;
        if (!runMeasured(command, outputPath, measurement))
        {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(command.join(' ')), qPrintable(measurement.output));
            return false;
        }
        std::printf("  run %d: wall %.2f s, cpu %.2f s, peak %.0f MB\n", run + 1, measurement.wallSeconds,
                    measurement.cpuSeconds, measurement.peakKb / 1024.0);
        std::fflush(stdout);
        walls.push_back(measurement.wallSeconds);
        cpus.push_back(measurement.cpuSeconds);
        result.peakKb = std::max(result.peakKb, measurement.peakKb);
        result.output = measurement.output;
    }
    result.wallSeconds = median(walls);
    result.cpuSeconds = median(cpus);
    std::printf("  median: wall %.2f s, cpu %.2f s\n", result.wallSeconds, result.cpuSeconds);
    return true;
}

// The same means as the peer prints, from the written series, to show both measured the same.
QString seriesMeans(const QDir& project)
{
    const auto mean = [&](const char* name) {
        QFile file(project.filePath(name));
        double sum = 0.0;
        int count = 0;
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            while (!file.atEnd())
            {
                const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
                if (fields.size() == 2 && !fields[0].startsWith('@'))
                {
                    sum += fields[1].toDouble();
                    ++count;
                }
            }
        return count > 0 ? sum / count : 0.0;
    };
    return QString("mean_contacts=%1 mean_mindist_nm=%2 mean_rmsf_nm=%3")
        .arg(mean("ppi_contacts.xvg"), 0, 'f', 4)
        .arg(mean("ppi_mindist.xvg"), 0, 'f', 6)
        .arg(mean("protein1_ca_rmsf.xvg"), 0, 'f', 5);
}

QString defaultRealRun()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../tests/data/metrics/3al1_run");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool withPeer = arguments.removeAll(QStringLiteral("--derive-only")) == 0;
    const bool keep = arguments.removeAll(QStringLiteral("--keep")) > 0;
    const QString realRun = arguments.size() > 1 ? arguments[1] : defaultRealRun();
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;
    const QString cli = QDir(app.applicationDirPath()).filePath("quormd-cli");
    if (!QFileInfo(cli).isExecutable())
    {
        std::fprintf(stderr, "build quormd-cli first: %s\n", qPrintable(cli));
        return 1;
    }

    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    RealFrame real;
    qint64 bytes = 0;
    if (!dir.isValid() || !readRealFrame(QDir(realRun), real)
        || !writeProject(tileUnits(real), QDir(dir.path()), bytes))
    {
        std::fprintf(stderr, "cannot build the workload from %s\n", qPrintable(realRun));
        return 1;
    }
    std::printf("workload: %d frames of %d atoms (two units of %d) from %s, %.0f MB, in %s\n", frameCount,
                2 * atomsPerUnit, atomsPerUnit, qPrintable(realRun), bytes / 1.0e6, qPrintable(dir.path()));

    QStringList outputs;
    for (const char* name : derivedOutputs)
        outputs << dir.filePath(QLatin1String(name));
    outputs << dir.filePath("md_reference_anchored_trajectory.xtc") << dir.filePath("md_reference_anchored_reference.pdb");
    const QStringList derive = {cli, "derive", dir.path(), "--unit-a", unitNames[0], "--unit-b", unitNames[1]};
    const QStringList onPdb = derive + QStringList({"--trajectory", dir.filePath("md_analysis_continuous.pdb")});
    Measurement ours;
    if (!measure("quormd-cli derive on the PDB trajectory, with the anchored PDB form, as before (read, metrics, "
                 "every output file):",
                 onPdb + QStringList("--pdb-trajectories"), dir.filePath("derive.out"), runs, outputs, ours))
        return 1;
    Measurement onPdbOnly;
    Measurement onXtc;
    Measurement onXtcQuarter;
    if (!measure("quormd-cli derive on the PDB trajectory, without the anchored PDB form:", onPdb,
                 dir.filePath("derive.out"), runs, outputs, onPdbOnly)
        || !measure("quormd-cli derive on the XTC trajectory, as a new run (the default):", derive,
                    dir.filePath("derive.out"), runs, outputs, onXtc)
        || !measure("quormd-cli derive on the first quarter of the XTC frames:",
                    derive + QStringList({"--trajectory", dir.filePath("md_analysis_quarter.xtc")}),
                    dir.filePath("derive.out"), runs, outputs, onXtcQuarter))
        return 1;
    std::printf("  derive on XTC: %.2f s vs %.2f s on PDB as before -> %.1fx faster, vs %.2f s on PDB without the "
                "anchored PDB form -> %.1fx faster (goal: at least 2x)\n",
                onXtc.wallSeconds, ours.wallSeconds, ours.wallSeconds / onXtc.wallSeconds, onPdbOnly.wallSeconds,
                onPdbOnly.wallSeconds / onXtc.wallSeconds);
    std::printf("  cpu time: %.2f s on XTC vs %.2f s on PDB as before -> %.1fx less, vs %.2f s on PDB without the "
                "anchored PDB form -> %.1fx less\n",
                onXtc.cpuSeconds, ours.cpuSeconds, ours.cpuSeconds / onXtc.cpuSeconds, onPdbOnly.cpuSeconds,
                onPdbOnly.cpuSeconds / onXtc.cpuSeconds);
    std::printf("  derive on XTC peak memory: %.0f MB for %d frames, %.0f MB for %d (goal: flat in frames); "
                "%.0f MB on PDB\n",
                onXtc.peakKb / 1024.0, frameCount, onXtcQuarter.peakKb / 1024.0, frameCount / 4,
                ours.peakKb / 1024.0);
    if (!withPeer)
        return 0;
    // The outputs of the full XTC derive, for the comparison with the peer below.
    Measurement again;
    if (!measure("quormd-cli derive on the XTC trajectory once more:", derive, dir.filePath("derive.out"), 1, outputs,
                 again))
        return 1;
    const char* const peerModes[][4] = {{"frames", "frame by frame", "md_analysis_continuous.pdb", "PDB"},
                                        {"memory", "trajectory in memory", "md_analysis_continuous.pdb", "PDB"},
                                        {"frames", "frame by frame", "md_analysis_continuous.xtc", "XTC"}};
    for (const auto& [mode, description, trajectory, form] : peerModes)
    {
        Measurement peer;
        const QByteArray name = QByteArray("MDAnalysis script on the ") + form + " trajectory, " + description
                                + " (read, contacts, minimum and centre distances, fitted RMSDs, RMSF, native "
                                  "fraction):";
        if (!measure(name.constData(), {"/usr/bin/python3", "-c", mdanalysisPeer, dir.path(), mode, trajectory},
                     dir.filePath("peer.out"), runs, {}, peer))
            return 1;
        const Measurement& mine = QByteArray(form) == "XTC" ? onXtc : ours;
        std::printf("  same metrics: ours %s (derive on XTC)\n                peer %s\n",
                    qPrintable(seriesMeans(QDir(dir.path()))), qPrintable(peer.output));
        std::printf("  wall time: %.2f s vs %.2f s -> %.1fx faster (goal: at least 10x)\n", mine.wallSeconds,
                    peer.wallSeconds, peer.wallSeconds / mine.wallSeconds);
        std::printf("  peak memory: %.0f MB vs %.0f MB -> %.2f of MDAnalysis (goal: at most 1)\n",
                    mine.peakKb / 1024.0, peer.peakKb / 1024.0, double(mine.peakKb) / double(peer.peakKb));
    }
    return 0;
}
