#include <QProcess>
#include <QTest>

namespace
{

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QUORMD_CLI, arguments);
    CliResult result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

const QString exampleDimer = QStringLiteral(QUORMD_EXAMPLES "/1hpv_protease_dimer.pdb");

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
    void unreadableFileExitsWithTwo();
    void shippedEntryIsBlockedByItsLigand();
    void proteinDimerIsReady();
    void workflowChoicesDecideTheVerdict_data();
    void workflowChoicesDecideTheVerdict();
};

void CliTest::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList() << "no command given";
    QTest::newRow("unknown command") << QStringList({"generate"}) << "unknown command generate";
    QTest::newRow("no file") << QStringList({"preflight", "--exploratory"}) << "no PDB file given";
    QTest::newRow("bad pose") << QStringList({"preflight", "--pose", "far", exampleDimer}) << "--pose needs";
    QTest::newRow("bad seed") << QStringList({"preflight", "--seed", "x", exampleDimer}) << "--seed needs";
    QTest::newRow("unknown option") << QStringList({"preflight", "--fast", exampleDimer}) << "unknown option --fast";
}

void CliTest::badUsageExitsWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.err.contains("Usage: quormd-cli preflight"));
    QVERIFY(result.out.isEmpty());
}

void CliTest::unreadableFileExitsWithTwo()
{
    const QString missing = QStringLiteral(QUORMD_TEST_DATA "/no_such_file.pdb");
    const CliResult result = runCli({"preflight", exampleDimer, missing});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "quormd-cli: Cannot open PDB: " + missing + "\n");
    QVERIFY(result.out.isEmpty());
}

void CliTest::shippedEntryIsBlockedByItsLigand()
{
    const CliResult result = runCli({"preflight", QUORMD_TEST_DATA "/1hpv.pdb"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.startsWith("Quor MD Preflight Report\nErrors: "));
    QVERIFY(result.out.contains("[Error] 1hpv_chain_A | Unsupported HETATM / topology\n"
                                "Message: Non-water HETATM residues detected: 478\n"));
    QVERIFY(!result.out.contains("[Info] Project | Ready"));
}

void CliTest::proteinDimerIsReady()
{
    const CliResult result = runCli({"preflight", exampleDimer});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.contains("[Info] 1hpv_protease_dimer_chain_A / 1hpv_protease_dimer_chain_B | Initial pose\n"
                                "Message: Proteins are in contact."));
    QVERIFY(result.out.contains("[Warning] Project | Initial pose provenance review\n"));
    QVERIFY(result.out.contains("[Info] Project | Ready\n"));
    QVERIFY(result.out.endsWith("\n\n"));
}

void CliTest::workflowChoicesDecideTheVerdict_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("finding");
    QTest::newRow("auto pose, research") << QStringList({"--pose", "auto"}) << 1
                                         << "[Error] Project | Initial pose provenance / research mode blocked";
    QTest::newRow("near pose, exploratory") << QStringList({"--pose", "near", "--exploratory"}) << 0
                                            << "[Warning] Project | EXPLORATORY ONLY: generated initial pose";
    QTest::newRow("generated seed, research") << QStringList({"--seed", "-1"}) << 1
                                              << "[Error] Project | Random seed / reproducibility blocked";
    QTest::newRow("generated seed, exploratory") << QStringList({"--exploratory", "--seed", "-1"}) << 0
                                                 << "[Warning] Project | Random seed not fixed";
}

void CliTest::workflowChoicesDecideTheVerdict()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, finding);
    const CliResult result = runCli(QStringList({"preflight"}) + options + QStringList({exampleDimer}));
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.contains(finding + "\n"), qPrintable(result.out));
    QCOMPARE(result.out.contains("[Info] Project | Ready"), exitCode == 0);
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
