#pragma once

#include <QString>
#include <QStringList>

// The replicate part of a replicate set's validation report: a table of the replicates and the
// set's gate. Stateless; reading the folders never changes a file.
class ReplicateValidation
{
public:
    // Appends to lines the table "Replicate | Seed | Frames analysed | Status | Audit" with one
    // row per replicate of setDir (the gen_seed of its nvt.mdp, the frames of its ppi_mindist.xvg,
    // its run status, its derived-metric implementation audit), then the gate lines, each tagged
    // [PASS], [FAIL] or [CAUTION]. True when the gate passes: every replicate finished (DONE)
    // and passed its audit, and the replicates' seeds are distinct and as REPLICATE_SET.json
    // records them. A random (negative) seed counts as distinct and is noted as not reproducible.
    static bool addReportLines(const QString& setDir, QStringList& lines);
};
