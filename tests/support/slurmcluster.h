#pragma once

#include "project/slurmrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <functional>

// Why the private cluster that ctest starts (slurm_cluster_start) cannot be used, or empty once
// its env.sh (SLURM_CONF and the OpenMPI root variables) is in this process's environment, which
// the jobs it submits inherit.
inline QString slurmClusterUnavailable()
{
    static const QString reason = [] {
        for (const char* command : {"sbatch", "squeue", "scontrol", "scancel", "gmx_mpi"})
        {
            if (QStandardPaths::findExecutable(command).isEmpty())
                return QString("%1 is not on PATH: apt-get install slurm-wlm munge libpmix-dev openmpi-bin gromacs")
                    .arg(command);
        }
        const QString envFile = qEnvironmentVariable("QUORMD_SLURM_ENV");
        if (envFile.isEmpty())
            return QStringLiteral("QUORMD_SLURM_ENV is not set: run this test through ctest, which starts the cluster");
        QFile env(envFile);
        if (!env.open(QIODevice::ReadOnly))
            return "no private Slurm cluster is running (" + envFile + " is missing): see slurm_cluster_start";
        static const QRegularExpression exportLine(QStringLiteral("^export ([A-Za-z_][A-Za-z0-9_]*)='([^']*)'$"),
                                                   QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& line : exportLine.globalMatch(QString::fromUtf8(env.readAll())))
            qputenv(line.captured(1).toLocal8Bit().constData(), line.captured(2).toLocal8Bit());
        return QString();
    }();
    return reason;
}

// Waits, with the event loop running, until condition() holds or timeoutMs has passed.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 500)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

// The project's cluster run as the command line's status sees it; an empty run when Slurm
// cannot be asked.
inline ClusterRunStatus clusterRunOf(const QString& folder)
{
    ClusterRunStatus run;
    QString error;
    if (!SlurmRun::queryStatus(folder, &run, &error))
        qWarning("%s", qPrintable(error));
    return run;
}
