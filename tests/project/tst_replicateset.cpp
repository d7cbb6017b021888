// Replicate sets: which folders are replicates and in what order, REPLICATE_SET.json written and
// read back or refused, and the replicate table and gate of the validation report.
#include "project/replicateset.h"
#include "project/replicatevalidation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Writes a small input file and replaces one already there, which lets a test change a single file
// of a finished replicate. A failed QVERIFY marks the test as failed but returns only from this
// helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    // Makes the replicate folder on first use, so tests need no mkdir before writing into it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(text);
}

// Drops the path of the temporary folder, which differs on each run, so that fixed names can be
// compared.
QStringList folderNames(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders)
        names << QFileInfo(folder).fileName();
    return names;
}

// A replicate that ran to the end with the given seed and passed its audit.
void writeFinishedReplicate(const QString& folder, int seed)
{
    writeFile(QDir(folder).filePath("nvt.mdp"), QString("gen_vel = yes\ngen_seed = %1\n").arg(seed).toUtf8());
    writeFile(QDir(folder).filePath("PIPELINE_STATUS.txt"), "DONE\n");
    writeFile(QDir(folder).filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"), "Status: PASS\n");
    // The three data rows are the 3 that the report shows as frames analysed; the @ line is not
    // counted.
    writeFile(QDir(folder).filePath("ppi_mindist.xvg"), "@TYPE xy\n0 0.3\n10 0.31\n20 0.29\n");
}

} // namespace

// Checks the set code on small hand-written files, with no GROMACS run. Tests that need a folder
// make a new QTemporaryDir for each call, and so for each data row, which means they share nothing
// and may run in any order. The first group covers finding folders and the record file; the second
// covers the validation report, starting from finished replicates and then spoiling one thing at a
// time.
class ReplicateSetTest : public QObject
{
    Q_OBJECT

private slots:
    void folderNamesHaveTwoDigitsAtLeast_data();
    void folderNamesHaveTwoDigitsAtLeast();
    void whatMakesASetFolder_data();
    void whatMakesASetFolder();
    void foundFoldersGoByNumber();
    void theRecordNamesTheFolders();
    void recordReadsBackAsWritten();
    void badRecordsAreRefused_data();
    void badRecordsAreRefused();

    void validationTableAndGate();
    void validationGateFailures_data();
    void validationGateFailures();
};

void ReplicateSetTest::folderNamesHaveTwoDigitsAtLeast_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "rep_01";
    QTest::newRow("12") << 12 << "rep_12";
    // Two digits are the least, not a fixed width: 100 keeps all three.
    QTest::newRow("100") << 100 << "rep_100";
}

void ReplicateSetTest::folderNamesHaveTwoDigitsAtLeast()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(ReplicateSet::replicateFolderName(number), name);
}

void ReplicateSetTest::whatMakesASetFolder_data()
{
    QTest::addColumn<QString>("content"); // "dir:" or "file:" and a name
    QTest::addColumn<bool>("isSet");
    QTest::newRow("a replicate folder") << "dir:rep_01" << true;
    QTest::newRow("the record alone") << "file:REPLICATE_SET.json" << true;
    // Names must be just as replicateFolderName writes them, and numbers start at 1, so rep_1 and
    // rep_00 do not count.
    QTest::newRow("one digit") << "dir:rep_1" << false;
    QTest::newRow("a file named like a replicate") << "file:rep_01" << false;
    QTest::newRow("replicate zero") << "dir:rep_00" << false;
    QTest::newRow("a run folder's files") << "file:md.mdp" << false;
}

void ReplicateSetTest::whatMakesASetFolder()
{
    QFETCH(QString, content);
    QFETCH(bool, isSet);
    QTemporaryDir set;
    // Everything after the first colon is the name: "dir:rep_01" gives rep_01.
    const QString path = set.filePath(content.section(':', 1));
    if (content.startsWith("dir:"))
        QVERIFY(QDir().mkpath(path));
    else
        writeFile(path, "{}");
    // The record row holds only {}, which read would refuse for its missing version. Being a set
    // folder thus depends on the record being there, not on it being valid.
    QCOMPARE(ReplicateSet::isReplicateSet(set.path()), isSet);
}

void ReplicateSetTest::foundFoldersGoByNumber()
{
    QTemporaryDir set;
    // Made out of order, and with names to be passed over: rep_1, rep_x and a run folder. Sorted
    // as text, rep_100 would come before rep_99.
    for (const char* name : {"rep_100", "rep_02", "rep_99", "rep_1", "rep_x", "run_20261220_101500"})
        QVERIFY(QDir(set.path()).mkdir(name));
    QStringList folders;
    QVERIFY(ReplicateSet::replicateFolders(set.path(), folders));
    // With no record the folders found are the set, so gaps in the numbers are accepted: rep_01 is
    // not there and is not missed.
    QCOMPARE(folderNames(folders), (QStringList{"rep_02", "rep_99", "rep_100"}));
    QCOMPARE(folders.first(), QDir::cleanPath(set.filePath("rep_02")));

    // A folder without replicates is an error with a message, not an empty list reported as
    // success.
    QTemporaryDir empty;
    QString error;
    QVERIFY(!ReplicateSet::replicateFolders(empty.path(), folders, &error));
    QCOMPARE(error, "No replicate folders (rep_01, rep_02, ...) in: " + empty.path());
}

void ReplicateSetTest::theRecordNamesTheFolders()
{
    QTemporaryDir set;
    for (const char* name : {"rep_01", "rep_02", "rep_03"})
        QVERIFY(QDir(set.path()).mkdir(name));
    // The fields are the count, the base seed and the seeds. The record names two replicates, so
    // rep_03 is left out although its folder exists.
    QVERIFY(ReplicateSet::write(set.path(), {2, 7, {8, 9}}));
    QStringList folders;
    QVERIFY(ReplicateSet::replicateFolders(set.path(), folders));
    QCOMPARE(folderNames(folders), (QStringList{"rep_01", "rep_02"}));

    // Now the record asks for more than is there. A folder it names but that is missing is an
    // error; the list is not cut down to the three found.
    QVERIFY(ReplicateSet::write(set.path(), {4, 7, {8, 9, 10, 11}}));
    QString error;
    QVERIFY(!ReplicateSet::replicateFolders(set.path(), folders, &error));
    QCOMPARE(error, "Replicate folder missing: " + QDir::cleanPath(set.filePath("rep_04"))
                        + " (REPLICATE_SET.json names 4 replicates)");
}

void ReplicateSetTest::recordReadsBackAsWritten()
{
    QTemporaryDir set;
    const ReplicateSetRecord written{3, 1000, {1001, 1002, 1003}};
    QVERIFY(ReplicateSet::write(set.path(), written));
    QFile file(set.filePath("REPLICATE_SET.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Looks at the text itself, because a write and read that agreed on wrong key names would
    // still pass the comparison below.
    QVERIFY2(text.contains("\"formatVersion\": 1") && text.contains("\"replicates\": 3")
                 && text.contains("\"baseSeed\": 1000"),
             text.constData());

    ReplicateSetRecord read;
    QVERIFY(ReplicateSet::read(set.path(), read));
    QCOMPARE(read.replicates, 3);
    QCOMPARE(read.baseSeed, 1000);
    QCOMPARE(read.seeds, written.seeds);

    QString error;
    // One seed for three replicates is refused before the file is touched: the read that follows
    // still finds the three seeds written earlier.
    QVERIFY(!ReplicateSet::write(set.path(), {3, 1000, {1001}}, &error));
    QCOMPARE(error, "Cannot write REPLICATE_SET.json: 1 seeds for 3 replicates");
    QVERIFY(ReplicateSet::read(set.path(), read));
    QCOMPARE(read.seeds.size(), size_t(3));
}

// The JSON rows each break one rule and keep the rest valid, so the message shows which check
// refused them. For example, zero replicates comes with an empty seed list, so that the counts
// still agree.
void ReplicateSetTest::badRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // The words after the colon come from Qt's JSON parser.
    QTest::newRow("not JSON") << QByteArray("replicates = 3")
                              << "REPLICATE_SET.json is not a JSON object: illegal value";
    QTest::newRow("no version") << QByteArray(R"({"replicates": 1, "baseSeed": 1, "seeds": [2]})")
                                << "REPLICATE_SET.json has no format version";
    QTest::newRow("newer version") << QByteArray(R"({"formatVersion": 2, "replicates": 1, "baseSeed": 1, "seeds": [2]})")
                                   << "REPLICATE_SET.json has format version 2; this build reads version 1";
    QTest::newRow("no replicates") << QByteArray(R"({"formatVersion": 1, "replicates": 0, "baseSeed": 1, "seeds": []})")
                                   << "REPLICATE_SET.json: replicates is not a whole number of at least 1";
    QTest::newRow("seed as text") << QByteArray(R"({"formatVersion": 1, "replicates": 1, "baseSeed": "1", "seeds": [2]})")
                                  << "REPLICATE_SET.json: baseSeed is not a whole number";
    QTest::newRow("fractional seed")
        << QByteArray(R"({"formatVersion": 1, "replicates": 1, "baseSeed": 1, "seeds": [2.5]})")
        << "REPLICATE_SET.json: seeds is not a list of whole numbers";
    QTest::newRow("a seed short")
        << QByteArray(R"({"formatVersion": 1, "replicates": 3, "baseSeed": 1, "seeds": [2, 3]})")
        << "REPLICATE_SET.json: seeds lists 2 seeds for 3 replicates";
}

void ReplicateSetTest::badRecordsAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QTemporaryDir set;
    writeFile(set.filePath("REPLICATE_SET.json"), json);
    // Filled beforehand, so that the check of its seeds below shows a refused read leaving the
    // caller's record as it was.
    ReplicateSetRecord record{2, 5, {6, 7}};
    QString error;
    QVERIFY(!ReplicateSet::read(set.path(), record, &error));
    QCOMPARE(error, message);
    QCOMPARE(record.seeds, (std::vector<int>{6, 7}));
    QStringList folders;
    QVERIFY(!ReplicateSet::replicateFolders(set.path(), folders));
}

void ReplicateSetTest::validationTableAndGate()
{
    QTemporaryDir set;
    writeFinishedReplicate(set.filePath("rep_01"), 1001);
    writeFinishedReplicate(set.filePath("rep_02"), 1002);
    QVERIFY(ReplicateSet::write(set.path(), {2, 1000, {1001, 1002}}));
    QStringList lines;
    QVERIFY(ReplicateValidation::addReportLines(set.path(), lines));
    // Compares the whole report, so the order of lines counts and an extra caution would fail. The
    // table comes first, then one line per check, then the verdict of the gate.
    QCOMPARE(lines, (QStringList{
                        "Replicates: 2",
                        "Replicate | Seed | Frames analysed | Status | Audit",
                        "rep_01 | 1001 | 3 | DONE | PASS",
                        "rep_02 | 1002 | 3 | DONE | PASS",
                        "[PASS] Every replicate finished: 2 of 2 DONE.",
                        "[PASS] Every replicate passed its derived-metric implementation audit.",
                        "[PASS] Replicate seeds are distinct.",
                        "[PASS] Replicate set gate: every replicate finished and passed its audit; seeds distinct.",
                    }));
}

// Each row names the seeds of both replicates, the recorded seeds and one change to rep_02, then
// the verdict and the lines it must bring.
void ReplicateSetTest::validationGateFailures_data()
{
    QTest::addColumn<int>("seed01");
    QTest::addColumn<int>("seed02");
    QTest::addColumn<std::vector<int>>("recordedSeeds"); // REPLICATE_SET.json's seeds; none: no record
    QTest::addColumn<QString>("change");                 // to rep_02, else "none"
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QStringList>("expected"); // lines that must be there
    // There is no record here, so the repeat is found by comparing the two nvt.mdp files. The
    // table row still reads DONE and PASS; only the gate fails.
    QTest::newRow("seed repeated") << 1001 << 1001 << std::vector<int>() << "none" << false
                                   << QStringList{"rep_02 | 1001 | 3 | DONE | PASS",
                                                  "[FAIL] Replicate seed 1001 repeats in rep_01, rep_02: those "
                                                  "replicates are not independent."};
    // 1001 and 1005 are distinct, but the gate fails all the same, since the seed used has to
    // match the recorded one.
    QTest::newRow("seed not the recorded one")
        << 1001 << 1005 << std::vector<int>{1001, 1002} << "none" << false
        << QStringList{"[FAIL] rep_02 ran with seed 1005; REPLICATE_SET.json records 1002."};
    // The one row that passes. Two seeds of -1 are not a repeat, because each makes GROMACS draw
    // its own; the report adds a caution instead of a failure.
    QTest::newRow("random seeds") << -1 << -1 << std::vector<int>{-1, -1} << "none" << true
                                  << QStringList{"rep_02 | -1 (random) | 3 | DONE | PASS",
                                                 "[CAUTION] Random seed (negative gen_seed) in rep_01, rep_02: GROMACS "
                                                 "drew those velocities from seeds of its own; independent, but not "
                                                 "reproducible.",
                                                 "[PASS] Replicate seeds are distinct."};
    QTest::newRow("no seed") << 1001 << 1002 << std::vector<int>() << "no nvt.mdp" << false
                             << QStringList{"rep_02 | unknown | 3 | DONE | PASS",
                                            "[FAIL] No gen_seed value found in nvt.mdp of rep_02."};
    QTest::newRow("run failed") << 1001 << 1002 << std::vector<int>() << "run failed" << false
                                << QStringList{"rep_02 | 1002 | 3 | FAIL | PASS",
                                               "[FAIL] Replicates not finished: rep_02 (FAIL)."};
    QTest::newRow("audit failed")
        << 1001 << 1002 << std::vector<int>() << "audit failed" << false
        << QStringList{"[FAIL] Derived-metric implementation audit not passed: rep_02 (FAIL)."};
    // Losing the audit and the distances changes two columns, while the status stays DONE: a
    // replicate can finish its run without being analysed.
    QTest::newRow("not analysed")
        << 1001 << 1002 << std::vector<int>() << "not analysed" << false
        << QStringList{"rep_02 | 1002 | not analysed | DONE | MISSING",
                       "[FAIL] Derived-metric implementation audit not passed: rep_02 (MISSING)."};
}

void ReplicateSetTest::validationGateFailures()
{
    QFETCH(int, seed01);
    QFETCH(int, seed02);
    QFETCH(std::vector<int>, recordedSeeds);
    QFETCH(QString, change);
    QFETCH(bool, passes);
    QFETCH(QStringList, expected);
    QTemporaryDir set;
    // Only a path at this point; the folder comes into being when the replicate's files are
    // written.
    const QDir rep02(set.filePath("rep_02"));
    writeFinishedReplicate(set.filePath("rep_01"), seed01);
    writeFinishedReplicate(rep02.path(), seed02);
    // An empty list stands for no record, and the replicates are then found by their folder names.
    if (!recordedSeeds.empty())
        QVERIFY(ReplicateSet::write(set.path(), {2, 1000, recordedSeeds}));
    // Spoils one thing in a replicate that would pass; "none" matches no branch and leaves it
    // whole. The failed status has a second line with the exit code, yet the table is expected to
    // show just FAIL.
    if (change == "no nvt.mdp")
        QVERIFY(QFile::remove(rep02.filePath("nvt.mdp")));
    else if (change == "run failed")
        writeFile(rep02.filePath("PIPELINE_STATUS.txt"), "FAIL\nexit code 1\n");
    else if (change == "audit failed")
        writeFile(rep02.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"), "Status: FAIL\n");
    else if (change == "not analysed")
        QVERIFY(QFile::remove(rep02.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"))
                && QFile::remove(rep02.filePath("ppi_mindist.xvg")));

    QStringList lines;
    QCOMPARE(ReplicateValidation::addReportLines(set.path(), lines), passes);
    // Looks only for the lines the row is about, wherever they stand; the full layout is checked
    // in validationTableAndGate.
    for (const QString& line : expected)
        QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    // The verdict has to be the last line and agree with the returned value.
    QCOMPARE(lines.last(), passes ? "[PASS] Replicate set gate: every replicate finished and passed its audit; seeds "
                                    "distinct."
                                  : "[FAIL] Replicate set gate not passed.");
}

// Makes a main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(ReplicateSetTest)
#include "tst_replicateset.moc"
