// Wall time of the result plot on a large series: writes a 1,000,000-point XVG file in the
// layout of gmx rms (header comments, title and axis directives, two columns) and times
// AnalysisPlotWidget::loadXvg, one paint at a typical plot size, the CSV export and the page
// exports (PNG 17 cm at 300 dpi, SVG 8.5 cm).
// Usage: xvg_benchmark [runs]
#include "plot/analysisplotwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

constexpr int pointTotal = 1000000;

QByteArray syntheticRmsdXvg()
{
    QByteArray out;
    out.reserve(qsizetype(pointTotal) * 26 + 1000);
    out += "# Synthetic RMSD series for load timing\n"
           "@    title \"RMSD\"\n"
           "@    xaxis  label \"Time (ps)\"\n"
           "@    yaxis  label \"RMSD (nm)\"\n"
           "@TYPE xy\n"
           "@ subtitle \"System after lsq fit to System\"\n";
    char line[64];
    for (int i = 0; i < pointTotal; ++i)
    {
        const double time = i * 0.002;
        const double rmsd = 0.25 * (1.0 - std::exp(-time / 50.0)) + 0.01 * std::sin(time);
        const int length = std::snprintf(line, sizeof line, "%12.7f %12.7f\n", time, rmsd);
        out.append(line, length);
    }
    return out;
}

// Runs the action the given number of times and returns the fastest and the mean wall time in ms.
template <typename Action>
void timeRuns(const char* what, int runs, Action action)
{
    double fastest = std::numeric_limits<double>::max();
    double total = 0.0;
    for (int run = 0; run < runs; ++run)
    {
        QElapsedTimer timer;
        timer.start();
        action();
        const double ms = timer.nsecsElapsed() / 1e6;
        fastest = std::min(fastest, ms);
        total += ms;
    }
    std::printf("%-28s fastest %8.1f ms, mean %8.1f ms over %d runs\n", what, fastest, total / runs, runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    const QString path = folder.filePath("rmsd.xvg");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(syntheticRmsdXvg()) < 0)
    {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();
    std::printf("XVG file: %d points, %.1f MB\n", pointTotal, file.size() / 1e6);

    AnalysisPlotWidget plot;
    plot.resize(1100, 420);
    timeRuns("loadXvg", runs, [&] {
        QString error;
        if (!plot.loadXvg(path, &error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
    });
    std::printf("series: %lld, points in series 0: %lld\n", qlonglong(plot.series.size()),
                qlonglong(plot.series.value(0).size()));

    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    timeRuns("paint 1100 x 420", runs, [&] { plot.render(&image); });

    const QString csvPath = folder.filePath("rmsd.csv");
    timeRuns("exportCsv", runs, [&] { plot.exportCsv(csvPath); });

    const QString pngPath = folder.filePath("rmsd.png");
    timeRuns("exportPng 17 cm 300 dpi", runs, [&] { plot.exportPng(pngPath, 17.0, 300); });
    const QString svgPath = folder.filePath("rmsd.svg");
    timeRuns("exportSvg 8.5 cm", runs, [&] { plot.exportSvg(svgPath, 8.5); });
    return 0;
}
