#pragma once

#include <QString>

#include <vector>

// One mdrun stage of a running pipeline and how far it has come.
struct StageProgress
{
    QString marker;              // the stage marker that opened it, e.g. "[9/12]"
    QString name;                // "Production MD"; empty when the marker opens no mdrun stage
    QString logPath;             // the stage's mdrun log, e.g. <run folder>/md.log
    bool minimization = false;   // steps are minimisation steps, not simulated time
    qint64 totalSteps = -1;      // nsteps of the stage's MDP file; negative when unknown or endless
    double dtPs = 0.001;         // MD time step, ps (the engine's default when the file sets none)
    qint64 logOffset = 0;        // bytes of the log already read
    bool stepValuesNext = false; // the last log line read was a "Step Time" header
    qint64 firstStep = -1;       // the first step seen; negative before any
    double firstSeconds = 0.0;   // stage clock when the first step was seen, s
    qint64 step = -1;            // the latest step seen; negative before any
    double stepSeconds = 0.0;    // stage clock when the latest step was seen, s
    double loggedNsPerDay = -1.0; // the log's closing performance figure; negative before it
};

// Where the run of a replicate set is: the replicate whose stages run now. A set's run script
// prepares the system once, then runs each replicate after a line "=== Replicate 2/3: rep_02 ===";
// every replicate prints the single run's markers from [7/12] on and its own DONE.
struct ReplicateRunPosition
{
    int number = 0;  // the replicate running now, from 1; 0 during the set's preparation
    int count = 0;   // replicates of the set; 0 for a single run
    QString folder;  // the running replicate's folder name, e.g. rep_02; empty outside a replicate
};

// A replicate line of a set's run output and where it starts in the text.
struct ReplicateLine
{
    qsizetype offset = 0;
    ReplicateRunPosition position;
};

// Follows an mdrun stage of the pipeline: its length from the run folder's MDP file, the steps
// from the stage's log (a "Step Time" block every nstlog steps, the performance line at the end)
// or from mdrun's own step lines when it runs with -v, and the line shown under the progress bar.
// Times are seconds on a stage clock the caller keeps. Stateless.
class RunProgress
{
public:
    // The pipeline's percent at the NVT marker [7/12], where a replicate's own stages begin.
    static constexpr int replicateStartPercent = 48;

    // The stage that marker opens in runFolder, read from the folder's MDP file; name stays empty
    // for a marker that opens no mdrun stage.
    static StageProgress stageFor(const QString& runFolder, const QString& marker);

    // Reads the complete lines the stage's log gained since the last call; seconds is the
    // stage clock now. A log that is not there yet is left for a later call.
    static void readLogTail(StageProgress& progress, double seconds);

    // Notes that the stage reached step at seconds on the stage clock.
    static void noteStep(StageProgress& progress, qint64 step, double seconds);

    // The number in the last mdrun step line of text ("step 1200, will finish ..."), negative
    // when text holds none.
    static qint64 lastStepLine(const QString& text);

    // The share of the stage done, 0 to 1; negative when the stage's length is unknown.
    static double fractionDone(const StageProgress& progress);

    // "Production MD · 6.2 / 10 ps · 41.3 ns/day · about 3 min left", or for the minimisation
    // "Minimization · step 300 / 5000 · up to 2 min left" (it may converge earlier); what cannot
    // be told yet is left out. seconds is the stage clock now. In Chinese for the window's
    // Chinese mode ("正式MD模擬 · 6.2 / 10 ps · 41.3 ns/day · 約剩餘 3 分鐘").
    static QString detailText(const StageProgress& progress, double seconds, bool chinese = false);

    // The replicate lines of text ("=== Replicate 2/3: rep_02 ===" at the start of a line), in order.
    static std::vector<ReplicateLine> replicateLines(const QString& text);

    // The whole set's percent for runPercent, the progress of one pipeline run (its stage
    // markers' percents, 100 at its DONE) at position: the set's preparation is the single run's
    // part up to the NVT marker, then each replicate has an equal share for its part from NVT
    // to DONE, so only the last replicate's DONE gives 100. For a single run: runPercent.
    static int setPercent(int runPercent, const ReplicateRunPosition& position);

    // "Replicate 2/3" ("重複模擬 2/3" in Chinese); empty outside a replicate.
    static QString replicateText(const ReplicateRunPosition& position, bool chinese = false);
};
