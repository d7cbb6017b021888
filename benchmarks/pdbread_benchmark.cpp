// Wall time of PdbModel::loadPdb on a large file: writes a synthetic complex of 300,000 ATOM
// records (six chains, 80-column lines as GROMACS writes them) to a temporary file and reads
// it several times. Usage: pdbread_benchmark [runs]
#include "model/pdbmodel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

// Must stay a multiple of chainCount: each chain gets the integer quotient, here 300000 / 6 =
// 50000, and main compares the number of atoms read with this total.
constexpr int atomTotal = 300000;
constexpr int chainCount = 6;

struct TemplateAtom
{
    const char* name; // the 4-column atom-name field
    const char* element;
};

struct TemplateResidue
{
    const char* name;
    // A non-owning view. The arrays behind the entries of residueCycle live as long as that table,
    // but a copy of an entry does not prolong them.
    std::initializer_list<TemplateAtom> atoms;
};

// Heavy atoms plus backbone hydrogens of a few residues, cycled along each chain.
const TemplateResidue residueCycle[] = {
    {"ALA", {{" N  ", "N"}, {" H  ", "H"}, {" CA ", "C"}, {" HA ", "H"}, {" CB ", "C"}, {" C  ", "C"}, {" O  ", "O"}}},
    {"GLY", {{" N  ", "N"}, {" H  ", "H"}, {" CA ", "C"}, {" HA1", "H"}, {" HA2", "H"}, {" C  ", "C"}, {" O  ", "O"}}},
    {"SER", {{" N  ", "N"}, {" H  ", "H"}, {" CA ", "C"}, {" CB ", "C"}, {" OG ", "O"}, {" HG ", "H"}, {" C  ", "C"}, {" O  ", "O"}}},
    {"LYS", {{" N  ", "N"}, {" H  ", "H"}, {" CA ", "C"}, {" CB ", "C"}, {" CG ", "C"}, {" CD ", "C"}, {" CE ", "C"},
             {" NZ ", "N"}, {" C  ", "C"}, {" O  ", "O"}}},
    {"PHE", {{" N  ", "N"}, {" H  ", "H"}, {" CA ", "C"}, {" CB ", "C"}, {" CG ", "C"}, {" CD1", "C"}, {" CD2", "C"},
             {" CE1", "C"}, {" CE2", "C"}, {" CZ ", "C"}, {" C  ", "C"}, {" O  ", "O"}}},
};

// Builds the whole file in memory. The content has no random part, so every invocation times the
// same bytes.
QByteArray syntheticPdb()
{
    QByteArray out;
    // 81 bytes are 80 columns plus the newline; the 1000 spare lines cover the header, TER and end
    // records, so appending need not reallocate.
    out.reserve(qsizetype(atomTotal + 1000) * 81);
    out += "TITLE     Synthetic complex for read timing\n";
    out += "CRYST1  180.000  180.000  180.000  90.00  90.00  90.00 P 1           1\n";
    out += "MODEL        1\n";
    char line[128];
    int serial = 0;
    const int atomsPerChain = atomTotal / chainCount;
    for (int chain = 0; chain < chainCount; ++chain)
    {
        const char chainId = char('A' + chain);
        int written = 0;
        int residueSeq = 0;
        while (written < atomsPerChain)
        {
            const TemplateResidue& residue = residueCycle[residueSeq % std::size(residueCycle)];
            // Advanced after the template lookup, so the cycle starts at index 0 while printed
            // residue numbers start at 1.
            ++residueSeq;
            for (const TemplateAtom& atom : residue.atoms)
            {
                // The last residue may be cut short to hit the exact count: 1136 cycles of 44
                // atoms make 49984, and the remaining 16 are ALA, GLY and the first two atoms of
                // SER.
                if (written == atomsPerChain)
                    break;
                ++serial;
                ++written;
                // A loose helix per chain, the chains side by side.
                const double t = 0.35 * serial;
                const double x = 20.0 * chain + 8.0 * std::cos(t);
                const double y = 8.0 * std::sin(t);
                // Wrapped to stay within the 8-column field: atom 10000 of a chain would lie at
                // 1500 and is placed at 600.
                const double z = std::fmod(0.15 * written, 900.0);
                const double occupancy = 1.0;
                const double tempFactor = 10.0 + (serial % 500) / 10.0;
                // The serial is taken modulo 100000 to keep its five columns, so atom 100000
                // prints as 0 and later serials repeat; a wider number would shift every field
                // after it.
                std::snprintf(line, sizeof line,
                              "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n",
                              serial % 100000, atom.name, residue.name, chainId, residueSeq % 10000, x, y, z,
                              occupancy, tempFactor, atom.element);
                out += line;
            }
        }
        std::snprintf(line, sizeof line, "TER   %5d      %3s %c%4d\n", (serial + 1) % 100000, "XXX", chainId,
                      residueSeq % 10000);
        out += line;
    }
    out += "ENDMDL\nEND\n";
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to one run, which also keeps the
    // mean's divisor above zero.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    QTemporaryDir dir;
    if (!dir.isValid())
    {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    const QString path = dir.filePath("synthetic.pdb");
    const QByteArray content = syntheticPdb();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // Flushes buffered data before loadPdb opens the same path.
    file.close();
    std::printf("file: %d ATOM records, %.1f MB\n", atomTotal, content.size() / 1.0e6);

    double best = std::numeric_limits<double>::max();
    double total = 0.0;
    int atoms = 0;
    for (int run = 0; run < runs; ++run)
    {
        // A fresh unit for each run, constructed and destroyed outside the timed span.
        PdbProtein unit;
        QString error;
        QElapsedTimer timer;
        timer.start();
        const bool ok = PdbModel::loadPdb(path, unit, &error);
        const double ms = timer.nsecsElapsed() / 1.0e6;
        if (!ok)
        {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
            return 1;
        }
        atoms = unit.atomCount();
        best = std::min(best, ms);
        total += ms;
        std::printf("run %d: %.1f ms\n", run + 1, ms);
    }
    std::printf("atoms read: %d\n", atoms);
    std::printf("best: %.1f ms, mean: %.1f ms over %d runs\n", best, total / runs, runs);
    // The exit code also checks the result: it is 0 only if the last run returned all 300000
    // atoms, repeated serials included.
    return atoms == atomTotal ? 0 : 1;
}
