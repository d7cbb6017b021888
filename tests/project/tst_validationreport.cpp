// The validation / publication report: the whole text of an empty project against a golden
// file, the research-workflow gates one changed file at a time, and the settings, hash and
// excerpt sections.
#include "metrics/interactionmetrics.h"
#include "metrics/residueoccupancyfiles.h"
#include "project/replicateset.h"
#include "project/runsettings.h"
#include "project/setupformvalues.h"
#include "project/validationreport.h"
#include "validationfixture.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Returns the message as the text when the file can't be opened, so the caller's comparison fails
// and shows the reason instead of comparing against nothing. QIODevice::Text turns "\r\n" into
// "\n" on reading, so a checkout with Windows line endings compares the same.
QString goldenText(const QString& name)
{
    // QUORMD_TEST_DATA must be a string literal supplied by the build: it is joined to "/golden/"
    // by the preprocessor and compiler, not at run time.
    QFile file(QStringLiteral(QUORMD_TEST_DATA "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return "cannot read golden file " + file.fileName();
    return QString::fromUtf8(file.readAll());
}

// The Setup form's defaults for a project folder.
GromacsProjectSettings formSettings(const QString& folder)
{
    // Only the folder is set, so each other value is the form's own default. Several rows below
    // quote those defaults, such as seed 20260525 and 1000 ps, and must change with them.
    SetupFormValues form;
    form.projectDir = folder;
    return form.projectSettings();
}

// The form side stays at its defaults here, so a differing value in the report must come from the
// folder's files. Tests that need other form values call ValidationReport::build themselves.
QString reportOf(const QString& folder)
{
    return ValidationReport::build(formSettings(folder));
}

// Every expected text must begin a line of the report.
void verifyLineStarts(const QString& report, const QStringList& expected)
{
    // The leading "\n" anchors the text to a line start, so the report's very first line can't be
    // matched this way. A text may run over several lines, which also proves that nothing stands
    // between them. A failing QVERIFY2 returns from this helper only: the test is marked failed,
    // but its remaining checks still run.
    for (const QString& text : expected)
        QVERIFY2(report.contains("\n" + text), qPrintable("missing: " + text + "\n--- report ---\n" + report));
}

// RUN_SETTINGS.json as a generation with these settings on 1 June 2026 at noon, UTC+2, writes it.
QByteArray storedSettingsJson(const GromacsProjectSettings& settings)
{
    // The offset is in seconds, 7200 being two hours. A fixed offset instead of local time keeps
    // the stored stamp at 2026-06-01T12:00:00+02:00 on a machine in any time zone.
    const QDateTime generated(QDate(2026, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
    return RunSettings::jsonText(settings, generated).toUtf8();
}

// A run generated for 10 ps with seed 7, four threads, a 3.5 nm box and its own engine.
GromacsProjectSettings storedRunSettings()
{
    // The values set here differ from the form's defaults on purpose: 10 ps against 1000, seed 7
    // against 20260525, 3.5 nm against 1.0. A report that mixes up the two sources is then caught
    // by its numbers. Minimization steps are not set and stay at 5000.
    SetupFormValues generated;
    generated.productionPs = 10;
    generated.randomSeed = 7;
    generated.cpuThreads = 4;
    generated.boxDistanceNm = 3.5;
    generated.gmxPath = "/opt/stored/gmx";
    generated.gmxReport = "GROMACS version: 2022.5";
    return generated.projectSettings();
}

// Used both as a line to look for and as the required end of a failing report, so the final
// newline belongs to it. Text added to the report after this verdict would break the endsWith
// check.
const QString notReadyLine = QStringLiteral(
    "[NOT RESEARCH-WORKFLOW READY] One or more mandatory v1.0.0 gates failed or remain incomplete. Do not use this run "
    "as formal PPI evidence until corrected and revalidated.\n");

} // namespace

using FileChanges = QMap<QString, QByteArray>;

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name without that ending, which then runs once per row, so the two names
// must be changed together.
class ValidationReportTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyOrMissingFolderFailsEverything_data();
    void emptyOrMissingFolderFailsEverything();
    void gatesDecideTheFinalStatus_data();
    void gatesDecideTheFinalStatus();
    void settingsComeFromTheForm_data();
    void settingsComeFromTheForm();
    void storedSettingsOutweighTheForm_data();
    void storedSettingsOutweighTheForm();
    void customMdpTextsAreStatedWithTheirValues();
    void hashesAreOfTheRawBytes();
    void topologySummary_data();
    void topologySummary();
    void mdpExcerptsKeepKeyPrefixesInFileOrder();
    void trajectoryViewsCountInEitherForm_data();
    void trajectoryViewsCountInEitherForm();
    void interfaceResiduesListTheTopPairsAndMeans_data();
    void interfaceResiduesListTheTopPairsAndMeans();
    void interfaceResiduesOfARealRun();
    void replicateSetStatusComesFromTheSetGates_data();
    void replicateSetStatusComesFromTheSetGates();
};

// A missing folder must give the same report as an empty one, apart from the path: both rows are
// compared with the same golden file.
void ValidationReportTest::emptyOrMissingFolderFailsEverything_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::newRow("empty folder") << "";
    QTest::newRow("folder that does not exist") << "not/created";
}

// Pins the whole text, so a change of wording, order or spacing in an affected section needs a
// matching change in the golden file. The other tests look only at chosen lines or sections.
void ValidationReportTest::emptyOrMissingFolderFailsEverything()
{
    QFETCH(QString, subfolder);
    QTemporaryDir root;
    // The path lies inside the temporary directory and is not created here. "not/created"
    // therefore stays absent while the report is built.
    const QString folder = QDir(root.path()).filePath(subfolder);
    const QString report = reportOf(folder);

    QString expected = goldenText("validation_report_empty_project.txt");
    // The golden file can't know the temporary path, so it carries a placeholder. It is replaced
    // by the absolute form of the folder, the form the report is expected to print.
    expected.replace("@@PROJECT@@", QDir(folder).absolutePath());
    QCOMPARE(withoutGeneratedLine(report), withoutGeneratedLine(expected));
    // The time differs from run to run, so it is left out of the comparison above and only its
    // shape is checked here, for example "Generated: 2026-06-01T12:00:00".
    QVERIFY(report.contains(QRegularExpression("\nGenerated: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
    QVERIFY(!ValidationReport::researchWorkflowPassed(report));
}

// A row describes only its difference from the passing run of readyRunFiles, so a failed verdict
// can be traced to that difference. New gates fit the same pattern: change one file, quote the
// line it should cause and give the verdict.
void ValidationReportTest::gatesDecideTheFinalStatus_data()
{
    QTest::addColumn<FileChanges>("changes"); // replaced file contents
    QTest::addColumn<QStringList>("removed"); // files taken out of the ready run
    QTest::addColumn<QStringList>("lines");   // texts that begin a line of the report
    QTest::addColumn<bool>("ready");

    // The expected duration is nsteps times dt: 500000 * 0.002 = 1000 ps for the long run and 200
    // * 0.002 = 0.4 ps for the short one. The pair lets the rows below probe the tolerance at both
    // ends of the scale.
    const QByteArray longRun = "dt = 0.002\nnsteps = 500000\n";
    const QByteArray shortRun = "dt = 0.002\nnsteps = 200\n";
    // Makes an RMSD series of two frames, one at time 0 and one at the given time. The last row's
    // time is what the report takes as the analysed end.
    auto rmsdEndingAt = [](const char* time) { return QByteArray("0 0\n") + time + " 0.1\n"; };

    // The baseline for the other rows. It also shows that a "[MISSING]" line need not block: the
    // heavy-atom contact file is absent, yet the run is ready. The scientific review notice is
    // expected in a passing report too.
    QTest::newRow("ready run") << FileChanges() << QStringList()
                               << QStringList({"[PASS] Structure integrity mode: intact-protein mode recorded.",
                                               "[PASS] Initial pose provenance: imported relative coordinates "
                                               "recorded as preserved.",
                                               "[PASS] Stored preflight report contains no blocking Error entries.",
                                               "[PASS] Stored velocity-generation seed: 42 (explicit).",
                                               "[PASS] Derived metric implementation audit matched brute-force spot "
                                               "checks for contact number and minimum distance.",
                                               "[PASS] Interaction trajectory quality check contains no automated "
                                               "artifact flag.",
                                               "[PASS] Required built-in research-workflow output set is present.",
                                               "[MISSING] ppi_heavy_atom_contacts_0p45nm.xvg: ",
                                               "RMSD analysed frames: 3\n",
                                               "[REQUIRED SCIENTIFIC REVIEW] This status does not establish"})
                               << true;

    // A seed of -1 asks GROMACS to pick one itself, so the stored file no longer tells which
    // velocities were used. The key is present, but the gate still fails.
    QTest::newRow("generated seed") << FileChanges({{"nvt.mdp", "gen_seed = -1\n"}}) << QStringList()
                                    << QStringList({"[FAIL] Stored velocity-generation seed: -1 (generated seed "
                                                    "requested; formal reproducibility gate failed).\n"})
                                    << false;
    // Key spelling is loose, as in GROMACS: upper case, "-" for "_", leading blanks and no blanks
    // around "=" must still give 42.
    QTest::newRow("hyphenated seed key") << FileChanges({{"nvt.mdp", "integrator = md\n  GEN-SEED=42\n"}})
                                         << QStringList()
                                         << QStringList({"[PASS] Stored velocity-generation seed: 42 (explicit).\n"})
                                         << true;
    // Text after ";" is an MDP comment, so the 42 in it must not be taken as the stored seed.
    QTest::newRow("no seed") << FileChanges({{"nvt.mdp", "; gen_seed = 42 is only a comment here\n"}})
                             << QStringList()
                             << QStringList({"[FAIL] No gen_seed value found in stored nvt.mdp.\n"}) << false;
    // One absent file shows up in two places, as a failed seed gate and as a "[MISSING]" excerpt.
    // The wording differs from the row above, so a maintainer can tell an absent file from an
    // absent key.
    QTest::newRow("nvt.mdp missing") << FileChanges() << QStringList({"nvt.mdp"})
                                     << QStringList({"[FAIL] Stored nvt.mdp missing for random-seed verification.\n",
                                                     "--- nvt.mdp ---\n[MISSING]\n"})
                                     << false;

    const QString durationPass = QStringLiteral("[PASS] Analysed end time matches generated md.mdp duration within 1%.\n");
    const QString durationFail = QStringLiteral("[FAIL] Analysed end time does not match generated md.mdp duration. "
                                                "Do not use this analysis for research conclusions.\n");
    // Exactly on the limit: 1% of 1000 ps is 10 ps, and 1000 - 990 = 10 still passes. Together
    // with the next row, where 11 ps fails, this fixes the comparison as inclusive.
    QTest::newRow("1000 ps analysed to 990 ps") << FileChanges({{"md.mdp", longRun}, {"rmsd.xvg", rmsdEndingAt("990")}})
                                                << QStringList()
                                                << QStringList({"Expected Production MD from generated md.mdp: 1000 ps\n",
                                                                "RMSD analysed end time: 990 ps\n", durationPass})
                                                << true;
    QTest::newRow("1000 ps analysed to 989 ps") << FileChanges({{"md.mdp", longRun}, {"rmsd.xvg", rmsdEndingAt("989")}})
                                                << QStringList() << QStringList({durationFail}) << false;
    // For short runs a plain 1% would be 0.004 ps, far less than one frame interval. Here the end
    // is off by 1.3 - 0.4 = 0.9 ps and still passes, so an absolute allowance applies as well.
    QTest::newRow("0.4 ps analysed to 1.3 ps") << FileChanges({{"md.mdp", shortRun}, {"rmsd.xvg", rmsdEndingAt("1.3")}})
                                               << QStringList()
                                               << QStringList({"Generated md.mdp nsteps: 200\n",
                                                               "Generated md.mdp dt: 0.002 ps\n",
                                                               "Expected Production MD from generated md.mdp: 0.4 ps\n",
                                                               durationPass})
                                               << true;
    // The upper side of that allowance: 1.5 - 0.4 = 1.1 ps is too much. These two rows place the
    // limit between 0.9 and 1.1 ps.
    QTest::newRow("0.4 ps analysed to 1.5 ps") << FileChanges({{"md.mdp", shortRun}, {"rmsd.xvg", rmsdEndingAt("1.5")}})
                                               << QStringList() << QStringList({durationFail}) << false;
    // Both numbers are reported as -1 although nsteps is in the file: without dt no duration can
    // be worked out, so the pair counts as unknown and the duration gate fails rather than being
    // skipped.
    QTest::newRow("md.mdp without dt") << FileChanges({{"md.mdp", "nsteps = 500000\n"}}) << QStringList()
                                       << QStringList({"Generated md.mdp nsteps: -1\n", "Generated md.mdp dt: -1 ps\n",
                                                       durationFail})
                                       << false;
    // The text runs on into the heading of section 10B, which proves that no duration verdict
    // follows when there is nothing to measure. The run is still blocked, through the
    // required-output gate.
    QTest::newRow("rmsd.xvg missing") << FileChanges() << QStringList({"rmsd.xvg"})
                                      << QStringList({"[NOT CHECKED] rmsd.xvg is missing; run analysis before "
                                                      "validating duration and frame count.\n\n=== 10B.",
                                                      "[FAIL] Required result missing or empty: rmsd.xvg\n"})
                                      << false;

    // Two sections judge the same file differently. The file listing says "[OK]" because the file
    // exists, while the required-output gate also wants content, so "[OK]" in the listing must not
    // be read as a pass.
    QTest::newRow("zero-byte result") << FileChanges({{"potential_energy.xvg", ""}}) << QStringList()
                                      << QStringList({"[OK] potential_energy.xvg: @@DIR@@/potential_energy.xvg (0 bytes, "
                                                      "modified ",
                                                      "[FAIL] Required result missing or empty: potential_energy.xvg\n"})
                                      << false;
    // This row and the next use different tags in the quality file but expect the same message, so
    // either tag alone must be enough to fail the gate.
    QTest::newRow("exploratory-only quality flag")
        << FileChanges({{"INTERACTION_TRAJECTORY_QUALITY_CHECK.txt", "[EXPLORATORY ONLY] TER-split segments.\n"}})
        << QStringList()
        << QStringList({"[FAIL] Interaction trajectory quality check contains an artifact or exploratory-mode flag.\n"})
        << false;
    QTest::newRow("artifact flag")
        << FileChanges({{"INTERACTION_TRAJECTORY_QUALITY_CHECK.txt", "[ARTIFACT SUSPECTED] Abrupt jumps.\n"}})
        << QStringList()
        << QStringList({"[FAIL] Interaction trajectory quality check contains an artifact or exploratory-mode flag.\n"})
        << false;
    QTest::newRow("quality check missing")
        << FileChanges() << QStringList({"INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"})
        << QStringList({"[FAIL] INTERACTION_TRAJECTORY_QUALITY_CHECK.txt missing; run standard analysis first.\n"})
        << false;
    // The marker files are read by their text, not by mere presence. A text that is not the
    // accepted one fails, and the message covers both the exploratory mode and an unrecognised
    // state.
    QTest::newRow("exploratory integrity marker")
        << FileChanges({{"STRUCTURE_INTEGRITY_MODE.txt", "EXPLORATORY SPLIT-SEGMENT MODE\n"}}) << QStringList()
        << QStringList({"[FAIL] Structure integrity mode: exploratory TER split mode or unrecognised state; formal "
                        "intact-protein PPI interpretation is blocked.\n"})
        << false;
    QTest::newRow("generated pose marker")
        << FileChanges({{"INITIAL_POSE_PROVENANCE.txt", "GUI-GENERATED EXPLORATORY POSE\n"}}) << QStringList()
        << QStringList({"[FAIL] Initial pose provenance: GUI-generated or unrecognised starting pose; formal "
                        "bound-pose interpretation is blocked.\n"})
        << false;
    // An absent marker gets its own message and is not treated as a good default, so a folder
    // can't pass by leaving out its provenance.
    QTest::newRow("pose marker missing") << FileChanges() << QStringList({"INITIAL_POSE_PROVENANCE.txt"})
                                         << QStringList({"[FAIL] INITIAL_POSE_PROVENANCE.txt missing.\n"}) << false;
    // The preflight file uses entries of the form "[Error] code | text". One such entry is enough
    // to block the run.
    QTest::newRow("preflight error") << FileChanges({{"PRECHECK_REPORT.txt", "[Error] A | Chain break\n"}})
                                     << QStringList()
                                     << QStringList({"[FAIL] Stored preflight report contains blocking Error entries.\n"})
                                     << false;
    QTest::newRow("failed audit") << FileChanges({{"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "Status: FAIL\n"}})
                                  << QStringList()
                                  << QStringList({"[FAIL] Derived metric implementation audit failed or is incomplete.\n"})
                                  << false;
    // The audit has separate messages for a missing file and for a bad status, because the remedy
    // differs: the missing one tells the user to rerun the analysis.
    QTest::newRow("audit missing") << FileChanges() << QStringList({"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"})
                                   << QStringList({"[FAIL] DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt missing; rerun "
                                                   "standard Analysis with v1.0.0.\n"})
                                   << false;

    // The key is recognised in upper case and -DPOSRES is found behind another flag, so a test for
    // the exact line "define = -DPOSRES" would not do. The text goes on to the next line of the
    // report to show that the warning comes directly before it.
    QTest::newRow("restrained production") << FileChanges({{"md.mdp", longRun + "DEFINE = -DFLEX -DPOSRES\n"}})
                                           << QStringList()
                                           << QStringList({"[WARNING] Production md.mdp contains -DPOSRES; this "
                                                           "restrains protein positions and must be scientifically "
                                                           "justified.\nRMSD interpretation: "})
                                           << false;
    QTest::newRow("frozen production") << FileChanges({{"md.mdp", longRun + "freeze-group = Protein\n"}})
                                       << QStringList()
                                       << QStringList({"[WARNING] Production md.mdp contains freeze-group settings; "
                                                       "this prevents free motion and must be scientifically "
                                                       "justified.\n"})
                                       << false;
    // The value is in capitals here, so "YES" has to count the same as "yes".
    QTest::newRow("pulled production") << FileChanges({{"md.mdp", longRun + "pull = YES\n"}}) << QStringList()
                                       << QStringList({"[WARNING] Production md.mdp enables pulling/restraint "
                                                       "coordinates; interpret PPI dynamics accordingly.\n"})
                                       << false;
    // A missing md.mdp reaches three separate places: the restraint check, the duration numbers
    // and the list of hashes. Each must cope on its own, without relying on another section having
    // stopped first.
    QTest::newRow("md.mdp missing") << FileChanges() << QStringList({"md.mdp"})
                                    << QStringList({"[NOT CHECKED] md.mdp is missing or unreadable.\nRMSD "
                                                    "interpretation: ",
                                                    "Generated md.mdp nsteps: -1\n", "[MISSING] md.mdp\n"})
                                    << false;

    // The built-in output set still passes, so the trajectory is not part of that gate. The final
    // status looks at it separately, and the run must end as not ready.
    QTest::newRow("empty trajectory") << FileChanges({{"md.xtc", ""}}) << QStringList()
                                      << QStringList({"[PASS] Required built-in research-workflow output set is "
                                                      "present.\n",
                                                      notReadyLine})
                                      << false;
    // The run input, like the trajectory, matters to the final verdict. The only hint in the
    // report body is a "[MISSING]" line in the file listing, so the verdict line is checked too.
    QTest::newRow("run input missing") << FileChanges() << QStringList({"md.tpr"})
                                       << QStringList({"[MISSING] md.tpr: @@DIR@@/md.tpr\n", notReadyLine}) << false;
    QTest::newRow("topology missing") << FileChanges() << QStringList({"topol.top"})
                                      << QStringList({"[MISSING] Cannot read topol.top\n\n=== 8.", "[MISSING] topol.top\n"})
                                      << false;
    // The report copies the molecules section of topol.top, so the pass phrase appears in the text
    // of a failing report. researchWorkflowPassed must not be misled by it, which a plain search
    // for the phrase anywhere would be. The missing audit is what makes this run fail.
    QTest::newRow("status phrase quoted by the topology")
        << FileChanges({{"topol.top", "[ molecules ]\n; [RESEARCH-WORKFLOW CHECK PASS] is not a molecule\n"}})
        << QStringList({"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"}) << QStringList({notReadyLine}) << false;
}

// Builds the folder from the passing run plus the row's changes, then checks the verdict in two
// ways: through researchWorkflowPassed and through the report's last line. The two must agree for
// each row.
void ValidationReportTest::gatesDecideTheFinalStatus()
{
    QFETCH(FileChanges, changes);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, lines);
    QFETCH(bool, ready);
    QTemporaryDir folder;
    QMap<QString, QByteArray> files = readyRunFiles();
    // QMap::insert replaces the value of an existing key, so a change overwrites the ready run's
    // file, or adds one that it lacks. Removal comes afterwards, so a name listed in both would
    // end up absent.
    for (auto change = changes.begin(); change != changes.end(); ++change)
        files.insert(change.key(), change.value());
    for (const QString& name : removed)
        files.remove(name);
    // Written in one go before the report is built, because build reads the folder's state at the
    // moment of the call.
    QVERIFY(writeRunFiles(folder.path(), files));

    const QString report = reportOf(folder.path());
    // The rows are made before the temporary folder exists, so they carry a placeholder that is
    // filled in here.
    for (QString& line : lines)
        line.replace("@@DIR@@", folder.path());
    verifyLineStarts(report, lines);
    QCOMPARE(ValidationReport::researchWorkflowPassed(report), ready);
    // Works in both directions: a failing report must end with the verdict, and a passing one must
    // not.
    QCOMPARE(report.endsWith(notReadyLine), !ready);
}

void ValidationReportTest::settingsComeFromTheForm_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<double>("boxNm");
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // The constant is only the start of the caution, enough to find it or to rule it out. Rows
    // that expect it join it to the box distance line, which also fixes its place.
    const QString caution = QStringLiteral("[CAUTION] Box distance is below 3.0 nm.");
    const QString blocked = QStringLiteral("[RESEARCH REPORT BLOCKED] Internal-gap TER splitting changes one protein "
                                           "into separate simulated chemical segments.\n");
    // Zero threads means that GROMACS decides, so the report must say so instead of printing 0.
    // The integrity line is followed at once by the engine report, which leaves no room for the
    // blocking notice.
    QTest::newRow("form defaults") << 0 << 1.0 << false
                                   << QStringList({"CPU threads: GROMACS default\n", "Box distance: 1.00 nm\n" + caution,
                                                   "Structure integrity mode: Research-grade intact-protein mode\n"
                                                   "Detected engine report: "})
                                   << QStringList({blocked});
    // The caution is for distances strictly below 3.0 nm. At 3.00 the minimization line must
    // follow directly, while the next row's 2.99 brings the caution back.
    QTest::newRow("box of exactly 3 nm") << 0 << 3.0 << false
                                         << QStringList({"Box distance: 3.00 nm\nMinimization steps: 5000\n"})
                                         << QStringList({caution});
    QTest::newRow("threads and exploratory split") << 4 << 2.99 << true
                                                   << QStringList({"CPU threads: 4\n", "Box distance: 2.99 nm\n" + caution,
                                                                   "Structure integrity mode: EXPLORATORY TER "
                                                                   "auto-split; NOT valid as intact-protein PPI "
                                                                   "evidence\n" + blocked})
                                                   << QStringList({"CPU threads: GROMACS default"});
}

// Uses a folder without run files, so the values shown can only be the form's. Each printed number
// is then checked under a locale that would write it differently.
void ValidationReportTest::settingsComeFromTheForm()
{
    QFETCH(int, threads);
    QFETCH(double, boxNm);
    QFETCH(bool, exploratory);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // Numbers keep "." whatever the user's locale.
    const QLocale userLocale;
    // German writes a decimal comma, so a number formatted through the default locale would come
    // out as "310,15" and miss the expected "310.15".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    QTemporaryDir folder;
    SetupFormValues form;
    form.projectDir = folder.path();
    form.cpuThreads = threads;
    form.boxDistanceNm = boxNm;
    form.exploratoryTerSplit = exploratory;
    form.gmxPath = "/opt/gromacs/bin/gmx";
    form.gmxReport = "2022.5";
    form.gpuDecision = "CPU mode: selected GROMACS does not report an enabled GPU backend.";
    const QString report = ValidationReport::build(form.projectSettings());
    // The default locale belongs to the whole process. It is put back before the first check,
    // since a failing QVERIFY2 below leaves the function at once and would otherwise leave German
    // set for the tests that follow.
    QLocale::setDefault(userLocale);

    verifyLineStarts(report, present);
    for (const QString& text : absent)
        QVERIFY2(!report.contains(text), qPrintable(text));
    // These lines hold for each row, as they depend on the fixed values above or on form defaults
    // that the rows don't touch.
    verifyLineStarts(report, {"Random seed: 20260525\n", "GROMACS executable: /opt/gromacs/bin/gmx\n",
                              "Detected engine report: 2022.5\n",
                              "GPU/CPU decision at project generation: CPU mode: selected GROMACS does not report an "
                              "enabled GPU backend.\n",
                              "Temperature: 310.15 K\nPressure: 1.00 bar\n",
                              "Added neutral NaCl pair concentration: 0.030 M\n"
                              "Added neutral KCl pair concentration: 0.120 M\n"});
}

// Three cases of where the settings come from: a usable stored file, no file, and a file that is
// refused. In the last two the form's values are shown, together with a caution that says so.
void ValidationReportTest::storedSettingsOutweighTheForm_data()
{
    QTest::addColumn<QByteArray>("storedFile"); // RUN_SETTINGS.json; empty = none
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Shared end of both cautions. It runs on to the heading of section 1, so it also proves that
    // the caution closes the report's header and that no "Run settings:" line follows it.
    const QString formShown = QStringLiteral("the settings shown are the Setup form's at the time of this report, not "
                                             "necessarily those the run used.\n\n=== 1.");
    // What the form's defaults look like in the report. Both fallback rows must show all of them,
    // so that no stored value slips in.
    const QStringList formLines = {"Random seed: 20260525\n", "GROMACS executable: gmx\n",
                                   "CPU threads: GROMACS default\n", "Production MD: 1000 ps\n",
                                   "Current GUI Production MD field: 1000 ps (informational only for an opened "
                                   "existing run)\n"};
    // The stored values replace the form's throughout, and the line about the current GUI field
    // gives way to one about the stored setting. The absent texts make sure that the form's 1000
    // ps is not shown beside the run's 10 ps.
    QTest::newRow("stored settings")
        << storedSettingsJson(storedRunSettings())
        << QStringList({"Project directory: @@DIR@@\nRun settings: RUN_SETTINGS.json, stored with the run at generation "
                        "(2026-06-01T12:00:00+02:00)\n\n=== 1.",
                        "Random seed: 7\n", "GROMACS executable: /opt/stored/gmx\n", "CPU threads: 4\n",
                        "Detected engine report: GROMACS version: 2022.5\n",
                        "Box distance: 3.50 nm\nMinimization steps: 5000\n", "Production MD: 10 ps\n",
                        "Production MD setting stored with the run: 10 ps\n", "[RESEARCH-WORKFLOW CHECK PASS] "})
        << QStringList({"[CAUTION] This folder", "Production MD: 1000 ps", "Current GUI Production MD field"});
    QTest::newRow("old folder without the file")
        << QByteArray() << QStringList({"Project directory: @@DIR@@\n[CAUTION] This folder has no RUN_SETTINGS.json; "
                                        + formShown})
                               + formLines
        << QStringList({"Run settings: "});
    // productionPs is a JSON string here, not a number. The file is refused as a whole: the report
    // gives the reason in brackets and shows the form's 1000 ps, and must not convert the "10" and
    // use it.
    QTest::newRow("unusable file")
        << QByteArray("{\"formatVersion\": 1, \"productionPs\": \"10\"}")
        << QStringList({"[CAUTION] RUN_SETTINGS.json cannot be used (RUN_SETTINGS.json: productionPs is not a whole "
                        "number); " + formShown})
               + formLines
        << QStringList({"Run settings: ", "Production MD: 10 ps"});
}

// Starts from the ready run, so the settings source is the only thing that varies, and the first
// row can also expect a passing verdict.
void ValidationReportTest::storedSettingsOutweighTheForm()
{
    QFETCH(QByteArray, storedFile);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir folder;
    QMap<QString, QByteArray> files = readyRunFiles();
    if (!storedFile.isEmpty())
        files.insert("RUN_SETTINGS.json", storedFile);
    QVERIFY(writeRunFiles(folder.path(), files));

    const QString report = reportOf(folder.path());
    for (QString& line : present)
        line.replace("@@DIR@@", folder.path());
    verifyLineStarts(report, present);
    for (const QString& text : absent)
        QVERIFY2(!report.contains(text), qPrintable(text));
}

void ValidationReportTest::customMdpTextsAreStatedWithTheirValues()
{
    GromacsProjectSettings generated = storedRunSettings();
    generated.minimizationSteps = 100;
    generated.useCustomMdp = true;
    // Conflicts with the 100 steps set above, so the report has to show 5000 and mention 100. No
    // custom text is given for NVT and NPT, and their lines stay plain.
    generated.customMinimMdp = "integrator = steep\nnsteps = 5000\n";
    // 10000 steps * 0.002 ps = 20 ps, against the 10 ps in the settings. ref_t holds one value per
    // coupling group and is quoted whole, and the absent nstxout-compressed is expected as "not
    // set".
    generated.customMdMdp = "integrator = md\ndt = 0.002\nnsteps = 10000\nref_t = 300 300\n";
    QTemporaryDir folder;
    QVERIFY(writeRunFiles(folder.path(), {{"RUN_SETTINGS.json", storedSettingsJson(generated)}}));

    const QString report = reportOf(folder.path());
    verifyLineStarts(report, {"Minimization steps: 5000 (custom minim.mdp text; the settings give 100)\n"
                              "NVT: 100 ps\nNPT: 100 ps\n",
                              "Production MD: 20 ps (custom md.mdp text; the settings give 10 ps)\n"
                              "Approximate frames: 1000\n"
                              "[CAUTION] Custom MDP text replaced minim.mdp: nsteps = 5000\n"
                              "[CAUTION] Custom MDP text replaced md.mdp: nsteps = 10000, dt = 0.002 ps (20 ps), "
                              "ref_t = 300 300 K, nstxout-compressed not set\n\n=== 4."});
}

// The hash must match what a standard SHA-256 tool gives for the file on disk. "abc" is a
// well-known test input for SHA-256, so its digest can be confirmed independently of this program.
void ValidationReportTest::hashesAreOfTheRawBytes()
{
    QTemporaryDir folder;
    // The "\r\n" is the point of the second file: reading it in text mode would drop the "\r" on
    // Windows or under QIODevice::Text and give a different hash.
    QVERIFY(writeRunFiles(folder.path(), {{"combined_complex.pdb", "abc"}, {"run_project.bat", "a\r\nb"}}));
    const QString report = reportOf(folder.path());
    verifyLineStarts(report,
                     {"=== 2B. File SHA256 hashes ===\n"
                      "combined_complex.pdb  SHA256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                      "[MISSING] topol.top\n",
                      "[MISSING] md.mdp\n"
                      "run_project.bat  SHA256=18745f36a05e29072709042d6062ce54f1b08ff36c27ba80c39f81fb010c8ce2\n"
                      "[MISSING] run_project.sh\n"});
}

void ValidationReportTest::topologySummary_data()
{
    QTest::addColumn<QByteArray>("topology");
    QTest::addColumn<QString>("summary"); // section 7 from its first line to the next heading

    // The commented include is left out, while leading blanks, trailing blanks and "\r" around a
    // real one are trimmed. Conditions are not evaluated: posre.itp is listed although it stands
    // inside #ifdef. The molecules section is copied up to the end of the file, followed by two
    // newlines.
    QTest::newRow("includes and molecules")
        << QByteArray("; #include \"commented.itp\"\n  #include \"forcefield.itp\"  \r\n#ifdef POSRES\n"
                      "#include \"posre.itp\"\n#endif\n[ molecules ]\nProtein 1\nSOL 10\n")
        << QString("[OK] topol.top readable\nIncludes detected:\n  #include \"forcefield.itp\"\n"
                   "  #include \"posre.itp\"\nMolecule section excerpt:\n[ molecules ]\nProtein 1\nSOL 10\n\n\n");
    // Only the spelling with blanks inside the brackets is found. Without them the report gives a
    // warning in place of the excerpt.
    QTest::newRow("no molecules section")
        << QByteArray("[molecules]\nProtein 1\n")
        << QString("[OK] topol.top readable\nIncludes detected:\nMolecule section excerpt:\n"
                   "[WARNING] [ molecules ] section not found.\n\n");
    // The heading and its newline take 14 characters, so the section has 1314 in all. The excerpt
    // is cut at 1200, which leaves the heading and 1186 of the 1300 x's.
    const QByteArray longSection = "[ molecules ]\n" + QByteArray(1300, 'x');
    QTest::newRow("long molecules section")
        << longSection
        << QString("[OK] topol.top readable\nIncludes detected:\nMolecule section excerpt:\n" +
                   QString::fromLatin1(longSection.left(1200)) + "\n\n");
}

// Cuts out the section between its own heading and the next one and compares it exactly, so an
// extra or missing line fails as well. A renamed heading has to be changed here too.
void ValidationReportTest::topologySummary()
{
    QFETCH(QByteArray, topology);
    QFETCH(QString, summary);
    QTemporaryDir folder;
    QVERIFY(writeRunFiles(folder.path(), {{"topol.top", topology}}));
    const QString report = reportOf(folder.path());
    const QString heading = QStringLiteral("=== 7. Topology summary ===\n");
    const qsizetype start = report.indexOf(heading) + heading.size();
    QCOMPARE(report.mid(start, report.indexOf("=== 8. MDP parameter excerpts ===") - start), summary);
}

void ValidationReportTest::mdpExcerptsKeepKeyPrefixesInFileOrder()
{
    QTemporaryDir folder;
    // Each line tests one rule. The comment is dropped, the indent is trimmed, and rvdw-switch
    // stays because of how its key begins. nstlist and gen_seed are not shown, nor is "Dt", so the
    // match depends on case. Kept lines stay in file order, not sorted.
    QVERIFY(writeRunFiles(folder.path(),
                          {{"npt.mdp", "; dt = 0.001 in a comment\n  pcoupltype = isotropic\nnstlist = 20\n"
                                       "rvdw-switch = 0\ndt = 0.002\nref_t = 300 300\nDt = 9\ngen_seed = 1\n"}}));
    const QString report = reportOf(folder.path());
    // One text covers all four files in a row, so the three missing ones are checked for their
    // "[MISSING]" line and for their place around npt.mdp.
    verifyLineStarts(report, {"=== 8. MDP parameter excerpts ===\n--- minim.mdp ---\n[MISSING]\n\n--- nvt.mdp ---\n"
                              "[MISSING]\n\n--- npt.mdp ---\npcoupltype = isotropic\nrvdw-switch = 0\ndt = 0.002\n"
                              "ref_t = 300 300\n\n--- md.mdp ---\n[MISSING]\n\n=== 8B."});
}

// A view may be stored as XTC or, in older runs, as PDB. One form is enough, and with both present
// each is listed. When neither form exists, a single line names both, as the fitted view in the
// first row shows.
void ValidationReportTest::trajectoryViewsCountInEitherForm_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("okLines");
    QTest::addColumn<QStringList>("missingLines");
    QTest::newRow("XTC view") << QStringList{"md_gui_nojump.xtc"} << QStringList{"[OK] md_gui_nojump.xtc: "}
                              << QStringList{"[MISSING] md_gui_fitted.xtc or md_gui_protein_trajectory.pdb: "};
    QTest::newRow("PDB view of an older run") << QStringList{"md_gui_continuous_trajectory.pdb"}
                                              << QStringList{"[OK] md_gui_continuous_trajectory.pdb: "}
                                              << QStringList{};
    QTest::newRow("both forms") << QStringList{"md_gui_nojump.xtc", "md_gui_continuous_trajectory.pdb"}
                                << QStringList{"[OK] md_gui_nojump.xtc: ", "[OK] md_gui_continuous_trajectory.pdb: "}
                                << QStringList{};
}

void ValidationReportTest::trajectoryViewsCountInEitherForm()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, okLines);
    QFETCH(QStringList, missingLines);
    QTemporaryDir folder;
    for (const QString& name : files)
    {
        // The QFile is destroyed at the end of each pass, which closes it and writes out its byte
        // before the report looks at the folder. One byte is enough, as only the listing is
        // examined.
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString report = reportOf(folder.path());
    for (const QString& line : okLines)
        QVERIFY2(report.contains("\n" + line), qPrintable(line));
    for (const QString& line : missingLines)
        QVERIFY2(report.contains("\n" + line), qPrintable(line));
    // The continuous view is there in one form or the other: it is never reported missing.
    QVERIFY(!report.contains("[MISSING] md_gui_nojump.xtc"));
}

// The lines of the interface residue section, without its heading and the blank line after it.
QStringList interfaceResidueSection(const QString& report)
{
    // split keeps empty entries by default, which the search for the closing blank line depends
    // on.
    const QStringList lines = report.split('\n');
    const qsizetype heading = lines.indexOf("=== 6A. Interface residues ===");
    // Gives back a readable line instead of an empty list, so that the caller's comparison shows
    // what went wrong.
    if (heading < 0)
        return {"no interface residue section"};
    const qsizetype end = lines.indexOf(QString(), heading);
    // With the heading at index 5 and the blank line at 9, this takes 9 - 5 - 1 = 3 lines, those
    // at 6, 7 and 8.
    return lines.mid(heading + 1, end - heading - 1);
}

// Makes rows that can be told apart by index. Index 3 gives LYS 13 and GLU 203 with an occupancy
// of 1.0 - 0.15 = 0.85, first contact at 6 ps and last at 100 ps. Occupancy falls as the index
// rises, so rows pushed in order are already sorted from the highest down.
ResiduePairOccupancyRow pairRow(int index)
{
    return ResiduePairOccupancyRow{ResidueLabel{"receptor", "A", QString::number(10 + index), "LYS"},
                                   ResidueLabel{"ligand", "", QString::number(200 + index), "GLU"},
                                   1.0 - 0.05 * index, 2.0 * index, 100.0};
}

// The contact tables are made with the program's own writer, so the test follows its format,
// except for the damaged one, which is spelled out by hand.
void ValidationReportTest::interfaceResiduesListTheTopPairsAndMeans_data()
{
    QTest::addColumn<QByteArray>("contactTable");
    QTest::addColumn<QStringList>("expected"); // before the two means and the caution

    std::vector<ResiduePairOccupancyRow> twelve;
    for (int index = 0; index < 12; ++index)
        twelve.push_back(pairRow(index));
    QStringList listed = {"Interface residue pairs most often in heavy-atom contact within 0.45 nm (occupancy: "
                          "fraction of analysed frames):"};
    // Repeats the formulas of pairRow, so the two must be changed together. The last pass, index
    // 9, gives "10. LYS 19 (A) - GLU 209: 0.550000 (first 18 ps, last 100 ps)".
    for (int index = 0; index < 10; ++index)
        listed << QString("%1. LYS %2 (A) - GLU %3: %4 (first %5 ps, last 100 ps)")
                      .arg(index + 1)
                      .arg(10 + index)
                      .arg(200 + index)
                      .arg(QString::number(1.0 - 0.05 * index, 'f', 6))
                      .arg(2 * index);
    // The total counts all twelve rows, not just the ten listed, so the reader can see that the
    // list was cut.
    listed << "Residue pairs in contact at least once: 12";
    QTest::newRow("twelve pairs, ten listed")
        << ResidueOccupancyFiles::pairTableText(ResidueOccupancyFiles::contactOccupancyColumns(), twelve) << listed;
    // A table with a header and no rows is a valid result, not an error. It gives one plain
    // sentence, with neither a list nor a total.
    QTest::newRow("no pair ever in contact")
        << ResidueOccupancyFiles::pairTableText(ResidueOccupancyFiles::contactOccupancyColumns(), {})
        << QStringList{"No residue pair was in heavy-atom contact within 0.45 nm in any analysed frame."};
    // The row stops after three fields. The report must quote the bad line and the file's path
    // instead of listing a part of the table, and the means below it must still appear.
    QTest::newRow("a damaged table")
        << QByteArray("# header\nreceptor\tA\t10\n")
        << QStringList{"[WARNING] Unexpected line in interface residue table @@PROJECT@@/"
                       "ppi_residue_contact_occupancy.tsv: receptor\tA\t10"};
}

void ValidationReportTest::interfaceResiduesListTheTopPairsAndMeans()
{
    QFETCH(QByteArray, contactTable);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    // Lines starting with "@" are plot settings and must not count as frames. That leaves two per
    // series: (2 + 3) / 2 = 2.50 hydrogen bonds and (1 + 0) / 2 = 0.50 salt bridges.
    QVERIFY(writeRunFiles(folder.path(), {{"ppi_residue_contact_occupancy.tsv", contactTable},
                                          {"ppi_hbonds.xvg", "@    title \"h\"\n0 2\n10 3\n"},
                                          {"ppi_salt_bridges.xvg", "@    title \"s\"\n0 1\n10 0\n"}}));
    expected.replaceInStrings("@@PROJECT@@", QDir(folder.path()).absolutePath());
    // These three lines end the section in each row, including the damaged table, so trouble with
    // the contact table must not suppress the means.
    expected << "Mean hydrogen bonds per frame (donor-acceptor 0.35 nm, hydrogen-donor-acceptor 30 degrees, both "
                "directions): 2.50 over 2 frames"
             << "Mean salt bridges per frame (oppositely charged groups within 0.40 nm): 0.50 over 2 frames"
             << "[CAUTION] Occupancies and counts describe geometric criteria in this trajectory only; they are not "
                "interaction energies and do not establish binding specificity or convergence.";
    QCOMPARE(interfaceResidueSection(reportOf(folder.path())), expected);
}

// The section as the derived metrics of the committed 3al1 run leave the folder.
void ValidationReportTest::interfaceResiduesOfARealRun()
{
    QTemporaryDir folder;
    const QDir run(QStringLiteral(QUORMD_TEST_DATA "/metrics/3al1_run"));
    // Works on a copy because the computation writes its results into the folder it is given, and
    // the committed test data must stay unchanged.
    for (const QString& name : run.entryList(QDir::Files))
        QVERIFY(QFile::copy(run.filePath(name), folder.filePath(name)));
    QString error;
    // Has to run before the report is built: it leaves the contact table and the two count series
    // that the section reads.
    QVERIFY2(InteractionMetrics::computeDerivedMetrics(folder.filePath("md_analysis_continuous.pdb"),
                                                       folder.filePath("display_segment_map.tsv"), folder.path(),
                                                       "3al1_protein_chain_A", "3al1_protein_chain_B", nullptr, &error),
             qPrintable(error));
    std::vector<ResiduePairOccupancyRow> pairs;
    // Reads the table back through the program's own reader, so the checks below compare the
    // report with the file and not with a copied list.
    QVERIFY(ResidueOccupancyFiles::readPairTable(folder.filePath("ppi_residue_contact_occupancy.tsv"), pairs));
    const QStringList section = interfaceResidueSection(reportOf(folder.path()));
    // One introductory line, ten pairs, one total, then two means and the caution: 15 lines.
    // Checking the size first also keeps the indexes used below in range.
    QCOMPARE(section.size(), 1 + 10 + 1 + 3);
    // The first listed pair must be the table's first row, so the report is expected to keep the
    // order of the table.
    QCOMPARE(section[1], "1. " + ResidueOccupancyFiles::residueText(pairs[0].first) + " - "
                             + ResidueOccupancyFiles::residueText(pairs[0].second) + ": 1.000000 (first 0 ps, last 2 ps)");
    QCOMPARE(section[11], QString("Residue pairs in contact at least once: %1").arg(pairs.size()));
    // Reference values for this run. A change in the hydrogen bond or salt bridge criteria, or in
    // how frames are counted, shows up here even if the report's code is untouched.
    QVERIFY(section[12].endsWith(": 4.23 over 22 frames"));
    QVERIFY(section[13].endsWith(": 4.95 over 22 frames"));
}

namespace
{

// The files generation writes into a replicate set's own folder: the shared preparation's inputs,
// scripts and markers with the base seed, but no production and no analysis.
QMap<QString, QByteArray> setFolderFiles(int baseSeed)
{
    const QMap<QString, QByteArray> run = readyRunFiles();
    QMap<QString, QByteArray> files;
    for (const char* name : {"combined_complex.pdb", "topol.top", "minim.mdp", "npt.mdp", "md.mdp", "run_project.bat",
                             "run_project.sh", "run_analysis.bat", "README_QUOR_MD.txt", "STRUCTURE_INTEGRITY_MODE.txt",
                             "INITIAL_POSE_PROVENANCE.txt", "PRECHECK_REPORT.txt"})
        files.insert(name, run.value(name));
    // nvt.mdp is written here and not copied from the ready run, because its seed has to be the
    // set's base seed for the seed gate to report the right number.
    files.insert("nvt.mdp", "gen_vel = yes\ngen_seed = " + QByteArray::number(baseSeed) + "\n");
    return files;
}

// A finished, analysed replicate that passes its own gates, with its seed.
QMap<QString, QByteArray> finishedReplicateFiles(int seed)
{
    QMap<QString, QByteArray> files = readyRunFiles();
    // Replaces the ready run's nvt.mdp, so that each replicate's file carries the same seed as the
    // one recorded for it in the set.
    files.insert("nvt.mdp", "gen_vel = yes\ngen_seed = " + QByteArray::number(seed) + "\n");
    // Marks the replicate as finished. Without this file it is reported as unfinished even though
    // its results are complete, which the "still running" row makes use of.
    files.insert("PIPELINE_STATUS.txt", "DONE\n");
    return files;
}

} // namespace

// A set folder is judged by its shared preparation and by its replicates together. The rows spoil
// one of these at a time and expect the verdict to name the cause in a "Not passed:" line.
void ValidationReportTest::replicateSetStatusComesFromTheSetGates_data()
{
    QTest::addColumn<int>("baseSeed");
    // The texts are compared literally in the test body, so one that matches no branch there
    // changes nothing and leaves a passing set.
    QTest::addColumn<QString>("change"); // "none", or what differs from a finished, passing set
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ready");

    const QString gateNotPassed = QStringLiteral("[FAIL] Replicate set gate (section 5B) not passed.\n");
    // Base seed 1000 gives the replicates 1001 and 1002. The set folder has no production of its
    // own, which must read as "[NOT CHECKED]" and not as a failure.
    QTest::newRow("every replicate finished and passed")
        << 1000 << "none"
        << QStringList{"[PASS] Base velocity-generation seed of the replicates: 1000 (explicit).\n",
                       "[PASS] Replicate set gate (section 5B): every replicate finished and passed its audit; seeds "
                       "distinct.\n",
                       "[NOT CHECKED] A replicate set's production runs in its replicate folders",
                       "[RESEARCH-WORKFLOW CHECK PASS] The replicate set satisfies"}
        << true;
    QTest::newRow("a replicate still running")
        << 1000 << "rep_02 running"
        << QStringList{gateNotPassed, "[NOT RESEARCH-WORKFLOW READY] ",
                       "Not passed: Replicates not finished: rep_02 (unfinished).\n"}
        << false;
    QTest::newRow("a replicate's audit failed")
        << 1000 << "rep_01 audit failed"
        << QStringList{gateNotPassed,
                       "Not passed: Derived-metric implementation audit not passed: rep_01 (FAIL).\n"}
        << false;
    // The replicates get -1 as well, so no replicate has a seed that could be repeated. The reason
    // given is the base seed, although each replicate finished and passed its audit.
    QTest::newRow("random seeds") << -1 << "none"
                                  << QStringList{"[FAIL] Base velocity-generation seed of the replicates: -1 (generated "
                                                 "seed requested; formal reproducibility gate failed).\n",
                                                 "Not passed: base velocity-generation seed.\n"}
                                  << false;
    // Only the set's own marker is changed and the replicates keep their good ones. Passing
    // replicates must not make up for a preparation in exploratory mode.
    QTest::newRow("shared preparation in exploratory mode")
        << 1000 << "exploratory preparation"
        << QStringList{"[FAIL] Structure integrity mode: exploratory TER split mode",
                       "Not passed: structure integrity mode.\n"}
        << false;
}

void ValidationReportTest::replicateSetStatusComesFromTheSetGates()
{
    QFETCH(int, baseSeed);
    QFETCH(QString, change);
    QFETCH(QStringList, lines);
    QFETCH(bool, ready);
    QTemporaryDir set;
    QMap<QString, QByteArray> setFiles = setFolderFiles(baseSeed);
    if (change == "exploratory preparation")
        setFiles.insert("STRUCTURE_INTEGRITY_MODE.txt", "EXPLORATORY SPLIT-SEGMENT MODE\n");
    QVERIFY(writeRunFiles(set.path(), setFiles));
    std::vector<int> seeds;
    for (int number = 1; number <= 2; ++number)
    {
        // Seeds count up from the base, 1000 giving 1001 and 1002. A negative base is passed on as
        // -1, since adding to it would give 0 and 1, which look like explicit seeds.
        const int seed = baseSeed < 0 ? -1 : baseSeed + number;
        QMap<QString, QByteArray> files = finishedReplicateFiles(seed);
        // The replicate number is part of the text, so "rep_02 running" affects only the second
        // pass and the first replicate stays finished.
        if (change == QString("rep_0%1 running").arg(number))
            files.remove("PIPELINE_STATUS.txt");
        if (change == QString("rep_0%1 audit failed").arg(number))
            files.insert("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "Status: FAIL\n");
        const QString folder = set.filePath(ReplicateSet::replicateFolderName(number));
        // The folder has to exist before files can be written into it, and && keeps the write from
        // being tried if it could not be made.
        QVERIFY(QDir().mkpath(folder) && writeRunFiles(folder, files));
        seeds.push_back(seed);
    }
    // Records two replicates, the base seed and the seeds gathered above, which must match the
    // nvt.mdp files. It comes before the report, which reads the set from the folder.
    QVERIFY(ReplicateSet::write(set.path(), {2, baseSeed, seeds}));

    const QString report = reportOf(set.path());
    verifyLineStarts(report, lines);
    QCOMPARE(ValidationReport::researchWorkflowPassed(report), ready);
    // The gates of a single run's production and analysis do not judge the set folder.
    QVERIFY2(!report.contains("[FAIL] Required result missing") && !report.contains("rmsd.xvg is missing"),
             qPrintable(report.section("=== 10A.", 1)));
}

// Provides a main without a GUI application, so the test runs on machines with no display. The
// .moc include after it is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(ValidationReportTest)
#include "tst_validationreport.moc"
