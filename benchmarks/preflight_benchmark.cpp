// Wall time of the structural preflight on large synthetic units: the pair check of two
// 10,000-atom units, the single-protein check of one such unit, and a whole check of a
// seven-chain complex of 10,000 atoms per chain. Usage: preflight_benchmark [runs]
#include "model/pdbmodel.h"
#include "preflight/preflightchecker.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace
{

constexpr int atomsPerChain = 10000;
constexpr int complexChains = 7;

// Residues cycled along each chain; each gets its complete heavy-atom set.
const char* const residueCycle[] = {"ALA", "LEU", "SER", "LYS", "GLU", "PHE", "GLY", "ARG", "VAL", "TRP"};

AtomRecord makeAtom(const QString& name, const QString& residueName, QChar chain, int residueSeq,
                    const QVector3D& position)
{
    AtomRecord atom;
    atom.recordType = QStringLiteral("ATOM");
    atom.atomName = name;
    atom.residueName = residueName;
    atom.chainId = chain;
    atom.residueSeq = residueSeq;
    atom.position = position;
    atom.element = name.left(1);
    return atom;
}

int heavyAtomCount(const QString& residueName)
{
    return int(PdbModel::expectedHeavyAtoms(residueName).size());
}

// A straight full-atom chain along x, 3.8 A per residue with intact peptide bonds, its side
// chains fanned out in y and z, offset as given. Glycines (4 atoms) fill the end, so the
// chain is complete and holds exactly atomsPerChain atoms (119 cycles of 84, then one GLY).
PdbProtein syntheticChain(QChar chain, const QVector3D& offset)
{
    PdbProtein unit;
    unit.name = QStringLiteral("synthetic_chain_") + chain;
    int residueSeq = 0;
    while (unit.atomCount() < atomsPerChain)
    {
        QString residueName = residueCycle[residueSeq % std::size(residueCycle)];
        if (unit.atomCount() + heavyAtomCount(residueName) > atomsPerChain)
            residueName = QStringLiteral("GLY");
        ++residueSeq;
        const float x = 3.8f * float(residueSeq);
        unit.atoms.push_back(makeAtom("N", residueName, chain, residueSeq, offset + QVector3D(x, 0, 0)));
        unit.atoms.push_back(makeAtom("CA", residueName, chain, residueSeq, offset + QVector3D(x + 1.2f, 0.8f, 0)));
        unit.atoms.push_back(makeAtom("C", residueName, chain, residueSeq, offset + QVector3D(x + 2.5f, 0, 0)));
        unit.atoms.push_back(makeAtom("O", residueName, chain, residueSeq, offset + QVector3D(x + 2.5f, -1.2f, 0)));
        int sideAtom = 0;
        for (const QString& name : PdbModel::expectedHeavyAtoms(residueName))
        {
            if (name == "N" || name == "CA" || name == "C" || name == "O")
                continue;
            ++sideAtom;
            const float sign = residueSeq % 2 ? 1.0f : -1.0f;
            unit.atoms.push_back(makeAtom(name, residueName, chain, residueSeq,
                                          offset + QVector3D(x + 1.2f, 0.8f + 1.5f * sideAtom, sign * 0.5f * sideAtom)));
        }
    }
    unit.loaded = true;
    unit.updateBounds();
    return unit;
}

// Best and mean wall time of runs calls, in milliseconds.
void measure(const char* label, int runs, const std::function<int()>& work)
{
    double best = std::numeric_limits<double>::max();
    double total = 0.0;
    int issues = 0;
    for (int run = 0; run < runs; ++run)
    {
        QElapsedTimer timer;
        timer.start();
        issues = work();
        const double ms = timer.nsecsElapsed() / 1.0e6;
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("%-48s best %7.1f ms, mean %7.1f ms over %d runs (%d issues)\n", label, best, total / runs, runs,
                issues);
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    // Side by side 6 A apart: in contact, so the sampled minimum decides the class.
    std::vector<PdbProtein> complex;
    for (int chain = 0; chain < complexChains; ++chain)
        complex.push_back(syntheticChain(QChar('A' + chain), QVector3D(0, 0, 6.0f * float(chain))));
    const std::vector<PdbProtein> pair(complex.begin(), complex.begin() + 2);
    std::printf("units of %d atoms, %d residues each\n", complex[0].atomCount(), complex[0].residueCount());
    if (complex[0].atomCount() != atomsPerChain)
        return 1;

    measure("pair check, 2 x 10,000 atoms", runs, [&] {
        PreflightReport report;
        PreflightChecker::checkProteinPairs(pair, report);
        return int(report.issues.size());
    });
    measure("single-protein check, 10,000 atoms", runs, [&] {
        PreflightReport report;
        PreflightChecker::checkSingleProtein(complex[0], report, false);
        return int(report.issues.size());
    });
    measure("whole check, 7 chains x 10,000 atoms", runs,
            [&] { return int(PreflightChecker::check(complex, false).issues.size()); });
    return 0;
}
