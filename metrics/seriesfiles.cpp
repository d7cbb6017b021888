/*
 * Formats number series as XVG text, stages output files for a joint replacement and reads XVG
 * columns back. The two series writers differ only in axis label and error text and share
 * writeXyFile, which passes its text to PendingOutputs::write. That leaves a temporary file; the
 * targets change only when the caller then calls replaceAll.
 */
#include "metrics/seriesfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace
{

constexpr int seriesDigits = 12;

bool writeXyFile(PendingOutputs& outputs, const QString& path, const QString& title, const QString& xLabel,
                 const QString& yLabel, const std::vector<double>& x, const std::vector<double>& y,
                 const QString& inconsistentText, QString* error)
{
    // Checked before outputs is touched, so refused data leaves no pending file.
    if (x.size() != y.size() || x.empty())
    {
        setError(error, inconsistentText);
        return false;
    }
    QString text = "@    title \"" + title + "\"\n@    xaxis  label \"" + xLabel + "\"\n@    yaxis  label \"" + yLabel
                   + "\"\n@TYPE xy\n";
    for (size_t index = 0; index < x.size(); ++index)
        text += seriesNumber(x[index]) + ' ' + seriesNumber(y[index]) + '\n';
    return outputs.write(path, text.toUtf8(), "Cannot write metric file: " + path, error);
}

} // namespace

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString seriesNumber(double value)
{
    return QString::number(value, 'g', seriesDigits);
}

QString cannotWriteText(const QString& path)
{
    return "Cannot write: " + path;
}

bool PendingOutputs::write(const QString& path, const QByteArray& text, const QString& openError, QString* error)
{
    owned.push_back(std::make_unique<QSaveFile>(path));
    // The object lives on the heap, so this reference and the pointers in files stay valid when
    // owned grows.
    QSaveFile& file = *owned.back();
    // Unbuffered, so that a failure such as a full disk shows in the write below instead of at
    // commit time.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
    {
        setError(error, openError);
        return false;
    }
    if (file.write(text) != text.size() || file.error() != QFileDevice::NoError)
    {
        setError(error, cannotWriteText(path));
        return false;
    }
    // Reached only after a complete write, so replaceAll does not commit a failed file; its
    // temporary is discarded when owned is destroyed.
    files.push_back(&file);
    return true;
}

bool PendingOutputs::replaceAll(QString* error)
{
    // Stops at the first commit that fails, leaving the later files uncommitted.
    for (QSaveFile* file : files)
    {
        if (!file->commit())
        {
            setError(error, cannotWriteText(file->fileName()));
            return false;
        }
    }
    return true;
}

bool asWritten(double value, double& written)
{
    bool ok = false;
    // Goes through the text itself, so the result carries the same rounding as the file: 1/3
    // becomes 0.333333333333.
    written = seriesNumber(value).toDouble(&ok);
    return ok;
}

bool writeXvg(PendingOutputs& outputs, const QString& path, const QString& title, const QString& yLabel,
              const std::vector<double>& x, const std::vector<double>& y, QString* error)
{
    return writeXyFile(outputs, path, title, "Time (ps)", yLabel, x, y,
                       "Cannot write metric series: inconsistent or empty data.", error);
}

bool writeResidueXvg(PendingOutputs& outputs, const QString& path, const QString& title, const QString& yLabel,
                     const std::vector<double>& x, const std::vector<double>& y, QString* error)
{
    return writeXyFile(outputs, path, title, "Residue", yLabel, x, y,
                       "Cannot write residue metric: inconsistent or empty data.", error);
}

Series readXvgFirstSeries(const QString& path)
{
    Series series;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return series;
    static const QRegularExpression whiteSpace("\\s+");
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@'))
            continue;
        const QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
        // Also drops the "&" line between data sets, which is why the sets run on into each other.
        if (fields.size() < 2)
            continue;
        bool xOk = false;
        bool yOk = false;
        const double x = fields[0].toDouble(&xOk);
        const double y = fields[1].toDouble(&yOk);
        // Both or neither are stored, which keeps x and y equally long.
        if (xOk && yOk)
        {
            series.x.push_back(x);
            series.y.push_back(y);
        }
    }
    return series;
}
