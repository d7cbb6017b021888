/*
 * Classifies a GROMACS build as MPI or thread-MPI, first from its executable's file name and then
 * from its version text, and gives each kind its display name.
 */
#include "project/enginekind.h"

#include <QFileInfo>
#include <QRegularExpression>

EngineKind EngineKinds::of(const QString& executable, const QString& versionText)
{
    static const QRegularExpression mpiName(QStringLiteral("^gmx_mpi(_d)?(\\.exe)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mpiLibrary(QStringLiteral("^MPI library:\\s+MPI\\s*$"),
                                               QRegularExpression::MultilineOption);
    // Folders are cut off first, so only the file name counts.
    if (mpiName.match(QFileInfo(executable.trimmed()).fileName()).hasMatch() || mpiLibrary.match(versionText).hasMatch())
        return EngineKind::Mpi;
    return EngineKind::ThreadMpi;
}

QString EngineKinds::name(EngineKind kind)
{
    return kind == EngineKind::Mpi ? QStringLiteral("MPI") : QStringLiteral("thread-MPI");
}
