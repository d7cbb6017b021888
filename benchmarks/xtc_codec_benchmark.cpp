// Time of the XTC codec alone, without the trajectory readers and metrics around it: XtcWriter
// encoding frames from positions (as derive's reference-anchored trajectory hands them over) and
// from their stored integers, and XtcReader decoding the written file, each as nanoseconds of CPU
// time per atom (user + system, which a loaded machine disturbs less than wall time) and of wall
// time, the medians over the runs, with the file's size.
//
// The workload: the first frame of an engine XTC file (default: the 12,075-atom solvated frame of
// the test data), with per-frame jitter of up to 0.03 nm, as a run moves its atoms, 200 frames
// held in memory.
//
// Usage: xtc_codec_benchmark [engine.xtc] [runs]
#include "trajectory/xtcfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr int frameCount = 200;
constexpr float jitterNm = 0.03f;

QString defaultEngineFile()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../tests/data/xtc/solvated.xtc");
}

bool jitteredFrames(const QString& path, std::vector<XtcFrame>& frames)
{
    XtcReader reader;
    XtcFrame first;
    QString error;
    if (!reader.open(path, &error) || !reader.next(first, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> jitter(-jitterNm, jitterNm);
    for (int index = 0; index < frameCount; ++index)
    {
        XtcFrame frame = first;
        frame.step = index * 1000;
        frame.time = float(index * 2);
        frame.scaled.clear();
        for (float& value : frame.positions)
            value += jitter(random);
        frames.push_back(std::move(frame));
    }
    return true;
}

// The frames with their positions rounded at their precision, as a reader hands them over.
std::vector<XtcFrame> readBack(const QString& path)
{
    std::vector<XtcFrame> frames;
    XtcReader reader;
    XtcFrame frame;
    if (reader.open(path))
        while (reader.next(frame))
            frames.push_back(frame);
    return frames;
}

bool writeAll(const QString& path, const std::vector<XtcFrame>& frames)
{
    XtcWriter writer;
    QString error;
    bool written = writer.open(path, &error);
    for (size_t index = 0; written && index < frames.size(); ++index)
        written = writer.write(frames[index], &error);
    if (written && writer.commit(&error))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

bool readAll(const QString& path, std::int64_t& checksum)
{
    XtcReader reader;
    XtcFrame frame;
    QString error;
    if (!reader.open(path, &error))
        return false;
    while (reader.next(frame, &error))
        checksum += frame.scaled.back();
    return reader.atEnd();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double cpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1.0e9 + double(now.tv_nsec);
}

template <typename Work>
bool report(const char* name, int runs, double atoms, Work work)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int run = 0; run < runs; ++run)
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuNanoseconds();
        if (!work())
            return false;
        cpu.push_back((cpuNanoseconds() - cpuStart) / atoms);
        wall.push_back(double(timer.nsecsElapsed()) / atoms);
    }
    std::printf("  %-28s cpu %6.1f ns/atom, wall %6.1f ns/atom\n", name, median(cpu), median(wall));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString engineFile = arguments.size() > 1 ? arguments[1] : defaultEngineFile();
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 7;
    QTemporaryDir dir;
    std::vector<XtcFrame> fromPositions;
    if (!dir.isValid() || !jitteredFrames(engineFile, fromPositions))
        return 1;
    const QString path = dir.filePath("codec.xtc");
    if (!writeAll(path, fromPositions))
        return 1;
    const std::vector<XtcFrame> fromIntegers = readBack(path);
    const double atoms = double(fromPositions.size()) * fromPositions.front().atomCount();
    std::printf("workload: %d frames of %d atoms from %s, %.1f MB as XTC\n", frameCount,
                fromPositions.front().atomCount(), qPrintable(engineFile), QFileInfo(path).size() / 1.0e6);
    std::int64_t checksum = 0;
    if (!report("XtcWriter, from positions:", runs, atoms, [&] { return writeAll(path, fromPositions); })
        || !report("XtcWriter, from integers:", runs, atoms, [&] { return writeAll(path, fromIntegers); })
        || !report("XtcReader:", runs, atoms, [&] { return readAll(path, checksum); }))
        return 1;
    std::printf("  checksum %lld\n", static_cast<long long>(checksum));
    return 0;
}
