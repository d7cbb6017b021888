// The replicate folders of a set and the set's record.
#include "project/replicateset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

// Names the replicate folders of a set, finds them on disk, and writes and reads the JSON record
// that lists their seeds. A record, when there is one, decides which folders belong to the set;
// without it the subfolders are found by their names and ordered by number. Reading checks every
// value before the caller's record is touched, and writing refuses a record that reading would
// reject for its seed count. Nothing is kept between calls, so each call looks at the disk again.
const QString ReplicateSet::fileName = QStringLiteral("REPLICATE_SET.json");

namespace
{

// Built at the first call and shared from then on. At least two digits are needed, so rep_1 is no
// replicate folder while rep_01 and rep_100 are.
const QRegularExpression& replicateFolderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^rep_(\\d{2,})$"));
    return pattern;
}

// Gives the false that the caller passes on; error may be null.
bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The subfolders named rep_NN, by number; a number too large for an int is no replicate.
std::vector<std::pair<int, QString>> numberedReplicateFolders(const QDir& set)
{
    std::vector<std::pair<int, QString>> found;
    for (const QString& name : set.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        const QRegularExpressionMatch match = replicateFolderPattern().match(name);
        bool ok = false;
        // ok stays false when the name does not match, and toInt clears it when the digits do not
        // fit an int; both cases are dropped below. The number must also be at least 1, so rep_00
        // is left out.
        const int number = match.hasMatch() ? match.captured(1).toInt(&ok, 10) : 0;
        if (ok && number >= 1)
            found.emplace_back(number, QDir::cleanPath(set.absoluteFilePath(name)));
    }
    // Pairs sort by number first. By name alone, rep_100 would come before rep_11.
    std::sort(found.begin(), found.end());
    return found;
}

// JSON numbers are doubles, so 3 and 3.0 pass, while 3.5 and 3000000000 do not. A value that
// passes fits an int, so the toInt calls in read give the number itself and not their default.
bool isWholeNumber(const QJsonValue& value)
{
    const double number = value.toDouble();
    return value.isDouble() && number == std::trunc(number) && number >= INT_MIN && number <= INT_MAX;
}

} // namespace

// Pads to two digits with zeros but does not cut longer numbers: 7 gives rep_07 and 100 gives
// rep_100.
QString ReplicateSet::replicateFolderName(int number)
{
    return QStringLiteral("rep_%1").arg(number, 2, 10, QLatin1Char('0'));
}

// The record's contents are not looked at here, so a folder with a damaged record still counts as
// a set and the error comes out later, in replicateFolders.
bool ReplicateSet::isReplicateSet(const QString& folder)
{
    const QDir set(folder);
    return QFileInfo(folder).isDir()
           && (QFileInfo::exists(set.filePath(fileName)) || !numberedReplicateFolders(set).empty());
}

bool ReplicateSet::replicateFolders(const QString& setDir, QStringList& folders, QString* error)
{
    const QDir set(setDir);
    QStringList found;
    // A record that exists but cannot be read is an error; there is no falling back to the folder
    // names, which might give another number of replicates.
    if (QFileInfo::exists(set.filePath(fileName)))
    {
        ReplicateSetRecord record;
        if (!read(setDir, record, error))
            return false;
        for (int number = 1; number <= record.replicates; ++number)
        {
            // The names come from the count, not from a listing: with 3 replicates recorded,
            // rep_01 to rep_03 must exist and a further rep_04 is ignored.
            const QString folder = QDir::cleanPath(set.absoluteFilePath(replicateFolderName(number)));
            if (!QFileInfo(folder).isDir())
                return failWith(error, QString("Replicate folder missing: %1 (%2 names %3 replicates)")
                                           .arg(folder, fileName)
                                           .arg(record.replicates));
            found << folder;
        }
    }
    else
    {
        for (const auto& [number, folder] : numberedReplicateFolders(set))
            found << folder;
        if (found.isEmpty())
            return failWith(error, "No replicate folders (rep_01, rep_02, ...) in: " + setDir);
    }
    // Set only on success, so a failed call leaves the caller's list as it was.
    folders = found;
    return true;
}

// Does no checking of its own; write compares the seed list with the count before it calls this.
QString ReplicateSet::jsonText(const ReplicateSetRecord& record)
{
    QJsonArray seeds;
    for (const int seed : record.seeds)
        seeds.append(seed);
    const QJsonObject object = {
        {"formatVersion", formatVersion},
        {"replicates", record.replicates},
        {"baseSeed", record.baseSeed},
        {"seeds", seeds},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool ReplicateSet::read(const QString& setDir, ReplicateSetRecord& record, QString* error)
{
    const QString path = QDir(setDir).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, "Cannot read: " + path);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Covers text that does not parse as well as valid JSON whose top level is an array.
    if (!document.isObject())
        return failWith(error, fileName + " is not a JSON object: " + parseError.errorString());
    const QJsonObject object = document.object();
    const QJsonValue version = object.value("formatVersion");
    if (!isWholeNumber(version))
        return failWith(error, fileName + " has no format version");
    // The version is tested before the other values, so a file of another format is reported as
    // such and not as one with a wrong field.
    if (version.toInt() != formatVersion)
        return failWith(error, QString("%1 has format version %2; this build reads version %3")
                                   .arg(fileName)
                                   .arg(version.toInt())
                                   .arg(formatVersion));
    const QJsonValue replicates = object.value("replicates");
    if (!isWholeNumber(replicates) || replicates.toInt() < 1)
        return failWith(error, fileName + ": replicates is not a whole number of at least 1");
    const QJsonValue baseSeed = object.value("baseSeed");
    if (!isWholeNumber(baseSeed))
        return failWith(error, fileName + ": baseSeed is not a whole number");
    const QJsonArray seeds = object.value("seeds").toArray();
    // toArray gives an empty list for a missing or mistyped value, and all_of is true for an empty
    // list, so isArray has to be asked separately.
    if (!object.value("seeds").isArray() || !std::all_of(seeds.begin(), seeds.end(), isWholeNumber))
        return failWith(error, fileName + ": seeds is not a list of whole numbers");
    if (seeds.size() != replicates.toInt())
        return failWith(error, QString("%1: seeds lists %2 seeds for %3 replicates")
                                   .arg(fileName)
                                   .arg(seeds.size())
                                   .arg(replicates.toInt()));

    // Filled apart from the caller's record and copied over at the end, when no check can fail any
    // more.
    ReplicateSetRecord read;
    read.replicates = replicates.toInt();
    read.baseSeed = baseSeed.toInt();
    for (const QJsonValue& seed : seeds)
        read.seeds.push_back(seed.toInt());
    record = read;
    return true;
}

bool ReplicateSet::write(const QString& setDir, const ReplicateSetRecord& record, QString* error)
{
    // The same rule that read applies, so a record with too few or too many seeds is refused
    // before it reaches the disk.
    if (record.replicates < 1 || int(record.seeds.size()) != record.replicates)
        return failWith(error, QString("Cannot write %1: %2 seeds for %3 replicates")
                                   .arg(fileName)
                                   .arg(record.seeds.size())
                                   .arg(record.replicates));
    const QString path = QDir(setDir).filePath(fileName);
    const QByteArray bytes = jsonText(record).toUtf8();
    // QSaveFile writes to a temporary file and puts it in place of the old one at commit. When
    // opening or writing fails, commit is not reached and the old file stays.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size()
                         && file.commit();
    return written || failWith(error, "Cannot write: " + path);
}
