#pragma once

#include "metrics/anchoredtrajectory.h"
#include "metrics/frameunits.h"
#include "metrics/geometry.h"
#include "metrics/residueinterface.h"
#include "metrics/unitrmsf.h"
#include "trajectory/trajectoryloader.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <vector>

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
    std::vector<double> hydrogenBonds;   // donor-acceptor pairs across the interface
    std::vector<double> saltBridges;     // charged group pairs within 0.40 nm
    std::vector<double> residuePairs;    // residue pairs in heavy-atom contact, for the audit
};

// What the pass measured, and what the audit found.
struct Measurements
{
    FrameSeries series;
    QStringList auditLines;
    bool auditPassed = true;
    int excludedFrames = 0; // frames with both units whose RMSDs could not be computed
};

// The heavy atoms of both units in one measured frame, with what the grid kernels found there.
struct AuditCandidate
{
    int frame = -1; // -1 until a frame is kept
    int contacts = 0;
    double minimumDistanceNm = 0.0;
    InterfaceCounts interfaceCounts;
    std::vector<QVector3D> heavyA;
    std::vector<QVector3D> heavyB;
    InterfaceFrame interface; // the interface atoms of both units
};

// Measures every frame of the trajectory as it is read, in a single pass: the series, both units'
// RMSF sums, the interface residues and the reference-anchored trajectory. Frame 0 is the
// reference of every comparison. The audit looks at frames 0, n / 2 and n - 1; as n is known only
// at the end, frame 0 and the latest measured frame are kept, and where each frame starts in the
// file is noted so that the middle one can be read again.
class MetricsPass
{
public:
    MetricsPass(const QString& unitAName, const QString& unitBName, const std::vector<double>& times,
                const QString& anchoredPath, std::vector<QChar> chainReference);

    // Takes one frame; false (with *error set) when the trajectory cannot be measured.
    bool takeFrame(const StreamedFrame& streamed, QString* error);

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
    const InterfaceResidueAnalysis& interfaceResidues() const { return residues; }

private:
    bool startReference(const FrameUnit& a, const FrameUnit& b, QString* error);

    // The interface series of a frame holding both units; fitted tells whether both units' C-alpha
    // atoms match frame 0, fitA and fitB are then their fits.
    void measureInterface(const StreamedFrame& streamed, const FrameUnit& a, const FrameUnit& b, bool fitted,
                          const Superposition& fitA, const Superposition& fitB, const std::vector<QVector3D>& caA,
                          const std::vector<QVector3D>& caB);

    UnitLocator unitA;
    UnitLocator unitB;
    const std::vector<double>& times;
    ReferenceUnits reference;
    std::vector<AtomPair> natives;
    RmsfAccumulator rmsfA;
    RmsfAccumulator rmsfB;
    AnchoredTrajectoryWriter anchored;
    InterfaceResidueAnalysis residues;
    Measurements measured;
    AuditCandidate first; // frame 0, when measured
    AuditCandidate latest;
    std::vector<qint64> frameOffsets;    // by frame
    std::vector<int> seriesIndexOfFrame; // by frame: its place in the series, -1 when not measured
};
