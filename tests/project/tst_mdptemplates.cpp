// MDP templates and derived run lengths: the whole default texts against golden files in two
// locales, the seed placeholders left for the generator, every substituted value with
// non-default settings, and the step and output-interval rules with their floors.
#include "project/gromacsproject.h"

#include <QtTest>

namespace
{

QString mdpText(const QString& name, const GromacsProjectSettings& settings)
{
    if (name == "minim")
        return GromacsProject::minimMdp(settings);
    if (name == "nvt")
        return GromacsProject::nvtMdp(settings);
    if (name == "npt")
        return GromacsProject::nptMdp(settings);
    return GromacsProject::mdMdp(settings);
}

QString goldenText(const QString& fileName)
{
    QFile file(QStringLiteral(QUORMD_TEST_DATA "/golden/") + fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read golden file ") + file.fileName();
    return QString::fromUtf8(file.readAll());
}

// Value of the first "key = value" line of an MDP text; empty when no line sets the key.
QString mdpValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split('\n')) {
        if (line.section('=', 0, 0).trimmed() == key)
            return line.section('=', 1).trimmed();
    }
    return QString();
}

// Sets the default locale for one test and restores the previous one afterwards.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous); }

private:
    QLocale previous;
};

} // namespace

class TestMdpTemplates : public QObject
{
    Q_OBJECT

private slots:
    void defaultTextsMatchGolden_data();
    void defaultTextsMatchGolden();
    void seedPlaceholdersAreLeftForTheGenerator_data();
    void seedPlaceholdersAreLeftForTheGenerator();
    void settingsReachEveryPlaceholder_data();
    void settingsReachEveryPlaceholder();
    void temperatureKeepsItsDecimals_data();
    void temperatureKeepsItsDecimals();
    void derivedRunLengths_data();
    void derivedRunLengths();
};

void TestMdpTemplates::defaultTextsMatchGolden_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QLocale>("locale");

    for (const char* name : {"minim", "nvt", "npt", "md"}) {
        QTest::addRow("%s, C locale", name) << QString(name) << QLocale::c();
        QTest::addRow("%s, decimal comma locale", name) << QString(name) << QLocale(QLocale::German, QLocale::Germany);
    }
}

void TestMdpTemplates::defaultTextsMatchGolden()
{
    QFETCH(QString, name);
    QFETCH(QLocale, locale);

    const DefaultLocale scope(locale);
    QCOMPARE(mdpText(name, GromacsProjectSettings()), goldenText(name + "_default.mdp"));
}

// The generator fills "@@SEED@@" with the recorded seed; ld_seed carries it next to gen_seed in
// NVT and as the last line of NPT and production, so the stochastic couplings repeat too.
void TestMdpTemplates::seedPlaceholdersAreLeftForTheGenerator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("placeholders");
    QTest::addColumn<QString>("ending");

    QTest::newRow("minim") << "minim" << 0 << "constraints     = none\n";
    QTest::newRow("nvt") << "nvt" << 2
                         << "gen_seed                = @@SEED@@\n"
                            "ld_seed                 = @@SEED@@\n";
    QTest::newRow("npt") << "npt" << 1
                         << "gen_vel                 = no\n"
                            "ld_seed                 = @@SEED@@\n";
    QTest::newRow("md") << "md" << 1
                        << "gen_vel                 = no\n"
                           "ld_seed                 = @@SEED@@\n";
}

void TestMdpTemplates::seedPlaceholdersAreLeftForTheGenerator()
{
    QFETCH(QString, name);
    QFETCH(int, placeholders);
    QFETCH(QString, ending);

    GromacsProjectSettings settings;
    settings.randomSeed = 20260525;
    const QString text = mdpText(name, settings);
    QCOMPARE(text.count("@@SEED@@"), placeholders);
    QVERIFY2(text.endsWith(ending), qPrintable(text.right(ending.size())));
    QVERIFY(!text.contains("20260525"));
}

// Non-default settings whose every value differs, so a placeholder filled from the wrong field,
// filled only once, or rounded the wrong way shows up. 298.1567 K rounds up to 298.157 and
// 0.987 bar to 0.99, which truncation would miss.
void TestMdpTemplates::settingsReachEveryPlaceholder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("minim nsteps") << "minim" << "nsteps" << "1234";
    QTest::newRow("nvt nsteps") << "nvt" << "nsteps" << "3500";
    QTest::newRow("nvt ref_t") << "nvt" << "ref_t" << "298.157 298.157";
    QTest::newRow("nvt gen_temp") << "nvt" << "gen_temp" << "298.157";
    QTest::newRow("npt nsteps") << "npt" << "nsteps" << "4500";
    QTest::newRow("npt ref_t") << "npt" << "ref_t" << "298.157 298.157";
    QTest::newRow("npt ref_p") << "npt" << "ref_p" << "0.99";
    QTest::newRow("md nsteps") << "md" << "nsteps" << "125000";
    QTest::newRow("md nstxout-compressed") << "md" << "nstxout-compressed" << "25";
    QTest::newRow("md ref_t") << "md" << "ref_t" << "298.157 298.157";
    QTest::newRow("md ref_p") << "md" << "ref_p" << "0.99";
}

void TestMdpTemplates::settingsReachEveryPlaceholder()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, value);

    GromacsProjectSettings settings;
    settings.minimizationSteps = 1234;
    settings.nvtPs = 7;
    settings.nptPs = 9;
    settings.productionPs = 250;
    settings.approxFrames = 5000;
    settings.environment.temperatureK = 298.1567;
    settings.environment.pressureBar = 0.987;
    QCOMPARE(mdpValue(mdpText(name, settings), key), value);
}

// The temperature is written as entered, up to three decimals; a whole temperature keeps the one
// decimal it has always been written with.
void TestMdpTemplates::temperatureKeepsItsDecimals_data()
{
    QTest::addColumn<double>("kelvin");
    QTest::addColumn<QString>("text");

    QTest::newRow("two decimals") << 310.15 << "310.15";
    QTest::newRow("one decimal") << 310.1 << "310.1";
    QTest::newRow("whole") << 300.0 << "300.0";
    QTest::newRow("three decimals") << 298.125 << "298.125";
    QTest::newRow("zero inside the decimals") << 300.05 << "300.05";
    QTest::newRow("fourth decimal rounds") << 310.1496 << "310.15";
}

void TestMdpTemplates::temperatureKeepsItsDecimals()
{
    QFETCH(double, kelvin);
    QFETCH(QString, text);

    const DefaultLocale scope(QLocale(QLocale::German, QLocale::Germany));
    GromacsProjectSettings settings;
    settings.environment.temperatureK = kelvin;
    const QString nvt = GromacsProject::nvtMdp(settings);
    QCOMPARE(mdpValue(nvt, "ref_t"), text + ' ' + text);
    QCOMPARE(mdpValue(nvt, "gen_temp"), text);
    QCOMPARE(mdpValue(GromacsProject::nptMdp(settings), "ref_t"), text + ' ' + text);
    QCOMPARE(mdpValue(GromacsProject::mdMdp(settings), "ref_t"), text + ' ' + text);
}

void TestMdpTemplates::derivedRunLengths_data()
{
    QTest::addColumn<int>("nvtPs");
    QTest::addColumn<int>("nptPs");
    QTest::addColumn<int>("productionPs");
    QTest::addColumn<int>("approxFrames");
    QTest::addColumn<int>("nvtSteps");
    QTest::addColumn<int>("nptSteps");
    QTest::addColumn<int>("productionSteps");
    QTest::addColumn<int>("interval");

    QTest::newRow("defaults") << 100 << 100 << 1000 << 1000 << 50000 << 50000 << 500000 << 500;
    QTest::newRow("each length its own") << 3 << 7 << 11 << 1000 << 1500 << 3500 << 5500 << 5;
    QTest::newRow("100 ps, 5000 frames") << 100 << 100 << 100 << 5000 << 50000 << 50000 << 50000 << 10;
    QTest::newRow("fewer steps than frames") << 1 << 1 << 1 << 1000 << 500 << 500 << 500 << 1;
    QTest::newRow("zero lengths") << 0 << 0 << 0 << 1000 << 1 << 1 << 1 << 1;
    QTest::newRow("negative lengths") << -2 << -3 << -4 << 1000 << 1 << 1 << 1 << 1;
    QTest::newRow("no frames counts as one") << 1 << 1 << 10 << 0 << 500 << 500 << 5000 << 5000;
    QTest::newRow("negative frames count as one") << 1 << 1 << 10 << -5 << 500 << 500 << 5000 << 5000;
    QTest::newRow("longest runs of the form")
        << 100000 << 100000 << 1000000 << 5000 << 50000000 << 50000000 << 500000000 << 100000;
}

void TestMdpTemplates::derivedRunLengths()
{
    QFETCH(int, nvtPs);
    QFETCH(int, nptPs);
    QFETCH(int, productionPs);
    QFETCH(int, approxFrames);

    GromacsProjectSettings settings;
    settings.nvtPs = nvtPs;
    settings.nptPs = nptPs;
    settings.productionPs = productionPs;
    settings.approxFrames = approxFrames;
    QTEST(GromacsProject::nvtSteps(settings), "nvtSteps");
    QTEST(GromacsProject::nptSteps(settings), "nptSteps");
    QTEST(GromacsProject::productionSteps(settings), "productionSteps");
    QTEST(GromacsProject::productionOutputInterval(settings), "interval");
}

QTEST_GUILESS_MAIN(TestMdpTemplates)
#include "tst_mdptemplates.moc"
