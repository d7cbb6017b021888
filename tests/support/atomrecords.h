#pragma once

#include "model/atomrecord.h"

#include <QString>
#include <QVector3D>

// An atom record with the fields the model's checks and writers look at.
inline AtomRecord makeAtom(const QString& record, const QString& atomName, const QString& residueName, QChar chain,
                           int residueSeq, const QVector3D& position, const QString& element = "C")
{
    AtomRecord atom;
    atom.recordType = record;
    atom.atomName = atomName;
    atom.residueName = residueName;
    atom.chainId = chain;
    atom.residueSeq = residueSeq;
    atom.position = position;
    atom.element = element;
    return atom;
}
