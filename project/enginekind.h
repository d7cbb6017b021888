#pragma once

#include <QString>

// How a GROMACS build runs in parallel, which decides how mdrun is started: a thread-MPI build
// starts its own ranks (-nt, -ntmpi), an MPI build takes them from a launcher (srun, mpirun) and
// refuses -nt.
enum class EngineKind
{
    ThreadMpi,
    Mpi
};

class EngineKinds
{
public:
    // An MPI build by its name (gmx_mpi, gmx_mpi_d, also with .exe) or by its version text
    // ("MPI library:        MPI"); thread-MPI otherwise.
    static EngineKind of(const QString& executable, const QString& versionText = QString());
    // "MPI" or "thread-MPI", as reports and job scripts name the kind.
    static QString name(EngineKind kind);
};
