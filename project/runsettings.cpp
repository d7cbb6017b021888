// RUN_SETTINGS.json written and read back, the MDP value reader, and what the run MDP files
// state compared with the settings.
#include "project/runsettings.h"

#include "project/gromacsproject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

// Converts project settings to the JSON record and back, and reports where the run MDP texts
// depart from those settings. jsonText only builds the text, while read loads it from a project
// folder into a record. forProject starts from the form's settings and lets a readable record
// override them. The values recorded for each MDP file are parsed from the text of that file, not
// copied from the settings, so custom texts are described as written. An empty string stands for a
// value that is not set throughout, and the JSON simply omits such keys.
QString RunSettings::plainNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point the zeros are significant: with 0 decimals, 100 must not be cut to
    // 1. With 3 decimals, 2.500 becomes 2.5 and 2.000 becomes 2.
    if (text.contains(QLatin1Char('.')))
    {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

const QString RunSettings::fileName = QStringLiteral("RUN_SETTINGS.json");

namespace
{

// The values of an MDP file that decide a stage's length, temperature and saved frames.
const QStringList comparedMdpKeys = {"nsteps", "dt", "ref_t", "nstxout-compressed"};

// GROMACS ignores case and treats "-" and "_" alike in MDP keys, so "nstxout-compressed" and
// "nstxout_compressed" must be found as the same key.
QString normalizedMdpKey(const QString& key)
{
    return key.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// Splits values that hold one entry per coupling group, such as ref_t. An empty value gives an
// empty list, not a list with one empty token.
QStringList valueTokens(const QString& value)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return value.split(whiteSpace, Qt::SkipEmptyParts);
}

bool finiteNumber(const QString& text, double& number)
{
    bool ok = false;
    number = text.toDouble(&ok);
    return ok && std::isfinite(number);
}

// Numbers compare by value, so "300" matches "300.0"; anything else by its text.
bool sameMdpValue(const QString& first, const QString& second)
{
    const QStringList firstTokens = valueTokens(first);
    const QStringList secondTokens = valueTokens(second);
    // "300" and "300 300" count as different, because the number of groups is part of the value.
    if (firstTokens.size() != secondTokens.size())
        return false;
    for (qsizetype index = 0; index < firstTokens.size(); ++index)
    {
        double a = 0.0;
        double b = 0.0;
        if (finiteNumber(firstTokens[index], a) && finiteNumber(secondTokens[index], b))
        {
            // The tolerance is relative for values above 1 and absolute below. At 300 it is 3e-7,
            // and for a dt of 0.002 it is 1e-9.
            if (std::abs(a - b) > 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}))
                return false;
        }
        else if (firstTokens[index].compare(secondTokens[index], Qt::CaseInsensitive) != 0)
        {
            return false;
        }
    }
    return true;
}

bool isMinimization(const MdpFileValues& file)
{
    return file.fileName == QLatin1String("minim.mdp");
}

// nsteps x dt in ps; false when either is missing, not a number, or the steps are negative
// (-1 asks GROMACS for an endless run).
bool stageLengthPs(const MdpFileValues& file, double& lengthPs)
{
    // An empty nsteps or dt fails the number check, so a key that is not set needs no test of its
    // own. On false, lengthPs is left as it was.
    double steps = 0.0;
    double dt = 0.0;
    if (!finiteNumber(file.nsteps, steps) || !finiteNumber(file.dt, dt) || steps < 0.0)
        return false;
    lengthPs = steps * dt;
    return true;
}

QString shownValue(const QString& key, const QString& value, const QString& unit)
{
    return value.isEmpty() ? key + " not set" : key + " = " + value + unit;
}

QString isoTimeWithOffset(const QDateTime& time)
{
    // Qt writes a local time in ISO form without its offset. Converting to a fixed offset first
    // keeps it in the text, as in 2026-12-20T10:15:00+08:00, so the moment stays clear in another
    // time zone.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// One MDP value as JSON: a number when it is one, else the text as written.
QJsonValue jsonNumberOrText(const QString& value)
{
    double number = 0.0;
    if (finiteNumber(value, number))
        return number;
    return value;
}

// A value per coupling group as a JSON array of numbers, else the text as written.
QJsonValue jsonNumbersOrText(const QString& value)
{
    // "300 300" becomes [300, 300]. A single token that is not a number makes the whole value go
    // out as its original text, so nothing is lost or half converted. Callers skip empty values,
    // which would otherwise become an empty array.
    QJsonArray numbers;
    for (const QString& token : valueTokens(value))
    {
        double number = 0.0;
        if (!finiteNumber(token, number))
            return value;
        numbers.append(number);
    }
    return numbers;
}

QString mdpValueFromJson(const QJsonValue& value)
{
    // The shortest form that reads back to the same double, so 0.002 returns as "0.002" without
    // rounding noise.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isArray())
    {
        QStringList tokens;
        // The recursion handles one value for each coupling group and joins them with spaces, the
        // form an MDP file uses.
        for (const QJsonValue& item : value.toArray())
            tokens << mdpValueFromJson(item);
        return tokens.join(QLatin1Char(' '));
    }
    // A missing key or a null also ends here and gives an empty string, which restores the "not
    // set" state that mdpFileJson expresses by leaving the key out.
    return value.toString();
}

QJsonObject mdpFileJson(const MdpFileValues& file)
{
    QJsonObject object;
    object["file"] = file.fileName;
    object["source"] = file.custom ? "custom" : "template";
    if (!file.nsteps.isEmpty())
        object["nsteps"] = jsonNumberOrText(file.nsteps);
    if (!file.dt.isEmpty())
        object["dtPs"] = jsonNumberOrText(file.dt);
    if (!file.refT.isEmpty())
        object["refTK"] = jsonNumbersOrText(file.refT);
    if (!file.nstxoutCompressed.isEmpty())
        object["nstxoutCompressed"] = jsonNumberOrText(file.nstxoutCompressed);
    double lengthPs = 0.0;
    // A derived value for whoever reads the JSON; mdpFiles does not load it back. The minimization
    // has none, since its steps are not time.
    if (!isMinimization(file) && stageLengthPs(file, lengthPs))
        object["lengthPs"] = lengthPs;
    return object;
}

// Takes the values a settings object holds into existing variables, remembering the first key
// whose value has the wrong type. Keys that are absent leave their variable alone.
class JsonFields
{
public:
    // Keeps a reference, not a copy, so the object must outlive this reader and cannot be a
    // temporary.
    explicit JsonFields(const QJsonObject& object) : object(object) {}

    void text(const char* key, QString& target)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (accepts(key, value, value.isString(), "a text"))
            target = value.toString();
    }

    void real(const char* key, double& target)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (accepts(key, value, value.isDouble(), "a number"))
            target = value.toDouble();
    }

    void integer(const char* key, int& target)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        const double number = value.toDouble();
        // JSON numbers are doubles, so 5000.0 is accepted and 2.5 is not. The range test must come
        // before the cast, because converting a double outside the range of int is undefined
        // behaviour.
        const bool whole = value.isDouble() && number == std::trunc(number) && number >= INT_MIN && number <= INT_MAX;
        if (accepts(key, value, whole, "a whole number"))
            target = int(number);
    }

    void flag(const char* key, bool& target)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (accepts(key, value, value.isBool(), "true or false"))
            target = value.toBool();
    }

    void mdpFiles(const char* key, std::vector<MdpFileValues>& target)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!accepts(key, value, value.isArray(), "a list of MDP files"))
            return;
        // The list is collected separately and then replaces the target as a whole, so entries
        // that forProject took from the form do not mix with the recorded ones.
        std::vector<MdpFileValues> files;
        for (const QJsonValue& item : value.toArray())
        {
            const QJsonObject entry = item.toObject();
            MdpFileValues file;
            file.fileName = entry.value("file").toString();
            // Any source other than "custom", a missing one included, counts as the template.
            file.custom = entry.value("source").toString() == QLatin1String("custom");
            file.nsteps = mdpValueFromJson(entry.value("nsteps"));
            file.dt = mdpValueFromJson(entry.value("dtPs"));
            file.refT = mdpValueFromJson(entry.value("refTK"));
            file.nstxoutCompressed = mdpValueFromJson(entry.value("nstxoutCompressed"));
            files.push_back(file);
        }
        target = files;
    }

    QString problem; // "<key> is not <expected>" for the first mistyped value

private:
    bool accepts(const char* key, const QJsonValue& value, bool rightType, const char* expected)
    {
        // An absent key is no error and leaves the target alone. A null is present but of the
        // wrong type, so it is reported.
        if (value.isUndefined())
            return false;
        // Reading goes on after a mistyped value, but only the first is kept. Callers therefore
        // test problem once, after all fields have been requested.
        if (!rightType && problem.isEmpty())
            problem = QString::fromLatin1(key) + " is not " + QString::fromLatin1(expected);
        return rightType;
    }

    const QJsonObject& object;
};

// Each key must match the one jsonText writes. A key that is absent keeps what the record held on
// entry, which for forProject is the value from the form.
void readSettingsFields(JsonFields& fields, RunSettingsRecord& record)
{
    GromacsProjectSettings& settings = record.settings;
    fields.text("generatedAt", record.generatedAt);
    fields.text("gmxPath", settings.gmxPath);
    fields.text("gmxReport", settings.gmxReport);
    fields.text("gpuDecision", settings.gpuDecision);
    fields.text("forceField", settings.forceField);
    fields.text("waterModel", settings.waterModel);
    fields.real("temperatureK", settings.environment.temperatureK);
    fields.real("pressureBar", settings.environment.pressureBar);
    fields.real("naclMolar", settings.naclMolar);
    fields.real("kclMolar", settings.kclMolar);
    fields.real("boxDistanceNm", settings.boxDistanceNm);
    fields.integer("cpuThreads", settings.cpuThreads);
    fields.flag("useGpu", settings.useGpu);
    fields.integer("minimizationSteps", settings.minimizationSteps);
    fields.integer("nvtPs", settings.nvtPs);
    fields.integer("nptPs", settings.nptPs);
    fields.integer("productionPs", settings.productionPs);
    fields.integer("approxFrames", settings.approxFrames);
    fields.integer("randomSeed", settings.randomSeed);
    fields.flag("exploratoryTerSplit", settings.exploratoryTerSplit);
    fields.text("initialPoseMode", settings.initialPoseMode);
    fields.flag("ignoreHydrogens", settings.ignoreHydrogens);
    fields.flag("useCustomMdp", settings.useCustomMdp);
    // A record from before the choice existed belongs to a run whose trajectories all had PDB copies.
    settings.writePdbTrajectories = true;
    // Must follow the assignment above: an absent key leaves the true just set instead of the
    // form's choice, while a recorded false still overrides it.
    fields.flag("writePdbTrajectories", settings.writePdbTrajectories);
    fields.mdpFiles("mdpFiles", record.mdpFiles);
}

// The cluster block exists only for a project generated for Slurm.
QJsonObject slurmJson(const SlurmRunSettings& slurm)
{
    // readSlurmFields reads these same keys back, so a renamed key must change in both places.
    // Note that cliPath is stored as "quormdCli".
    return {
        {"partition", slurm.partition},       {"account", slurm.account},
        {"wallTime", slurm.wallTime},         {"nodes", slurm.nodes},
        {"ranksPerNode", slurm.ranksPerNode}, {"threadsPerRank", slurm.threadsPerRank},
        {"gpusPerNode", slurm.gpusPerNode},   {"gmxPath", slurm.gmxPath},
        {"jobSetup", slurm.jobSetup},         {"quormdCli", slurm.cliPath},
    };
}

void readSlurmFields(const QJsonObject& object, RunSettingsRecord& record, QString& problem)
{
    const QJsonValue block = object.value("slurm");
    // Without the block the settings stay as read left them, freshly reset.
    if (block.isUndefined())
        return;
    if (!block.isObject())
    {
        problem = "slurm is not an object";
        return;
    }
    // A named copy, because JsonFields refers to the object and would be left dangling by a
    // temporary.
    const QJsonObject slurmObject = block.toObject();
    JsonFields fields(slurmObject);
    SlurmRunSettings& slurm = record.settings.slurm;
    // The presence of the block is what turns Slurm on when reading; "whereToRun" is written but
    // not consulted.
    slurm.enabled = true;
    fields.text("partition", slurm.partition);
    fields.text("account", slurm.account);
    fields.text("wallTime", slurm.wallTime);
    fields.integer("nodes", slurm.nodes);
    fields.integer("ranksPerNode", slurm.ranksPerNode);
    fields.integer("threadsPerRank", slurm.threadsPerRank);
    fields.integer("gpusPerNode", slurm.gpusPerNode);
    fields.text("gmxPath", slurm.gmxPath);
    fields.text("jobSetup", slurm.jobSetup);
    fields.text("quormdCli", slurm.cliPath);
    if (!fields.problem.isEmpty())
        problem = "slurm." + fields.problem;
}

// The recorded-only copies of the salts follow the values read.
void keepEnvironmentCopies(GromacsProjectSettings& settings)
{
    settings.environment.naclMolar = settings.naclMolar;
    settings.environment.kclMolar = settings.kclMolar;
    // NaCl and KCl are both 1:1 salts, so each adds its molarity to the ionic strength: 0.10 M and
    // 0.05 M give 0.15 M.
    settings.environment.ionicStrengthMolar = settings.naclMolar + settings.kclMolar;
}

} // namespace

QString MdpReader::value(const QString& mdpText, const QString& key)
{
    const QString wanted = normalizedMdpKey(key);
    for (const QString& line : mdpText.split(QLatin1Char('\n')))
    {
        // Cuts the comment off first, so an "=" after a ";" is not taken for a setting. "ref-t =
        // 300 300 ; K" looked up as "ref_t" gives "300 300".
        const QString setting = line.section(QLatin1Char(';'), 0, 0);
        const qsizetype equals = setting.indexOf(QLatin1Char('='));
        if (equals >= 0 && normalizedMdpKey(setting.left(equals)) == wanted)
            return setting.mid(equals + 1).trimmed();
    }
    return QString();
}

QString RunSettings::jsonText(const GromacsProjectSettings& settings, const QDateTime& generatedAt)
{
    QJsonArray mdpFiles;
    for (const MdpFileValues& file : mdpFileValues(settings))
        mdpFiles.append(mdpFileJson(file));
    QJsonObject object = {
        {"formatVersion", formatVersion},
        {"product", "Quor MD"},
        {"productVersion", "v1.0.0"},
        {"generatedAt", isoTimeWithOffset(generatedAt)},
        {"gmxPath", settings.gmxPath},
        {"gmxReport", settings.gmxReport},
        {"gpuDecision", settings.gpuDecision},
        {"forceField", settings.forceField},
        {"waterModel", settings.waterModel},
        {"temperatureK", settings.environment.temperatureK},
        {"pressureBar", settings.environment.pressureBar},
        {"naclMolar", settings.naclMolar},
        {"kclMolar", settings.kclMolar},
        {"boxDistanceNm", settings.boxDistanceNm},
        {"cpuThreads", settings.cpuThreads},
        {"useGpu", settings.useGpu},
        {"minimizationSteps", settings.minimizationSteps},
        {"nvtPs", settings.nvtPs},
        {"nptPs", settings.nptPs},
        {"productionPs", settings.productionPs},
        {"approxFrames", settings.approxFrames},
        {"randomSeed", settings.randomSeed},
        {"exploratoryTerSplit", settings.exploratoryTerSplit},
        {"initialPoseMode", settings.initialPoseMode},
        {"ignoreHydrogens", settings.ignoreHydrogens},
        {"useCustomMdp", settings.useCustomMdp},
        {"writePdbTrajectories", settings.writePdbTrajectories},
        {"mdpFiles", mdpFiles},
    };
    // The Slurm block is added only when Slurm is enabled, because its mere presence enables Slurm
    // again on reading.
    object["whereToRun"] = settings.slurm.enabled ? "slurm" : "local";
    if (settings.slurm.enabled)
        object["slurm"] = slurmJson(settings.slurm);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool RunSettings::read(const QString& folder, RunSettingsRecord& record, QString* error)
{
    const QString path = QDir(folder).filePath(fileName);
    // Sets the reason if the caller asked for one and returns false, so each failure below is a
    // single return.
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail("Cannot read: " + path);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject())
        return fail(fileName + " is not a JSON object: " + parseError.errorString());
    const QJsonObject object = document.object();
    const QJsonValue version = object.value("formatVersion");
    if (!version.isDouble())
        return fail(fileName + " has no format version");
    // Compared as a double, so a version such as 1.5 is refused rather than cut down to a matching
    // integer. The check precedes all field reading, since another version may give the keys
    // another meaning.
    if (version.toDouble() != formatVersion)
        return fail(fileName + " has format version " + mdpValueFromJson(version) + "; this build reads version "
                    + QString::number(formatVersion));

    // Works on a copy that is assigned back only at the very end, so a failure at any point leaves
    // the caller's record unchanged. Starting from that record also supplies the values for absent
    // keys.
    RunSettingsRecord read = record;
    JsonFields fields(object);
    readSettingsFields(fields, read);
    // Cleared before the block is read, so cluster settings from the form do not survive into a
    // record of a local run.
    read.settings.slurm = SlurmRunSettings();
    // Skipped after an earlier problem, because readSlurmFields writes to the same string and
    // would replace the first one found.
    if (fields.problem.isEmpty())
        readSlurmFields(object, read, fields.problem);
    if (!fields.problem.isEmpty())
        return fail(fileName + ": " + fields.problem);
    // Must follow the field reading, as it copies the salt values that were just loaded.
    keepEnvironmentCopies(read.settings);
    // The folder's MDP files hold the custom texts; the record never carries the form's.
    read.settings.customMinimMdp.clear();
    read.settings.customNvtMdp.clear();
    read.settings.customNptMdp.clear();
    read.settings.customMdMdp.clear();
    // The folder actually read is used, so a project that was moved or copied still points to
    // where it is now.
    read.settings.projectDir = folder;
    read.stored = true;
    read.storedFileProblem.clear();
    record = read;
    return true;
}

RunSettingsRecord RunSettings::forProject(const GromacsProjectSettings& formSettings)
{
    RunSettingsRecord record;
    record.settings = formSettings;
    record.mdpFiles = mdpFileValues(formSettings);
    // Tested separately so that a folder without a record is an ordinary case, with no problem
    // reported. Only a file that exists but cannot be used sets storedFileProblem.
    if (!QFileInfo::exists(QDir(formSettings.projectDir).filePath(fileName)))
        return record;
    QString error;
    // A failed read leaves the record untouched, so the form's settings and MDP values remain
    // beside the reason.
    if (!read(formSettings.projectDir, record, &error))
        record.storedFileProblem = error;
    return record;
}

// Takes the values from the MDP texts of the run, custom or generated, rather than from the
// settings fields, so the result shows what each text states.
std::vector<MdpFileValues> RunSettings::mdpFileValues(const GromacsProjectSettings& settings)
{
    std::vector<MdpFileValues> values;
    for (const ProjectMdpFile& file : GromacsProject::runMdpFiles(settings))
    {
        MdpFileValues stated;
        stated.fileName = file.name;
        stated.custom = file.custom;
        stated.nsteps = MdpReader::value(file.text, "nsteps");
        stated.dt = MdpReader::value(file.text, "dt");
        stated.refT = MdpReader::value(file.text, "ref_t");
        stated.nstxoutCompressed = MdpReader::value(file.text, "nstxout-compressed");
        values.push_back(stated);
    }
    return values;
}

QStringList RunSettings::customMdpDifferences(const GromacsProjectSettings& settings)
{
    GromacsProjectSettings generated = settings;
    // The same settings with the custom texts switched off give the templates to compare against.
    generated.useCustomMdp = false;
    const std::vector<ProjectMdpFile> files = GromacsProject::runMdpFiles(settings);
    const std::vector<ProjectMdpFile> templates = GromacsProject::runMdpFiles(generated);
    QStringList differences;
    // Files and templates are paired by index, which relies on runMdpFiles returning the same
    // stages in the same order whether or not custom texts are in use.
    for (size_t index = 0; index < files.size(); ++index)
    {
        if (!files[index].custom)
            continue;
        for (const QString& key : comparedMdpKeys)
        {
            const QString expected = MdpReader::value(templates[index].text, key);
            const QString stated = MdpReader::value(files[index].text, key);
            // A key the template does not set has nothing to be compared with. If the template
            // sets it and the custom text does not, that is a difference and reads "not set".
            if (expected.isEmpty() || sameMdpValue(stated, expected))
                continue;
            // For example, "md.mdp: nsteps = 10000 where the settings give 5000".
            differences << files[index].name + ": " + shownValue(key, stated, QString()) + " where the settings give "
                               + expected;
        }
    }
    return differences;
}

QString RunSettings::valuesText(const MdpFileValues& file)
{
    // For a minimization only the step count is shown, since dt, temperature and saved frames do
    // not describe it.
    if (isMinimization(file))
        return shownValue("nsteps", file.nsteps, QString());
    double lengthPs = 0.0;
    // The length is appended to the dt entry, so 5000 steps read "nsteps = 5000, dt = 0.002 ps (10
    // ps)". When it cannot be computed, the parentheses are left out.
    const QString length = stageLengthPs(file, lengthPs) ? " (" + RunSettings::plainNumber(lengthPs, 6) + " ps)" : QString();
    return QStringList({shownValue("nsteps", file.nsteps, QString()), shownValue("dt", file.dt, " ps") + length,
                        shownValue("ref_t", file.refT, " K"),
                        shownValue("nstxout-compressed", file.nstxoutCompressed, QString())})
        .join(", ");
}

QString RunSettings::customLengthText(const MdpFileValues& file, const QString& settingsLength)
{
    QString length = QStringLiteral("unknown");
    double lengthPs = 0.0;
    // A minimization is measured in steps, so its nsteps text is used as written, without a unit.
    // Other stages get a length in ps, and "unknown" stays when the needed values are missing or
    // the run is endless.
    if (isMinimization(file) && !file.nsteps.isEmpty())
        length = file.nsteps;
    else if (!isMinimization(file) && stageLengthPs(file, lengthPs))
        length = RunSettings::plainNumber(lengthPs, 6) + " ps";
    // An md.mdp of 10 ps against settings of 2 ps gives "10 ps (custom md.mdp text; the settings
    // give 2 ps)". The caller passes settingsLength with its unit already included.
    return length + " (custom " + file.fileName + " text; the settings give " + settingsLength + ")";
}
