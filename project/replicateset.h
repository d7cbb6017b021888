#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// What REPLICATE_SET.json records about the independent replicates of one set.
struct ReplicateSetRecord
{
    int replicates = 0;     // number of replicates N, run in the folders rep_01 ... rep_NN
    int baseSeed = -1;      // the seed the replicates' seeds were derived from; negative: random
    std::vector<int> seeds; // the seed each replicate ran with, rep_01 first; negative: random
};

// A replicate set: a folder holding the replicate folders rep_01, rep_02, ... (each a complete
// run folder with its own seed) and REPLICATE_SET.json, the record of the set. Stateless.
class ReplicateSet
{
public:
    static const QString fileName; // "REPLICATE_SET.json"
    static constexpr int formatVersion = 1;

    // The folder name of replicate number (from 1), at least two digits: rep_01, rep_12, rep_100.
    static QString replicateFolderName(int number);

    // Whether folder is a replicate set: it holds REPLICATE_SET.json or a replicate folder.
    static bool isReplicateSet(const QString& folder);

    // The replicate folders of setDir as clean absolute paths, rep_01 first: the N folders
    // REPLICATE_SET.json names, else the subfolders named rep_ and two or more digits, in the
    // order of their numbers. False, with the reason, when the record cannot be read, a folder
    // it names is missing, or there is no replicate folder at all.
    static bool replicateFolders(const QString& setDir, QStringList& folders, QString* error = nullptr);

    // The JSON text of a record: formatVersion, replicates, baseSeed and seeds.
    static QString jsonText(const ReplicateSetRecord& record);

    // Reads setDir's REPLICATE_SET.json into record. False, with the reason, when the file cannot
    // be read, is of another format version, or holds a value of the wrong type or a seed list
    // whose length is not the replicate count; record is then unchanged.
    static bool read(const QString& setDir, ReplicateSetRecord& record, QString* error = nullptr);

    // Writes record as setDir's REPLICATE_SET.json; an old file gives way only to a complete one.
    static bool write(const QString& setDir, const ReplicateSetRecord& record, QString* error = nullptr);
};
