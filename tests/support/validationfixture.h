#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

// The files of a finished, analysed research-grade run that passes every research-workflow
// gate of the validation report: 1000 ps of production (nsteps 500000, dt 0.002) analysed up
// to 1000 ps in three frames (the lines without a time and a value after them are no frames),
// explicit seed 42, warnings-only preflight, passed audit, no quality flag, and every required
// result present. Tests change or remove single files to fail one gate.
inline QMap<QString, QByteArray> readyRunFiles()
{
    QMap<QString, QByteArray> files = {
        {"combined_complex.pdb", "ATOM      1  N   GLY A   1       0.000   0.000   0.000  1.00  0.00           N\nEND\n"},
        {"topol.top", "; topology\n#include \"amber99sb-ildn.ff/forcefield.itp\"\n  #include \"topol_A.itp\"  \n"
                      "\n[ system ]\nComplex\n\n[ molecules ]\nProtein_chain_A     1\nSOL      3417\n"},
        {"minim.mdp", "integrator      = steep\nnsteps          = 5000\n"},
        {"nvt.mdp", "define                  = -DPOSRES\nintegrator              = md\ndt                      = 0.002\n"
                    "gen_vel                 = yes\ngen_seed                = 42\n"},
        {"npt.mdp", "define                  = -DPOSRES\npcoupl                  = C-rescale\n"},
        {"md.mdp", "integrator              = md\ndt                      = 0.002\nnsteps                  = 500000\n"
                   "pcoupl                  = Parrinello-Rahman\ngen_vel                 = no\n"},
        {"run_project.bat", "@echo off\r\n"},
        {"run_project.sh", "#!/usr/bin/env bash\n"},
        {"run_analysis.bat", "@echo off\r\n"},
        {"README_QUOR_MD.txt", "Quor MD project\n"},
        {"md.xtc", QByteArray(64, '\x01')},
        {"md.tpr", QByteArray(64, '\x02')},
        {"GPU_RUNTIME_MODE.txt", "CPU\n"},
        {"STRUCTURE_INTEGRITY_MODE.txt", "RESEARCH-GRADE INTACT-PROTEIN MODE\n\nInternal backbone gaps are blocking.\n"},
        {"INITIAL_POSE_PROVENANCE.txt", "IMPORTED COORDINATES PRESERVED\n\nThe relative coordinates were retained.\n"},
        {"PRECHECK_REPORT.txt", "Quor MD Preflight Report\nErrors: 0 | Warnings: 1 | Info: 1\n\n"
                                "[Warning] Project | Initial pose provenance review\nMessage: m\nSuggestion: s\n\n"
                                "[Info] Project | Ready\nMessage: m\nSuggestion: s\n\n"},
        {"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "Derived metric implementation audit\n\nStatus: PASS\n"},
        {"INTERACTION_TRAJECTORY_QUALITY_CHECK.txt",
         "[PASS] No extreme adjacent-frame jumps above the 0.75 nm screening threshold were detected.\n"},
        {"rmsd.xvg", "# gmx rms\n@    title \"RMSD\"\n@ s0 legend \"RMSD\"\n   0.0000000    0.0000005\n"
                     "   500.0000000    0.1100000\n\n  1000.0000000    0.1200000\n  1500.0\nend 0.1\n"},
    };
    for (const char* name : {"rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "protein1_ca_rmsd.xvg",
                             "protein2_ca_rmsd.xvg", "protein1_ca_rmsf.xvg", "protein2_ca_rmsf.xvg", "ppi_contacts.xvg",
                             "ppi_mindist.xvg", "ppi_com_distance.xvg", "ppi_partner_relative_ca_rmsd.xvg",
                             "ppi_native_heavy_contact_fraction.xvg", "temperature.xvg", "pressure.xvg",
                             "density.xvg", "potential_energy.xvg"})
        files.insert(name, "@    title \"series\"\n0 1\n1000 2\n");
    return files;
}

// Writes the files into folder (which must exist); false when one cannot be written.
inline bool writeRunFiles(const QString& folder, const QMap<QString, QByteArray>& files)
{
    for (auto file = files.begin(); file != files.end(); ++file)
    {
        QFile out(QDir(folder).filePath(file.key()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.value()) != file.value().size())
            return false;
    }
    return true;
}

// The report text without its "Generated: " time line, to compare two builds of one folder.
inline QString withoutGeneratedLine(const QString& report)
{
    QStringList lines = report.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Generated: ")); });
    return lines.join(QLatin1Char('\n'));
}
