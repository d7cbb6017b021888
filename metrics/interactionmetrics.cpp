#include "metrics/interactionmetrics.h"

#include "metrics/neighborgrid.h"
#include "model/pdbmodel.h"
#include "project/gromacsproject.h"
#include "trajectory/trajectoryloader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>
#include <QVector3D>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace
{

constexpr float contactCutoffAngstrom = 4.5f; // 0.45 nm
constexpr float contactCutoffSquared = contactCutoffAngstrom * contactCutoffAngstrom; // 20.25 A^2, inclusive
// One grid of the partner's atoms per frame serves both the contact count and the minimum
// distance. Its cells are a hair wider than the cutoff, so that one ring of cells around an atom
// holds every partner atom within the cutoff.
constexpr float partnerCellEdge = contactCutoffAngstrom * 1.0001f;
constexpr int minimumDistanceSamples = 32;
constexpr int powerIterations = 80;
constexpr double vanishingNorm = 1e-20;
constexpr double jumpThresholdNm = 0.75;
constexpr double auditToleranceNm = 1e-9;
constexpr int seriesDigits = 12;

const QLatin1String splitUnitNote(" [split into ");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// ---- Geometry -------------------------------------------------------------------------------

float squaredDistance(const QVector3D& a, const QVector3D& b)
{
    return (a - b).lengthSquared();
}

QVector3D centroid(const std::vector<QVector3D>& points)
{
    if (points.empty())
        return QVector3D();
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (const QVector3D& point : points)
    {
        x += point.x();
        y += point.y();
        z += point.z();
    }
    const float count = float(points.size());
    return QVector3D(x / count, y / count, z / count);
}

// A 3 x 3 rotation stored column by column: entry (r, c), the factor of input component c in
// output component r, is m[3 * c + r].
struct Rotation
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    QVector3D apply(const QVector3D& p) const
    {
        return QVector3D(m[0] * p.x() + m[3] * p.y() + m[6] * p.z(), m[1] * p.x() + m[4] * p.y() + m[7] * p.z(),
                         m[2] * p.x() + m[5] * p.y() + m[8] * p.z());
    }
};

// The rotation that best superimposes mobile onto reference about their centroids, from the
// quaternion of largest magnitude eigenvalue of the 4 x 4 key matrix, found by power iteration
// from the identity quaternion. The identity when the lists differ in length or hold fewer than
// three points.
Rotation alignRotation(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile)
{
    if (reference.size() != mobile.size() || reference.size() < 3)
        return Rotation();
    const QVector3D referenceCentre = centroid(reference);
    const QVector3D mobileCentre = centroid(mobile);
    double s[3][3] = {};
    for (size_t index = 0; index < reference.size(); ++index)
    {
        const QVector3D a = reference[index] - referenceCentre;
        const QVector3D b = mobile[index] - mobileCentre;
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                s[p][q] += double(a[p] * b[q]);
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
    const double n[4][4] = {
        {sxx + syy + szz, szy - syz, sxz - szx, syx - sxy},
        {szy - syz, sxx - syy - szz, sxy + syx, szx + sxz},
        {sxz - szx, sxy + syx, -sxx + syy - szz, syz + szy},
        {syx - sxy, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double v[4] = {1.0, 0.0, 0.0, 0.0};
    for (int iteration = 0; iteration < powerIterations; ++iteration)
    {
        double w[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                w[r] += n[r][c] * v[c];
        const double norm = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
        if (norm < vanishingNorm)
            return Rotation();
        for (int r = 0; r < 4; ++r)
            v[r] = w[r] / norm;
    }
    const double qw = v[0], qx = v[1], qy = v[2], qz = v[3];
    const double entries[3][3] = {
        {1.0 - 2.0 * (qy * qy + qz * qz), 2.0 * (qx * qy - qw * qz), 2.0 * (qx * qz + qw * qy)},
        {2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz), 2.0 * (qy * qz - qw * qx)},
        {2.0 * (qx * qz - qw * qy), 2.0 * (qy * qz + qw * qx), 1.0 - 2.0 * (qx * qx + qy * qy)},
    };
    Rotation rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.m[3 * c + r] = float(entries[r][c]);
    return rotation;
}

// Moves points of the mobile set onto the reference set: p' = R (p - mobileCentre) + referenceCentre.
struct Superposition
{
    Rotation rotation;
    QVector3D mobileCentre;
    QVector3D referenceCentre;

    QVector3D place(const QVector3D& p) const { return rotation.apply(p - mobileCentre) + referenceCentre; }
};

Superposition superpose(const std::vector<QVector3D>& reference, const std::vector<QVector3D>& mobile)
{
    return Superposition{alignRotation(reference, mobile), centroid(mobile), centroid(reference)};
}


// RMSD in nm of the mobile points from their reference places after moving them with fit.
double fittedRmsdNm(const Superposition& fit, const std::vector<QVector3D>& mobile,
                    const std::vector<QVector3D>& reference)
{
    double sum = 0.0;
    for (size_t index = 0; index < mobile.size(); ++index)
        sum += double(squaredDistance(fit.place(mobile[index]), reference[index]));
    return std::sqrt(sum / double(mobile.size())) / 10.0;
}
// What the contact search saw.
struct ContactSearch
{
    int contacts = 0; // pairs within the cutoff
    double smallestSquaredDistance = std::numeric_limits<double>::max(); // A^2, over the pairs looked at
};

// Counts the pairs (a, b) with |a - b| <= cutoff (angstrom, inclusive), b taken from the grid of
// the partner's points.
ContactSearch heavyContactCountGrid(const std::vector<QVector3D>& a, const NeighborGrid& b, float cutoff)
{
    const float cutoffSquared = cutoff * cutoff;
    const int rings = b.ringsFor(cutoff);
    ContactSearch search;
    for (const QVector3D& p : a)
        b.forEachNear(p, rings, [&](const QVector3D& q) {
            const float squared = squaredDistance(p, q);
            if (squared <= cutoffSquared)
                ++search.contacts;
            search.smallestSquaredDistance = std::min(search.smallestSquaredDistance, double(squared));
        });
    return search;
}

// The smallest squared distance between up to 32 evenly spaced points of a and any point of b.
double sampledSquaredDistanceBound(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b)
{
    const std::int64_t samples = std::min<std::int64_t>(std::int64_t(a.size()), minimumDistanceSamples);
    double bound = std::numeric_limits<double>::max();
    for (std::int64_t k = 0; k < samples; ++k)
    {
        const std::int64_t index = samples == 1 ? 0 : k * (std::int64_t(a.size()) - 1) / (samples - 1);
        for (const QVector3D& q : b)
            bound = std::min(bound, double(squaredDistance(a[size_t(index)], q)));
    }
    return bound;
}

// Smallest distance in nm between a point of a and a point of b (bGrid holds the points of b,
// contactSearch is its contact search); 0 when either is empty. The search around each point of a
// reaches only as far as the best distance found so far, however far apart the partners are.
double heavyAtomMinimumDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b,
                                  const NeighborGrid& bGrid, const ContactSearch& contactSearch)
{
    if (a.empty() || b.empty())
        return 0.0;
    // The contact search looked at every pair within the cutoff: when it found one, the closest
    // pair it looked at is the closest of all.
    if (contactSearch.contacts > 0)
        return std::sqrt(contactSearch.smallestSquaredDistance) / 10.0;
    double bound = std::min(sampledSquaredDistanceBound(a, b), contactSearch.smallestSquaredDistance);
    for (const QVector3D& p : a)
        bGrid.forEachWithin(p, std::sqrt(bound),
                            [&](const QVector3D& q) { bound = std::min(bound, double(squaredDistance(p, q))); });
    return std::sqrt(bound) / 10.0;
}

double centreDistanceNm(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b)
{
    if (a.empty() || b.empty())
        return 0.0;
    // QVector3D::length() scales by the largest component, so squaring cannot overflow.
    return double((centroid(a) - centroid(b)).length()) / 10.0;
}

// ---- Units in the streamed trajectory --------------------------------------------------------

// The label of a unit that was simulated as several segments is its name before this note.
QString baseLabel(const QString& unitName)
{
    const qsizetype note = unitName.indexOf(splitUnitNote);
    return note < 0 ? unitName : unitName.left(note);
}

const PdbProtein* findProteinUnit(const std::vector<PdbProtein>& units, const QString& name)
{
    for (const PdbProtein& unit : units)
    {
        if (unit.name == name || baseLabel(unit.name) == name)
            return &unit;
    }
    return nullptr;
}

bool isCAlpha(const AtomRecord& atom)
{
    return PdbModel::normalizeAtomName(atom.atomName) == QLatin1String("CA");
}

bool isHeavy(const AtomRecord& atom)
{
    QString element = atom.element.trimmed().toUpper();
    if (element.isEmpty())
        element = atom.atomName.trimmed().left(1).toUpper();
    return element != QLatin1String("H");
}

// Where one named unit sits in one layout of the trajectory, and which of its atoms are measured.
struct LayoutUnit
{
    // Null when the layout has no unit of that name. Valid while the layout is the current one:
    // the reader may release a layout once the next one appears.
    const PdbProtein* unit = nullptr;
    int firstSlot = 0;                // unit-order place of its first atom among the layout's atoms
    std::vector<int> caAtoms;         // indices of its C-alpha atoms, in atom order
    std::vector<int> heavyAtoms;      // indices of its non-hydrogen atoms, in atom order
};

LayoutUnit locateInLayout(const std::vector<PdbProtein>& units, const QString& name)
{
    LayoutUnit entry;
    entry.unit = findProteinUnit(units, name);
    if (!entry.unit)
        return entry;
    for (const PdbProtein* unit = units.data(); unit != entry.unit; ++unit)
        entry.firstSlot += unit->atomCount();
    for (int index = 0; index < entry.unit->atomCount(); ++index)
    {
        const AtomRecord& atom = entry.unit->atoms[size_t(index)];
        if (isCAlpha(atom))
            entry.caAtoms.push_back(index);
        if (isHeavy(atom))
            entry.heavyAtoms.push_back(index);
    }
    return entry;
}

// One unit of one frame, read in place from the frame without rebuilding it.
struct FrameUnit
{
    const LayoutUnit* layoutUnit = nullptr;
    // The x, y, z of the unit's atoms in thousandths of an angstrom; null for the frame its layout
    // was read from, whose positions are the layout's own.
    const std::int32_t* milliCoordinates = nullptr;

    bool found() const { return layoutUnit->unit != nullptr; }

    QVector3D position(int atom) const
    {
        if (!milliCoordinates)
            return layoutUnit->unit->atoms[size_t(atom)].position;
        return TrajectoryFrame::positionFromMilli(milliCoordinates + 3 * atom);
    }
};

// Finds one named unit in the frames of a trajectory as they are read, locating it once in each
// layout as the layout appears. Only the current layout is remembered, so that a trajectory whose
// layout keeps changing costs no more memory than one that keeps it.
class UnitLocator
{
public:
    explicit UnitLocator(const QString& name)
        : name(name)
    {
    }

    // The unit in the frame; valid until a frame of another layout is looked at.
    FrameUnit in(const StreamedFrame& streamed)
    {
        const TrajectoryFrame& frame = streamed.frame;
        if (frame.layout != layout)
        {
            current = locateInLayout(streamed.layouts[size_t(frame.layout)], name);
            layout = frame.layout;
        }
        FrameUnit unit;
        unit.layoutUnit = &current;
        if (unit.found() && !frame.milliCoordinates.empty())
            unit.milliCoordinates = frame.milliCoordinates.data() + 3 * size_t(current.firstSlot);
        return unit;
    }

private:
    QString name;
    int layout = -1; // the layout current describes
    LayoutUnit current;
};

std::vector<QVector3D> positionsOf(const FrameUnit& unit, const std::vector<int>& atoms)
{
    std::vector<QVector3D> positions;
    positions.reserve(atoms.size());
    for (int atom : atoms)
        positions.push_back(unit.position(atom));
    return positions;
}

// The unit's C-alpha positions; none when the frame lacks the unit.
std::vector<QVector3D> caPositions(const FrameUnit& unit)
{
    return unit.found() ? positionsOf(unit, unit.layoutUnit->caAtoms) : std::vector<QVector3D>();
}

std::vector<QVector3D> heavyPositions(const FrameUnit& unit)
{
    return unit.found() ? positionsOf(unit, unit.layoutUnit->heavyAtoms) : std::vector<QVector3D>();
}

// ---- Output files ---------------------------------------------------------------------------

QString cannotWriteText(const QString& path)
{
    return "Cannot write: " + path;
}

// The outputs of one analysis, each written into a temporary file beside its place. replaceAll()
// puts them in place only once every one has been written in full, so a failed analysis (or one
// killed on the way) leaves the files of the last good one as they were.
class PendingOutputs
{
public:
    // Writes text into a temporary file for path; false with *error set to openError when it
    // cannot be opened, or to "Cannot write: " + path when it cannot be written.
    bool write(const QString& path, const QByteArray& text, const QString& openError, QString* error)
    {
        owned.push_back(std::make_unique<QSaveFile>(path));
        QSaveFile& file = *owned.back();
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
        files.push_back(&file);
        return true;
    }

    // Adds a temporary file written elsewhere, in full.
    void add(QSaveFile& file) { files.push_back(&file); }

    // Replaces the old files by the new ones, in the order they were written.
    bool replaceAll(QString* error)
    {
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

private:
    std::vector<std::unique_ptr<QSaveFile>> owned;
    std::vector<QSaveFile*> files;
};

// ---- Series files ---------------------------------------------------------------------------

// x and y values of equal length.
struct Series
{
    std::vector<double> x;
    std::vector<double> y;
};

QString seriesNumber(double value)
{
    return QString::number(value, 'g', seriesDigits);
}

// A value as a series file holds it, with 12 significant digits, as reading the file back gives
// it; false when it does not read back as a number.
bool asWritten(double value, double& written)
{
    bool ok = false;
    written = seriesNumber(value).toDouble(&ok);
    return ok;
}

bool writeXyFile(PendingOutputs& outputs, const QString& path, const QString& title, const QString& xLabel,
                 const QString& yLabel, const std::vector<double>& x, const std::vector<double>& y,
                 const QString& inconsistentText, QString* error)
{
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

// The first two columns of every data line of an XVG file, all data sets one after another;
// empty when the file cannot be opened.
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
        if (fields.size() < 2)
            continue;
        bool xOk = false;
        bool yOk = false;
        const double x = fields[0].toDouble(&xOk);
        const double y = fields[1].toDouble(&yOk);
        if (xOk && yOk)
        {
            series.x.push_back(x);
            series.y.push_back(y);
        }
    }
    return series;
}


// ---- Per-unit C-alpha RMSF ------------------------------------------------------------------

// One unit's C-alpha fluctuation about its mean position after fitting each frame's C-alpha atoms
// onto those of frame 0, summed up frame by frame. Frames lacking the unit or holding another
// number of C-alpha atoms are left out.
class RmsfAccumulator
{
public:
    // Frame 0's C-alpha atoms of the unit (found there) and their residue numbers.
    void start(const FrameUnit& first, const std::vector<QVector3D>& referenceCa)
    {
        reference = referenceCa;
        for (int atom : first.layoutUnit->caAtoms)
            residueNumbers.push_back(double(first.layoutUnit->unit->atoms[size_t(atom)].residueSeq));
        positionSums.assign(reference.size(), {0.0, 0.0, 0.0});
        squaredLengthSums.assign(reference.size(), 0.0);
    }

    // Whether a frame's C-alpha atoms of the unit (none when it lacks the unit) are taken in.
    bool accepts(const std::vector<QVector3D>& current) const
    {
        return !current.empty() && current.size() == reference.size();
    }

    // Takes in an accepted frame; fit moves its C-alpha atoms onto those of frame 0.
    void add(const Superposition& fit, const std::vector<QVector3D>& current)
    {
        ++validFrames;
        for (size_t index = 0; index < current.size(); ++index)
        {
            const QVector3D fitted = fit.place(current[index]);
            for (int axis = 0; axis < 3; ++axis)
                positionSums[index][size_t(axis)] += double(fitted[axis]);
            squaredLengthSums[index] += double(fitted.x()) * fitted.x() + double(fitted.y()) * fitted.y()
                                        + double(fitted.z()) * fitted.z();
        }
    }

    // The residue number and fluctuation (nm) of every C-alpha atom of frame 0.
    bool result(Series& rmsf, QString* error) const
    {
        if (reference.size() < 3)
        {
            setError(error, "Per-protein RMSF requires at least three C-alpha atoms.");
            return false;
        }
        if (validFrames < 2)
        {
            setError(error, "Per-protein RMSF requires at least two valid frames.");
            return false;
        }
        rmsf.x = residueNumbers;
        for (size_t index = 0; index < reference.size(); ++index)
        {
            double meanSquaredLength = 0.0;
            for (const double sum : positionSums[index])
                meanSquaredLength += (sum / validFrames) * (sum / validFrames);
            const double variance = squaredLengthSums[index] / validFrames - meanSquaredLength;
            rmsf.y.push_back(variance > 0.0 ? std::sqrt(variance) / 10.0 : 0.0);
        }
        return true;
    }

private:
    std::vector<QVector3D> reference;
    std::vector<double> residueNumbers;
    // Sums in double: over many frames a single-precision sum of positions tens of angstrom from
    // the origin loses the small fluctuations RMSF is made of.
    std::vector<std::array<double, 3>> positionSums;
    std::vector<double> squaredLengthSums;
    int validFrames = 0;
};

// ---- Reference-anchored trajectory ----------------------------------------------------------

constexpr int coordinateColumns = 8;

// "000" to "999", three characters each, for the decimals of a coordinate.
struct ThreeDigits
{
    char text[3000];

    ThreeDigits()
    {
        for (int value = 0; value < 1000; ++value)
        {
            text[3 * value] = char('0' + value / 100);
            text[3 * value + 1] = char('0' + value / 10 % 10);
            text[3 * value + 2] = char('0' + value % 10);
        }
    }
};

// Writes value right-aligned into the eight columns at field, in fixed notation with three
// decimals as QString::number(value, 'f', 3) spells it: halves round away from zero, and a negative
// value that rounds to zero keeps its minus sign. False (the field then holds rubbish) when the
// text needs more than eight columns.
bool writeCoordinateField(char* field, float value)
{
    static const ThreeDigits decimals;
    // A float times 1000 is exact in double, and so is adding one half: truncating then rounds
    // halves up, exactly.
    const double scaled = std::fabs(double(value)) * 1000.0 + 0.5;
    if (!(scaled < 1e8))
        return false;
    const std::uint32_t milli = std::uint32_t(scaled);
    std::memcpy(field + 5, decimals.text + 3 * (milli % 1000), 3);
    field[4] = '.';
    std::uint32_t whole = milli / 1000;
    int at = 3;
    do
    {
        field[at--] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0 && at >= 0);
    if (value < 0.0f)
    {
        if (at < 0)
            return false;
        field[at--] = '-';
    }
    if (whole > 0)
        return false;
    for (; at >= 0; --at)
        field[at] = ' ';
    return true;
}

// The atoms of a layout, as their places in unit order, in the order in which processed.pdb gives
// their chains. The trajectory reader gives the i-th atom of a file the chain of the i-th atom of
// processed.pdb, so a file written in this order reads back with every atom in its own unit, as
// the other trajectory views have them. Atoms beyond processed.pdb, or all when there is none,
// follow in unit order.
std::vector<int> chainReferenceOrder(const std::vector<PdbProtein>& units, const std::vector<QChar>& chainReference)
{
    struct ChainAtoms
    {
        std::vector<int> places; // in unit order
        size_t next = 0;         // the first not yet written
    };
    QHash<QChar, ChainAtoms> atomsOfChain;
    int slotCount = 0;
    for (const PdbProtein& unit : units)
        for (const AtomRecord& atom : unit.atoms)
            atomsOfChain[atom.chainId].places.push_back(slotCount++);
    std::vector<int> order;
    order.reserve(size_t(slotCount));
    std::vector<bool> placed(size_t(slotCount), false);
    for (const QChar chain : chainReference)
    {
        const auto found = atomsOfChain.find(chain);
        if (found == atomsOfChain.end() || found->next == found->places.size())
            continue;
        const int slot = found->places[found->next++];
        order.push_back(slot);
        placed[size_t(slot)] = true;
    }
    for (int slot = 0; slot < slotCount; ++slot)
        if (!placed[size_t(slot)])
            order.push_back(slot);
    return order;
}

// The lines of one layout's model, and where each atom's x, y and z go: every frame of the layout
// writes its coordinates over those of the frame before.
struct ModelText
{
    std::vector<int> order;           // the unit-order place of each written atom
    QByteArray text;                  // the atom lines, a TER after each run of one unit's atoms, then ENDMDL
    std::vector<int> coordinateStart; // where each written atom's 24 coordinate columns begin in text
};

QString anchoredElement(const AtomRecord& atom)
{
    const QString element = atom.element.trimmed();
    return element.isEmpty() ? atom.atomName.trimmed().left(1).toUpper() : element;
}

ModelText modelText(const std::vector<PdbProtein>& units, std::vector<int> order)
{
    std::vector<const AtomRecord*> atomAtSlot;
    std::vector<int> unitAtSlot;
    for (size_t unit = 0; unit < units.size(); ++unit)
        for (const AtomRecord& atom : units[unit].atoms)
        {
            atomAtSlot.push_back(&atom);
            unitAtSlot.push_back(int(unit));
        }
    ModelText model;
    model.order = std::move(order);
    int serial = 1;
    for (size_t written = 0; written < model.order.size(); ++written)
    {
        const int slot = model.order[written];
        const AtomRecord& atom = *atomAtSlot[size_t(slot)];
        const QString record = atom.recordType == QLatin1String("HETATM") ? "HETATM" : "ATOM  ";
        const QString residue = atom.residueName.size() >= 4 ? atom.residueName.left(3) : atom.residueName;
        const QString head = record + QString::number(serial++).rightJustified(5) + ' '
                             + atom.atomName.trimmed().leftJustified(4) + ' ' + residue.leftJustified(3) + ' '
                             + atom.chainId + QString::number(atom.residueSeq).rightJustified(4)
                             + atom.insertionCode.left(1).leftJustified(1) + "   ";
        const QString tail = QString::number(atom.occupancy, 'f', 2).rightJustified(6)
                             + QString::number(atom.tempFactor, 'f', 2).rightJustified(6) + "          "
                             + anchoredElement(atom).rightJustified(2);
        model.text += head.toUtf8();
        model.coordinateStart.push_back(int(model.text.size()));
        model.text += QByteArray(3 * coordinateColumns, ' ') + tail.toUtf8() + '\n';
        const bool lastOfRun = written + 1 == model.order.size()
                               || unitAtSlot[size_t(model.order[written + 1])] != unitAtSlot[size_t(slot)];
        if (lastOfRun)
            model.text += "TER\n";
    }
    model.text += "ENDMDL\n";
    return model;
}

// Every atom of the frame in the model's order, moved by fit.
void placeAtoms(const std::vector<PdbProtein>& units, const TrajectoryFrame& frame, const ModelText& model,
                const Superposition& fit, std::vector<QVector3D>& placed)
{
    placed.clear();
    if (!frame.milliCoordinates.empty())
    {
        const std::int32_t* xyz = frame.milliCoordinates.data();
        for (const int slot : model.order)
            placed.push_back(fit.place(TrajectoryFrame::positionFromMilli(xyz + 3 * slot)));
        return;
    }
    std::vector<QVector3D> positions;
    for (const PdbProtein& unit : units)
        for (const AtomRecord& atom : unit.atoms)
            positions.push_back(atom.position);
    for (const int slot : model.order)
        placed.push_back(fit.place(positions[size_t(slot)]));
}

// The model text with every coordinate as wide as it needs, for the rare frame where one does not
// fit its eight columns.
QByteArray wideModelText(const ModelText& model, const std::vector<QVector3D>& placed)
{
    QByteArray text;
    qsizetype copied = 0;
    for (size_t atom = 0; atom < placed.size(); ++atom)
    {
        const qsizetype start = model.coordinateStart[atom];
        text += model.text.mid(copied, start - copied);
        for (int axis = 0; axis < 3; ++axis)
            text += QByteArray::number(double(placed[atom][axis]), 'f', 3).rightJustified(coordinateColumns, ' ');
        copied = start + 3 * coordinateColumns;
    }
    return text + model.text.mid(copied);
}

// The model's lines with the placed coordinates. The coordinates go into model.text itself, or,
// when one needs more than eight columns, into a text of their own.
QByteArray placedModelText(ModelText& model, const std::vector<QVector3D>& placed)
{
    char* data = model.text.data();
    for (size_t atom = 0; atom < placed.size(); ++atom)
    {
        char* field = data + model.coordinateStart[atom];
        const QVector3D& p = placed[atom];
        if (!writeCoordinateField(field, p.x()) || !writeCoordinateField(field + coordinateColumns, p.y())
            || !writeCoordinateField(field + 2 * coordinateColumns, p.z()))
            return wideModelText(model, placed);
    }
    return model.text;
}

// Writes every frame superposed on the C-alpha atoms of unit A of frame 0, so that unit A stays
// still and the partner's motion relative to it shows; each model keeps its frame number. The
// atoms go in the chain order of processed.pdb (chainReference), so that the file reads back into
// the same units as the trajectory. The file is written beside its place and only replaces it when
// the analysis puts all its outputs in place, so a failed analysis never leaves a partial
// trajectory behind.
class AnchoredTrajectoryWriter
{
public:
    AnchoredTrajectoryWriter(const QString& path, std::vector<QChar> chainReference)
        : file(path)
        , chainReference(std::move(chainReference))
    {
        // Written a whole model at a time, so the file needs no buffer of its own.
        opened = file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
    }

    // Adds a frame; fit moves it onto the reference.
    void add(const StreamedFrame& streamed, const Superposition& fit)
    {
        if (!opened || file.error() != QFileDevice::NoError)
            return;
        const TrajectoryFrame& frame = streamed.frame;
        const std::vector<PdbProtein>& units = streamed.layouts[size_t(frame.layout)];
        // Only the current layout's model is kept: the reader may release earlier layouts, and a
        // layout never comes back.
        if (frame.layout != modelLayout)
        {
            model = modelText(units, chainReferenceOrder(units, chainReference));
            modelLayout = frame.layout;
        }
        placeAtoms(units, frame, model, fit, placed);
        file.write("MODEL     " + QByteArray::number(streamed.index + 1) + '\n');
        file.write(placedModelText(model, placed));
    }

    // Ends the file, still beside its place; referenceCaCount is the number of C-alpha atoms of
    // unit A in frame 0.
    bool finish(size_t referenceCaCount, QString* error)
    {
        if (referenceCaCount < 3)
        {
            setError(error, "Reference-anchored viewer requires at least three C-alpha atoms in protein unit A.");
            return false;
        }
        if (!opened)
        {
            setError(error, "Cannot write reference-anchored trajectory: " + file.fileName());
            return false;
        }
        file.write("END\n");
        if (file.error() != QFileDevice::NoError)
        {
            setError(error, cannotWriteText(file.fileName()));
            return false;
        }
        return true;
    }

    // The written file, to be put in place.
    QSaveFile& output() { return file; }

private:
    QSaveFile file;
    bool opened = false;
    std::vector<QChar> chainReference;
    int modelLayout = -1; // the layout model was made for
    ModelText model;
    std::vector<QVector3D> placed;
};

// ---- Measurement of every frame -------------------------------------------------------------

// Indices into the heavy-atom lists of unit A and unit B.
struct AtomPair
{
    int a = 0;
    int b = 0;
};

// The heavy-atom pairs within the contact cutoff in frame 0, by testing every pair.
std::vector<AtomPair> nativeContacts(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB)
{
    std::vector<AtomPair> contacts;
    for (size_t i = 0; i < heavyA.size(); ++i)
        for (size_t j = 0; j < heavyB.size(); ++j)
            if (squaredDistance(heavyA[i], heavyB[j]) <= contactCutoffSquared)
                contacts.push_back(AtomPair{int(i), int(j)});
    return contacts;
}

// Fraction of the native pairs still within the cutoff; pairs past the end of a list count as broken.
double nativeContactFraction(const std::vector<AtomPair>& natives, const std::vector<QVector3D>& heavyA,
                             const std::vector<QVector3D>& heavyB)
{
    if (natives.empty())
        return 0.0;
    int kept = 0;
    for (const AtomPair& pair : natives)
    {
        if (size_t(pair.a) < heavyA.size() && size_t(pair.b) < heavyB.size()
            && squaredDistance(heavyA[size_t(pair.a)], heavyB[size_t(pair.b)]) <= contactCutoffSquared)
            ++kept;
    }
    return double(kept) / double(natives.size());
}

// The audited quantities, counted over every pair.
struct BruteForceInterface
{
    int contacts = 0;
    double minimumDistanceNm = 0.0;
};

BruteForceInterface bruteForceInterface(const std::vector<QVector3D>& heavyA, const std::vector<QVector3D>& heavyB)
{
    BruteForceInterface result;
    if (heavyA.empty() || heavyB.empty())
        return result;
    double smallest = std::numeric_limits<double>::max();
    for (const QVector3D& p : heavyA)
    {
        for (const QVector3D& q : heavyB)
        {
            const float distance = squaredDistance(p, q);
            if (distance <= contactCutoffSquared)
                ++result.contacts;
            smallest = std::min(smallest, double(distance));
        }
    }
    result.minimumDistanceNm = std::sqrt(smallest) / 10.0;
    return result;
}

// Frame 0's units A and B, which every frame is compared with.
struct ReferenceUnits
{
    std::vector<QVector3D> caA;
    std::vector<QVector3D> caB;
    std::vector<QVector3D> heavyA;
    std::vector<QVector3D> heavyB;
};

// The series over the accepted frames, one value per frame in each.
struct FrameSeries
{
    std::vector<double> time;            // ps
    std::vector<double> partnerRmsd;     // nm
    std::vector<double> unitARmsd;       // nm
    std::vector<double> unitBRmsd;       // nm
    std::vector<double> nativeFraction;  // 0 to 1
    std::vector<double> contacts;        // heavy-atom pairs within 0.45 nm
    std::vector<double> minimumDistance; // nm
    std::vector<double> centreDistance;  // nm
};


struct Measurements
{
    FrameSeries series;
    QStringList auditLines;
    bool auditPassed = true;
    int excludedFrames = 0; // frames with both units whose RMSDs could not be computed
};

QString passText(bool passed)
{
    return passed ? "PASS" : "FAIL";
}

// Compares the grid kernels' results of one frame with brute force.
QString auditLine(int frame, int contacts, double minimumDistanceNm, const std::vector<QVector3D>& heavyA,
                  const std::vector<QVector3D>& heavyB, bool& passed)
{
    const BruteForceInterface brute = bruteForceInterface(heavyA, heavyB);
    const bool contactsPass = contacts == brute.contacts;
    const bool distancePass = std::fabs(minimumDistanceNm - brute.minimumDistanceNm) <= auditToleranceNm;
    passed = contactsPass && distancePass;
    return QString("Frame %1 | contacts optimized=%2 brute=%3 [%4] | minimum distance "
                   "optimized=%5 nm brute=%6 nm [%7]")
        .arg(frame)
        .arg(contacts)
        .arg(brute.contacts)
        .arg(passText(contactsPass))
        .arg(QString::number(minimumDistanceNm, 'g', seriesDigits))
        .arg(QString::number(brute.minimumDistanceNm, 'g', seriesDigits))
        .arg(passText(distancePass));
}

// The heavy atoms of both units in one measured frame, with what the grid kernels found there.
struct AuditCandidate
{
    int frame = -1; // -1 until a frame is kept
    int contacts = 0;
    double minimumDistanceNm = 0.0;
    std::vector<QVector3D> heavyA;
    std::vector<QVector3D> heavyB;
};

// Measures every frame of the trajectory as it is read, in a single pass: the series, both units'
// RMSF sums and the reference-anchored trajectory. Frame 0 is the reference of every comparison.
// The audit looks at frames 0, n / 2 and n - 1; as n is known only at the end, frame 0 and the
// latest measured frame are kept, and where each frame starts in the file is noted so that the
// middle one can be read again.
class MetricsPass
{
public:
    MetricsPass(const QString& unitAName, const QString& unitBName, const std::vector<double>& times,
                const QString& anchoredPath, std::vector<QChar> chainReference)
        : unitA(unitAName)
        , unitB(unitBName)
        , times(times)
        , anchored(anchoredPath, std::move(chainReference))
    {
    }

    // Takes one frame; false (with *error set) when the trajectory cannot be measured.
    bool takeFrame(const StreamedFrame& streamed, QString* error)
    {
        const FrameUnit a = unitA.in(streamed);
        const FrameUnit b = unitB.in(streamed);
        if (streamed.index == 0 && !startReference(a, b, error))
            return false;
        frameOffsets.push_back(streamed.fileOffset);
        seriesIndexOfFrame.push_back(-1);

        const std::vector<QVector3D> caA = caPositions(a);
        const std::vector<QVector3D> caB = caPositions(b);
        const bool fitsA = rmsfA.accepts(caA);
        const bool fitsB = rmsfB.accepts(caB);
        Superposition fitA;
        Superposition fitB;
        if (fitsA)
        {
            fitA = superpose(reference.caA, caA);
            rmsfA.add(fitA, caA);
            anchored.add(streamed, fitA);
        }
        if (fitsB)
        {
            fitB = superpose(reference.caB, caB);
            rmsfB.add(fitB, caB);
        }
        if (a.found() && b.found())
            measureInterface(streamed.index, a, b, fitsA && fitsB, fitA, fitB, caA, caB);
        return true;
    }

    // Where frame index starts in the file, and whether it was measured.
    int frameCount() const { return int(frameOffsets.size()); }
    qint64 frameOffset(int frame) const { return frameOffsets[size_t(frame)]; }
    int seriesIndex(int frame) const { return seriesIndexOfFrame[size_t(frame)]; }

    const ReferenceUnits& referenceUnits() const { return reference; }
    const std::vector<AtomPair>& nativePairs() const { return natives; }
    const AuditCandidate& frameZero() const { return first; }
    const AuditCandidate& latestMeasured() const { return latest; }
    Measurements& measurements() { return measured; }
    const RmsfAccumulator& rmsfOfA() const { return rmsfA; }
    const RmsfAccumulator& rmsfOfB() const { return rmsfB; }
    AnchoredTrajectoryWriter& anchoredTrajectory() { return anchored; }

private:
    bool startReference(const FrameUnit& a, const FrameUnit& b, QString* error)
    {
        if (!a.found() || !b.found())
        {
            setError(error, "Cannot match selected original protein units in the trajectory.");
            return false;
        }
        reference = ReferenceUnits{caPositions(a), caPositions(b), heavyPositions(a), heavyPositions(b)};
        natives = nativeContacts(reference.heavyA, reference.heavyB);
        rmsfA.start(a, reference.caA);
        rmsfB.start(b, reference.caB);
        return true;
    }

    // The interface series of a frame holding both units; fitted tells whether both units' C-alpha
    // atoms match frame 0, fitA and fitB are then their fits.
    void measureInterface(int frame, const FrameUnit& a, const FrameUnit& b, bool fitted, const Superposition& fitA,
                          const Superposition& fitB, const std::vector<QVector3D>& caA,
                          const std::vector<QVector3D>& caB)
    {
        if (!fitted || reference.caA.size() < 3 || reference.caB.size() < 3)
        {
            ++measured.excludedFrames;
            return;
        }
        FrameSeries& series = measured.series;
        AuditCandidate current;
        current.frame = frame;
        current.heavyA = heavyPositions(a);
        current.heavyB = heavyPositions(b);
        const NeighborGrid partnerGrid(current.heavyB, partnerCellEdge);
        const ContactSearch contactSearch = heavyContactCountGrid(current.heavyA, partnerGrid, contactCutoffAngstrom);
        current.contacts = contactSearch.contacts;
        current.minimumDistanceNm = heavyAtomMinimumDistanceNm(current.heavyA, current.heavyB, partnerGrid, contactSearch);

        seriesIndexOfFrame.back() = int(series.time.size());
        series.time.push_back(size_t(frame) < times.size() ? times[size_t(frame)] : double(frame));
        series.partnerRmsd.push_back(fittedRmsdNm(fitA, caB, reference.caB));
        series.unitARmsd.push_back(fittedRmsdNm(fitA, caA, reference.caA));
        series.unitBRmsd.push_back(fittedRmsdNm(fitB, caB, reference.caB));
        series.nativeFraction.push_back(nativeContactFraction(natives, current.heavyA, current.heavyB));
        series.contacts.push_back(double(current.contacts));
        series.minimumDistance.push_back(current.minimumDistanceNm);
        series.centreDistance.push_back(centreDistanceNm(current.heavyA, current.heavyB));
        if (frame == 0)
            first = current;
        latest = std::move(current);
    }

    UnitLocator unitA;
    UnitLocator unitB;
    const std::vector<double>& times;
    ReferenceUnits reference;
    std::vector<AtomPair> natives;
    RmsfAccumulator rmsfA;
    RmsfAccumulator rmsfB;
    AnchoredTrajectoryWriter anchored;
    Measurements measured;
    AuditCandidate first; // frame 0, when measured
    AuditCandidate latest;
    std::vector<qint64> frameOffsets;    // by frame
    std::vector<int> seriesIndexOfFrame; // by frame: its place in the series, -1 when not measured
};

// ---- Audit, quality check and summary -------------------------------------------------------

struct JumpScreening
{
    double largestJump = 0.0; // nm, between adjacent values
    int jumpsAboveThreshold = 0;
};

JumpScreening screenJumps(const std::vector<double>& values)
{
    JumpScreening screening;
    for (size_t index = 1; index < values.size(); ++index)
    {
        const double jump = std::fabs(values[index] - values[index - 1]);
        screening.largestJump = std::max(screening.largestJump, jump);
        if (jump > jumpThresholdNm)
            ++screening.jumpsAboveThreshold;
    }
    return screening;
}

// True when the segment map says a unit was simulated as two or more segments.
bool hasTerSplitUnits(const QString& segmentMapPath)
{
    for (const QStringList& fields : GromacsProject::readSegmentMapRows(segmentMapPath))
    {
        bool ok = false;
        if (fields.size() >= 5 && fields[4].toInt(&ok, 10) >= 2 && ok)
            return true;
    }
    return false;
}

// The centre distances as ppi_com_distance.xvg holds them, so that the screening sees the values
// a reader of the file sees.
std::vector<double> centreDistancesAsWritten(const std::vector<double>& values)
{
    std::vector<double> written;
    for (const double value : values)
    {
        double number = 0.0;
        if (asWritten(value, number))
            written.push_back(number);
    }
    return written;
}

QString auditReportText(const Measurements& measurements)
{
    QString text;
    QTextStream out(&text);
    out << "Quor MD v1.0.0 Derived Metric Implementation Audit\n\n"
        << "Representative frames are compared using optimized and direct brute-force implementations.\n"
        << "Audited outputs: interface heavy-atom contact count within 0.45 nm and inter-protein heavy-atom "
           "minimum distance.\n"
        << "This audit does not establish biological interaction, convergence, or scientific threshold validity.\n\n";
    for (const QString& line : measurements.auditLines)
        out << line << '\n';
    out << "\nStatus: " << passText(measurements.auditPassed) << '\n';
    out.flush();
    return text;
}

QString qualityReportText(const JumpScreening& partner, const JumpScreening& centre, bool terSplit)
{
    QString text;
    QTextStream out(&text);
    out << "Quor MD v1.0.0 Interaction Trajectory Quality Check\n\n"
        << "Trajectory basis: continuous no-jump protein trajectory\n"
        << "Maximum adjacent-frame partner displacement RMSD jump: " << partner.largestJump << " nm\n"
        << "Partner RMSD jumps > 0.75 nm: " << partner.jumpsAboveThreshold << '\n'
        << "Maximum adjacent-frame center-distance jump: " << centre.largestJump << " nm\n"
        << "Center-distance jumps > 0.75 nm: " << centre.jumpsAboveThreshold << '\n';
    if (terSplit)
        out << "[EXPLORATORY ONLY] One or more original protein units were represented as TER-split chemical "
               "segments. This trajectory is not an intact-protein PPI simulation.\n";
    if (partner.jumpsAboveThreshold == 0 && centre.jumpsAboveThreshold == 0)
        out << "[PASS] No extreme adjacent-frame jumps above the 0.75 nm screening threshold were detected in the "
               "derived displacement series.\n";
    else
        out << "[ARTIFACT SUSPECTED] Abrupt adjacent-frame jumps were detected. Do not interpret the affected "
               "interval as repeated protein association/dissociation without manual trajectory review.\n";
    out.flush();
    return text;
}

bool writeReport(PendingOutputs& outputs, const QString& path, const QString& text, QString* error)
{
    return outputs.write(path, text.toUtf8(), cannotWriteText(path), error);
}

QString summaryText(const Measurements& measurements, bool terSplit, bool jumpsFound, const QString& unitAName,
                    size_t nativeContactCount)
{
    QString text = "Derived-metric implementation audit: " + passText(measurements.auditPassed)
                   + ". See DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n";
    if (measurements.excludedFrames > 0)
        text += QString("WARNING: %1 trajectory frame(s) lacked sufficient matched C-alpha geometry for RMSD "
                        "calculation and were excluded from derived RMSD series.\n")
                    .arg(measurements.excludedFrames);
    if (terSplit)
        text += "EXPLORATORY ONLY: TER-split segments were detected; intact-protein PPI reporting is blocked.\n";
    if (jumpsFound)
        text += "ARTIFACT SUSPECTED: abrupt trajectory jumps detected; review INTERACTION_TRAJECTORY_QUALITY_CHECK.txt "
                "before interpreting interaction.\n";
    text += "Generated partner-relative C-alpha RMSD using " + unitAName + " as the fitted reference unit.\n";
    text += QString("Generated native interface heavy-atom contact fraction using %1 starting contacts at a 0.45 nm "
                    "cutoff.\n")
                .arg(nativeContactCount);
    text += "Generated protein-unit C-alpha RMSD/RMSF, heavy-atom interface contacts, heavy-atom minimum distance, "
            "center-distance trajectory and reference-anchored trajectory.\n";
    return text;
}


// The heavy atoms of both units in one frame of the file, read again from where it starts.
bool rereadHeavyAtoms(const QString& trajectoryPath, const QString& segmentMapPath, const QString& chainReferencePath,
                      qint64 fileOffset, const QString& unitAName, const QString& unitBName, AuditCandidate& frame)
{
    UnitLocator unitA(unitAName);
    UnitLocator unitB(unitBName);
    bool found = false;
    TrajectoryLoader::streamMultiModelPdb(
        trajectoryPath,
        [&](const StreamedFrame& streamed) {
            const FrameUnit a = unitA.in(streamed);
            const FrameUnit b = unitB.in(streamed);
            found = a.found() && b.found();
            frame.heavyA = heavyPositions(a);
            frame.heavyB = heavyPositions(b);
            return false;
        },
        nullptr, segmentMapPath, chainReferencePath, fileOffset);
    return found;
}

// Audits frames 0, n / 2 and n - 1 of the n frames read, those of them that were measured.
void auditFrames(MetricsPass& pass, const QString& trajectoryPath, const QString& segmentMapPath,
                 const QString& chainReferencePath, const QString& unitAName, const QString& unitBName)
{
    Measurements& measurements = pass.measurements();
    const int frameCount = pass.frameCount();
    const std::set<int> auditFrames = {0, frameCount / 2, std::max(frameCount - 1, 0)};
    for (const int frame : auditFrames)
    {
        const int seriesIndex = pass.seriesIndex(frame);
        if (seriesIndex < 0)
            continue;
        AuditCandidate candidate;
        const AuditCandidate* audited = &candidate;
        if (frame == pass.frameZero().frame)
            audited = &pass.frameZero();
        else if (frame == pass.latestMeasured().frame)
            audited = &pass.latestMeasured();
        else
        {
            candidate.frame = frame;
            candidate.contacts = int(measurements.series.contacts[size_t(seriesIndex)]);
            candidate.minimumDistanceNm = measurements.series.minimumDistance[size_t(seriesIndex)];
            if (!rereadHeavyAtoms(trajectoryPath, segmentMapPath, chainReferencePath, pass.frameOffset(frame),
                                  unitAName, unitBName, candidate))
            {
                // The file changed under the analysis; brute force over nothing cannot pass.
                candidate.heavyA.clear();
                candidate.heavyB.clear();
            }
        }
        bool passed = false;
        measurements.auditLines << auditLine(frame, audited->contacts, audited->minimumDistanceNm, audited->heavyA,
                                             audited->heavyB, passed);
        measurements.auditPassed = measurements.auditPassed && passed;
    }
}

// The series files in their fixed order, the per-unit RMSF between the third and the fourth, then
// the reference-anchored trajectory, all still beside their places. Stops at the first failure.
bool writeSeriesAndAnchoredTrajectory(const QDir& project, MetricsPass& pass, PendingOutputs& outputs, QString* error)
{
    const FrameSeries& series = pass.measurements().series;
    const auto file = [&project](const char* name) { return project.filePath(QLatin1String(name)); };
    if (!writeXvg(outputs, file("ppi_partner_relative_ca_rmsd.xvg"),
                  "Partner C-alpha RMSD after alignment to protein unit A", "Partner relative RMSD (nm)", series.time,
                  series.partnerRmsd, error)
        || !writeXvg(outputs, file("protein1_ca_rmsd.xvg"), "Protein 1 C-alpha RMSD after self-fit",
                     "C-alpha RMSD (nm)", series.time, series.unitARmsd, error)
        || !writeXvg(outputs, file("protein2_ca_rmsd.xvg"), "Protein 2 C-alpha RMSD after self-fit",
                     "C-alpha RMSD (nm)", series.time, series.unitBRmsd, error))
        return false;
    Series rmsfA;
    Series rmsfB;
    if (!pass.rmsfOfA().result(rmsfA, error) || !pass.rmsfOfB().result(rmsfB, error))
        return false;
    const QString contactsTitle = "Protein-protein heavy-atom contacts within 0.45 nm";
    const QString contactsLabel = "Number of heavy-atom contacts";
    if (!writeResidueXvg(outputs, file("protein1_ca_rmsf.xvg"), "Protein 1 C-alpha RMSF after self-fit",
                         "C-alpha RMSF (nm)", rmsfA.x, rmsfA.y, error)
        || !writeResidueXvg(outputs, file("protein2_ca_rmsf.xvg"), "Protein 2 C-alpha RMSF after self-fit",
                            "C-alpha RMSF (nm)", rmsfB.x, rmsfB.y, error)
        || !writeXvg(outputs, file("ppi_native_heavy_contact_fraction.xvg"),
                     "Native interface heavy-atom contact fraction", "Native contact fraction Q", series.time,
                     series.nativeFraction, error)
        || !writeXvg(outputs, file("ppi_heavy_atom_contacts_0p45nm.xvg"), contactsTitle, contactsLabel, series.time,
                     series.contacts, error)
        || !writeXvg(outputs, file("ppi_contacts.xvg"), contactsTitle, contactsLabel, series.time, series.contacts,
                     error)
        || !writeXvg(outputs, file("ppi_mindist.xvg"), "Protein-protein heavy-atom minimum distance",
                     "Minimum distance (nm)", series.time, series.minimumDistance, error)
        || !writeXvg(outputs, file("ppi_com_distance.xvg"), "Protein-protein center-of-geometry distance",
                     "Center distance (nm)", series.time, series.centreDistance, error))
        return false;
    AnchoredTrajectoryWriter& anchored = pass.anchoredTrajectory();
    if (!anchored.finish(pass.referenceUnits().caA.size(), error))
        return false;
    outputs.add(anchored.output());
    return true;
}

// The chain of every atom of processed.pdb that the trajectory reader keeps (solvent and ions left
// out), in file order; empty when there is no such file.
std::vector<QChar> readChainReference(const QString& path)
{
    std::vector<QChar> chains;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return chains;
    while (!file.atEnd())
    {
        QByteArray line = file.readLine();
        if (!line.startsWith("ATOM") && !line.startsWith("HETATM"))
            continue;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        bool ok = false;
        const AtomRecord atom = TrajectoryLoader::parsePdbAtomLine(QString::fromUtf8(line), &ok);
        if (ok && !TrajectoryLoader::isSolventOrIon(atom.residueName))
            chains.push_back(atom.chainId);
    }
    return chains;
}

// The frame times of rmsd.xvg (none when it is missing); false when one is not a finite number.
bool readFrameTimes(const QString& path, std::vector<double>& times, QString* error)
{
    times = readXvgFirstSeries(path).x;
    if (std::all_of(times.begin(), times.end(), [](double time) { return std::isfinite(time); }))
        return true;
    setError(error, "Cannot take frame times from rmsd.xvg: a time is not a finite number (" + path + ").");
    return false;
}

} // namespace

QString InteractionMetrics::defaultTrajectoryPath(const QString& projectDir)
{
    const QDir project(projectDir);
    for (const char* name : {"md_analysis_continuous.pdb", "md_gui_continuous_trajectory.pdb"})
    {
        const QString path = project.filePath(QLatin1String(name));
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}


bool InteractionMetrics::computeDerivedMetrics(const QString& trajectoryPath, const QString& segmentMapPath,
                                               const QString& projectDir, const QString& unitAName,
                                               const QString& unitBName, QString* summary, QString* error)
{
    const QDir project(projectDir);
    const QString chainReferencePath = project.filePath("processed.pdb");
    std::vector<double> times;
    if (!readFrameTimes(project.filePath("rmsd.xvg"), times, error))
        return false;

    // One pass over the file measures every frame as it is read, so that a trajectory of any
    // length needs the memory of a few frames.
    MetricsPass pass(unitAName, unitBName, times, project.filePath("md_reference_anchored_trajectory.pdb"),
                     readChainReference(chainReferencePath));
    QString passError;
    bool measurable = true;
    if (!TrajectoryLoader::streamMultiModelPdb(
            trajectoryPath,
            [&](const StreamedFrame& frame) {
                measurable = pass.takeFrame(frame, &passError);
                return measurable;
            },
            error, segmentMapPath, chainReferencePath))
        return false;
    if (!measurable)
    {
        setError(error, passError);
        return false;
    }
    const Measurements& measurements = pass.measurements();
    if (measurements.series.time.empty())
    {
        setError(error, "No valid two-unit frames were available for derived interaction analysis.");
        return false;
    }
    PendingOutputs outputs;
    if (!writeSeriesAndAnchoredTrajectory(project, pass, outputs, error))
        return false;
    auditFrames(pass, trajectoryPath, segmentMapPath, chainReferencePath, unitAName, unitBName);

    const JumpScreening partnerJumps = screenJumps(measurements.series.partnerRmsd);
    const JumpScreening centreJumps = screenJumps(centreDistancesAsWritten(measurements.series.centreDistance));
    const bool terSplit = hasTerSplitUnits(segmentMapPath);
    if (!writeReport(outputs, project.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"),
                     auditReportText(measurements), error)
        || !writeReport(outputs, project.filePath("INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"),
                        qualityReportText(partnerJumps, centreJumps, terSplit), error)
        || !outputs.replaceAll(error))
        return false;
    if (summary)
        *summary += summaryText(measurements, terSplit,
                                partnerJumps.jumpsAboveThreshold > 0 || centreJumps.jumpsAboveThreshold > 0,
                                unitAName, pass.nativePairs().size());
    return true;
}
