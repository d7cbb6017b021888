#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One generated project folder of a workspace: a run_ folder made by "Run GROMACS" or a
// prepared_ folder made by "Generate GROMACS project".
struct RunFolder
{
    enum Kind
    {
        Run,     // run_<stamp>[_n], or a project folder of another name
        Prepared // prepared_<stamp>[_n]: generated, never run by the window
    };

    QString path;            // clean absolute path
    QString name;            // folder name, e.g. run_20261220_101500
    Kind kind = Run;
    QString status;          // "running", "DONE", "FAIL", "unfinished" or "generated"
    double productionPs = -1.0; // production MD length in ps; negative when no file tells
    QStringList unitNames;   // protein units of display_segment_map.tsv, by unit number
};

// The run and prepared folders of a workspace, what state each is in, and the small status file
// the window keeps in a run folder while and after it runs the pipeline. Stateless.
class RunFolders
{
public:
    static const QString statusFileName; // "PIPELINE_STATUS.txt"

    // True when folder holds the marker files every generation writes (README_QUOR_MD.txt and
    // STRUCTURE_INTEGRITY_MODE.txt), whatever its name.
    static bool isProjectFolder(const QString& folder);

    // The folder new run and prepared folders go into when the user names folder as the
    // workspace: folder itself, or, when it is a project folder, the nearest folder above it
    // that is not one.
    static QString workspaceFor(const QString& folder);

    // The direct subfolders of workspace named run_<yyyyMMdd_HHmmss>[_n] or
    // prepared_<yyyyMMdd_HHmmss>[_n] that are project folders, newest first (by the stamp in the
    // name, then the number after it). runningFolder is the run the caller's pipeline is running
    // now, if any.
    static std::vector<RunFolder> list(const QString& workspace, const QString& runningFolder = QString());

    // The record of one project folder, of any name.
    static RunFolder read(const QString& folder, const QString& runningFolder = QString());

    // The status file of a run whose pipeline has just started: "running".
    static bool markRunning(const QString& folder, QString* error = nullptr);
    // The status file of a run whose pipeline has ended: "DONE" or "FAIL", then the detail lines
    // (the exit code, the failure reason).
    static bool markEnded(const QString& folder, bool succeeded, const QString& detail, QString* error = nullptr);

    // "run_20261220_101500  [DONE]": the folder's entry in a run list (the status in Chinese
    // for the window's Chinese mode).
    static QString entryText(const RunFolder& run, bool chinese = false);
    // "Production MD: 2 ps | Units: receptor, ligand | Folder: /data/ws/run_20261220_101500".
    static QString descriptionText(const RunFolder& run, bool chinese = false);
};
