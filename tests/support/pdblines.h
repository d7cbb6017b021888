/*
 * Makes the small PDB inputs of the tests: one helper lays out a coordinate record by column, the
 * other puts the assembled text on disk and hands back the path to give to a loader.
 */
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QFile>

// Builds one fixed-column ATOM/HETATM line, 80 characters wide.
inline QString pdbAtomLine(const QString& record, int serial, const QString& atomName, const QString& residueName,
                           QChar chain, int residueSeq, double x, double y, double z, const QString& element = "C")
{
    // The widths are minimums: a value that needs more, such as 10000.000 (nine characters in an
    // eight-character field), is not cut and moves the columns after it.
    return QString("%1%2 %3 %4 %5%6    %7%8%9%10%11          %12  ")
        .arg(record, -6)
        .arg(serial, 5)
        .arg(atomName, -4)
        .arg(residueName, 3)
        .arg(chain)
        .arg(residueSeq, 4)
        .arg(x, 8, 'f', 3)
        .arg(y, 8, 'f', 3)
        .arg(z, 8, 'f', 3)
        .arg(1.0, 6, 'f', 2)
        .arg(20.0, 6, 'f', 2)
        .arg(element, 2);
}

// Writes text into a file of the folder and returns its path.
inline QString writeTextFile(const QTemporaryDir& folder, const QString& name, const QString& text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text))
        file.write(text.toUtf8());
    return path;
}
