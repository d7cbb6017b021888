#pragma once

#include "project/gromacsprojectsettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// Parameter values of an MDP text read as GROMACS reads them: "key = value" lines, ';' starts a
// comment, keys match without regard to case and with '-' and '_' alike.
class MdpReader
{
public:
    // The value the text gives key (trimmed; the first setting counts), empty when it sets none.
    static QString value(const QString& mdpText, const QString& key);
};

// What one run MDP file states about the length, temperature and saved frames of its stage,
// each value as written in the file (empty when the file does not set it).
struct MdpFileValues
{
    QString fileName;          // minim.mdp, nvt.mdp, npt.mdp or md.mdp
    bool custom = false;       // a custom text replaced the generated template
    QString nsteps;            // steps of the stage
    QString dt;                // time step, ps
    QString refT;              // reference temperature per coupling group, K
    QString nstxoutCompressed; // steps between saved compressed frames
};

// The settings a report or a later step works with, and where they came from.
struct RunSettingsRecord
{
    GromacsProjectSettings settings;     // projectDir is always the folder looked at
    std::vector<MdpFileValues> mdpFiles; // the four run MDP files, in run order
    bool stored = false;                 // read from the folder's RUN_SETTINGS.json
    QString generatedAt;                 // ISO 8601 time of generation; stored records only
    QString storedFileProblem;           // why a RUN_SETTINGS.json that is there could not be used
};

// RUN_SETTINGS.json: the settings a project was generated with, written beside its README so
// that reports and later steps use the run's own settings instead of the Setup form of the
// moment. Keys in English, numbers as JSON numbers. Stateless.
class RunSettings
{
public:
    static const QString fileName; // "RUN_SETTINGS.json"
    static constexpr int formatVersion = 1;

    // value in fixed notation with at most decimals decimals and no trailing zeros: 10, 0.4, 1000.
    static QString plainNumber(double value, int decimals);

    // The JSON text for a project generated with settings at the given time.
    static QString jsonText(const GromacsProjectSettings& settings, const QDateTime& generatedAt);

    // Reads folder's RUN_SETTINGS.json into record (stored = true, projectDir = folder). A key the
    // file lacks keeps the value record held. False, with the reason, when the file cannot be
    // read, is not a settings file of this format, or holds a value of the wrong type; record is
    // then unchanged. Custom MDP texts are not stored (the folder's MDP files hold them): they
    // come back empty, and mdpFiles says what the files state.
    static bool read(const QString& folder, RunSettingsRecord& record, QString* error = nullptr);

    // The settings of the project in formSettings.projectDir: those stored with the run, else
    // the form's (with storedFileProblem set when a stored file was there but unusable).
    static RunSettingsRecord forProject(const GromacsProjectSettings& formSettings);

    // What the four run MDP files generated from settings state.
    static std::vector<MdpFileValues> mdpFileValues(const GromacsProjectSettings& settings);

    // One line per value in which a custom MDP text that generation would use differs from the
    // template the settings give, e.g. "md.mdp: nsteps = 5000 where the settings give 500000".
    // Only the values the template sets are compared: nsteps, dt, ref_t, nstxout-compressed.
    static QStringList customMdpDifferences(const GromacsProjectSettings& settings);

    // "nsteps = 5000, dt = 0.002 ps (10 ps), ref_t = 300 300 K, nstxout-compressed = 50"; only
    // nsteps for minim.mdp, whose steps are minimisation steps, not time.
    static QString valuesText(const MdpFileValues& file);

    // The stage length a file states ("5000" steps for minim.mdp, "10 ps" otherwise, "unknown"
    // when it cannot be told), then "(custom <file> text; the settings give <settingsLength>)".
    static QString customLengthText(const MdpFileValues& file, const QString& settingsLength);
};
