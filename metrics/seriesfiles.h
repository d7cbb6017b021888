#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <vector>

// The files the derived metrics write: every output is first written beside its place and only
// replaces the old file once all of them were written in full; the series as XVG files, and the
// time axis read back from a GROMACS XVG.

// Sets *error to text when the caller asked for the reason.
void setError(QString* error, const QString& text);

// "Cannot write: " + path.
QString cannotWriteText(const QString& path);

// The outputs of one analysis, each written into a temporary file beside its place. replaceAll()
// puts them in place only once every one has been written in full, so a failed analysis (or one
// killed on the way) leaves the files of the last good one as they were.
class PendingOutputs
{
public:
    // Writes text into a temporary file for path; false with *error set to openError when it
    // cannot be opened, or to "Cannot write: " + path when it cannot be written.
    bool write(const QString& path, const QByteArray& text, const QString& openError, QString* error);

    // Adds a temporary file written elsewhere, in full.
    void add(QSaveFile& file) { files.push_back(&file); }

    // Replaces the old files by the new ones, in the order they were written.
    bool replaceAll(QString* error);

private:
    std::vector<std::unique_ptr<QSaveFile>> owned;
    std::vector<QSaveFile*> files;
};

// x and y values of equal length.
struct Series
{
    std::vector<double> x;
    std::vector<double> y;
};

// A number as the series files write it: general notation, 12 significant digits.
QString seriesNumber(double value);

// A value as a series file holds it, with 12 significant digits, as reading the file back gives
// it; false when it does not read back as a number.
bool asWritten(double value, double& written);

// A time series: x in ps under the axis label "Time (ps)".
bool writeXvg(PendingOutputs& outputs, const QString& path, const QString& title, const QString& yLabel,
              const std::vector<double>& x, const std::vector<double>& y, QString* error);

// A per-residue series: x the residue numbers under the axis label "Residue".
bool writeResidueXvg(PendingOutputs& outputs, const QString& path, const QString& title, const QString& yLabel,
                     const std::vector<double>& x, const std::vector<double>& y, QString* error);

// The first two columns of every data line of an XVG file, all data sets one after another;
// empty when the file cannot be opened.
Series readXvgFirstSeries(const QString& path);
