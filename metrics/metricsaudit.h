#pragma once

#include <QString>
#include <QStringList>

class MetricsPass;

// The implementation audit: the grid kernels' results on frames 0, n / 2 and n - 1 (heavy-atom
// contacts, minimum distance, residue pairs in contact, hydrogen bonds and salt bridges) compared
// with brute force over every atom pair, and DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.

// "PASS" or "FAIL".
QString passText(bool passed);

// Audits frames 0, n / 2 and n - 1 of the n frames read, those of them that were measured, into
// the pass's audit lines and flag; the middle frame is read again from the trajectory file.
void auditFrames(MetricsPass& pass, const QString& trajectoryPath, const QString& segmentMapPath,
                 const QString& chainReferencePath, const QString& unitAName, const QString& unitBName);

// The text of DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.
QString auditReportText(const QStringList& auditLines, bool passed);
