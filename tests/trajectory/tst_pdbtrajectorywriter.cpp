// PDB trajectories written from XTC files on request: the same coordinates as the engine's own
// conversion, readable by our trajectory reader, and refused inputs leave no file behind.
#include "trajectory/pdbtrajectorywriter.h"
#include "trajectory/trajectoryloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString dataDir = QStringLiteral(QUORMD_TEST_DATA);

// Runs gmx in folder and reports success only for a normal exit with code 0 within 60 seconds.
// input answers the questions the tool asks on standard input; closing the channel afterwards
// gives it an end of input, so it cannot wait for more.
bool runGmx(const QString& folder, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess gmx;
    gmx.setWorkingDirectory(folder);
    gmx.setProcessChannelMode(QProcess::MergedChannels);
    gmx.start(QStringLiteral("gmx"), QStringList{QStringLiteral("-quiet")} + arguments);
    gmx.write(input);
    gmx.closeWriteChannel();
    return gmx.waitForFinished(60000) && gmx.exitStatus() == QProcess::NormalExit && gmx.exitCode() == 0;
}

// Per model, the x, y, z columns of every atom record.
QList<QByteArrayList> coordinateColumns(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArrayList> models;
    for (const QByteArray& line : file.readAll().split('\n'))
    {
        // Only a MODEL line opens a list; atom records before the first one are left out, so the
        // number of lists is the number of models.
        if (line.startsWith("MODEL"))
            models.append(QByteArrayList());
        else if ((line.startsWith("ATOM") || line.startsWith("HETATM")) && !models.isEmpty())
            models.last().append(line.mid(30, 24));
    }
    return models;
}

} // namespace

class PdbTrajectoryWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesTheEnginesConversion();
    void refusesWhatItCannotWrite_data();
    void refusesWhatItCannotWrite();

private:
    QTemporaryDir work;
    QString reference; // the 432 atoms of protein.xtc, in its order
};

void PdbTrajectoryWriterTest::initTestCase()
{
    // A skip in initTestCase skips the test functions too, as both need the reference made here.
    if (QStandardPaths::findExecutable(QStringLiteral("gmx")).isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    QVERIFY(work.isValid());
    QVERIFY(QFile::copy(dataDir + "/3al1_protein.pdb", work.filePath("input.pdb")));
    // -ignh drops the input's hydrogens and lets the force field build them, which gives the atoms
    // and order that protein.xtc was written with.
    QVERIFY(runGmx(work.path(), {"pdb2gmx", "-f", "input.pdb", "-o", "reference.pdb", "-p", "topol.top", "-ff",
                                 "amber99sb-ildn", "-water", "tip3p", "-ignh"}));
    reference = work.filePath("reference.pdb");
}

void PdbTrajectoryWriterTest::matchesTheEnginesConversion()
{
    const QString xtc = dataDir + "/xtc/protein.xtc";
    const QString ours = work.filePath("ours.pdb");
    QString error;
    QVERIFY2(PdbTrajectoryWriter::writeFromXtc(xtc, reference, ours, &error), qPrintable(error));
    // "System" answers trjconv's question for the output group, so that its file holds the atoms
    // the writer puts out.
    QVERIFY(runGmx(work.path(), {"trjconv", "-s", reference, "-f", xtc, "-o", "engine.pdb"}, "System\n"));

    const QList<QByteArrayList> written = coordinateColumns(ours);
    QCOMPARE(written.size(), 11);
    QCOMPARE(written.front().size(), 432);
    // Compares the 24 characters of x, y and z as text, so rounding, padding and atom order must
    // agree, not just the values.
    QCOMPARE(written, coordinateColumns(work.filePath("engine.pdb")));

    Trajectory trajectory;
    QVERIFY2(TrajectoryLoader::loadMultiModelPdb(ours, trajectory, &error), qPrintable(error));
    QCOMPARE(trajectory.frameCount(), 11);
}

void PdbTrajectoryWriterTest::refusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("xtc");
    QTest::addColumn<QString>("referenceFile");
    QTest::addColumn<QString>("expectedError");
    // This file is what pdb2gmx started from, before the hydrogens were built anew, so its atoms
    // are not those of the trajectory.
    QTest::newRow("reference of other atoms")
        << "protein.xtc" << "3al1_protein.pdb" << "has 432 atoms per frame, but its reference";
    // "cut" is no file name but tells the test to make the file; an empty reference stands for the
    // one from initTestCase.
    QTest::newRow("cut-off trajectory") << "cut" << "" << "frame";
    QTest::newRow("missing trajectory") << "absent.xtc" << "" << "absent.xtc";
}

void PdbTrajectoryWriterTest::refusesWhatItCannotWrite()
{
    QFETCH(QString, xtc);
    QFETCH(QString, referenceFile);
    QFETCH(QString, expectedError);
    QString xtcPath = dataDir + "/xtc/" + xtc;
    if (xtc == "cut")
    {
        QFile whole(dataDir + "/xtc/protein.xtc");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(work.filePath("cut.xtc"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // The last of the eleven frames loses its end while the ones before it stay whole, so the
        // writer has frames to convert before it meets the cut. The check at the end shows that
        // even then no partial output remains.
        cut.write(whole.readAll().chopped(100));
        xtcPath = cut.fileName();
    }
    const QString referencePath = referenceFile.isEmpty() ? reference : dataDir + "/" + referenceFile;
    const QString output = work.filePath("refused.pdb");

    QString error;
    QVERIFY(!PdbTrajectoryWriter::writeFromXtc(xtcPath, referencePath, output, &error));
    QVERIFY2(error.contains(expectedError), qPrintable(error));
    QVERIFY(!QFileInfo::exists(output));
}

QTEST_MAIN(PdbTrajectoryWriterTest)
#include "tst_pdbtrajectorywriter.moc"
