#pragma once

#include <QChar>
#include <QString>
#include <QVector3D>

// One coordinate record (ATOM or HETATM line) of a PDB file, field by field and verbatim.
struct AtomRecord
{
    QString recordType;      // "ATOM" or "HETATM", trimmed
    int serial = 0;          // atom serial number; 0 when the column is not a number
    QString atomName;        // trimmed, letter case as in the file
    QString altLoc;          // alternate-location indicator, trimmed (empty or one character)
    QString residueName;     // trimmed and upper-cased
    QChar chainId = QLatin1Char(' '); // chain identifier as in its column; a space when blank
    int residueSeq = 0;      // residue sequence number; 0 when not a number
    QString insertionCode;   // trimmed, usually empty
    QVector3D position;      // x, y, z in angstrom
    double occupancy = 1.0;  // occupancy
    double tempFactor = 0.0; // temperature (B) factor
    QString element;         // element symbol, trimmed and upper-cased; may be empty
    QString line;            // the complete source line as read
};

// Identifies one residue inside a protein unit. Ordered by chain, number, insertion code, name.
struct ResidueKey
{
    QChar chain = QLatin1Char(' ');
    int residueSeq = 0;
    QString insertionCode;
    QString residueName;

    bool operator<(const ResidueKey& other) const;
    bool operator==(const ResidueKey& other) const;
};
