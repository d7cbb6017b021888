/*
 * Measures a trajectory frame by frame as it is streamed in. Frame 0 has to come first, because
 * its atoms become the reference and its contacts the native ones. Each later frame is located,
 * superposed on that reference unit by unit and added to the RMSF sums. A frame holding both units
 * then goes on to the interface measurement, which either adds one value to every series or counts
 * the frame as excluded.
 */
#include "metrics/metricspass.h"

#include "metrics/neighborgrid.h"
#include "metrics/seriesfiles.h"

MetricsPass::MetricsPass(const QString& unitAName, const QString& unitBName, const std::vector<double>& times,
                         const QString& anchoredPath, std::vector<QChar> chainReference)
    : unitA(unitAName)
    , unitB(unitBName)
    , times(times)
    , anchored(anchoredPath, std::move(chainReference))
    , residues(unitAName, unitBName)
{
}

bool MetricsPass::takeFrame(const StreamedFrame& streamed, QString* error)
{
    const FrameUnit a = unitA.in(streamed);
    const FrameUnit b = unitB.in(streamed);
    if (streamed.index == 0 && !startReference(a, b, error))
        return false;
    // Both lists grow for each frame before anything is measured, so a frame that is later skipped
    // keeps its file offset and its -1. Frames therefore have to arrive in index order.
    frameOffsets.push_back(streamed.fileOffset);
    seriesIndexOfFrame.push_back(-1);

    const std::vector<QVector3D> caA = caPositions(a);
    const std::vector<QVector3D> caB = caPositions(b);
    const bool fitsA = rmsfA.accepts(caA);
    const bool fitsB = rmsfB.accepts(caB);
    Superposition fitA;
    Superposition fitB;
    // The units are fitted independently: a frame that matches only unit A still adds to A's RMSF
    // and to the anchored trajectory, which needs no fit of B.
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
        measureInterface(streamed, a, b, fitsA && fitsB, fitA, fitB, caA, caB);
    return true;
}

bool MetricsPass::startReference(const FrameUnit& a, const FrameUnit& b, QString* error)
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

void MetricsPass::measureInterface(const StreamedFrame& streamed, const FrameUnit& a, const FrameUnit& b, bool fitted,
                                   const Superposition& fitA, const Superposition& fitB,
                                   const std::vector<QVector3D>& caA, const std::vector<QVector3D>& caB)
{
    // Fewer than three C-alpha atoms cannot fix a rotation. Returning before the first push_back
    // keeps all series the same length.
    if (!fitted || reference.caA.size() < 3 || reference.caB.size() < 3)
    {
        ++measured.excludedFrames;
        return;
    }
    const int frame = streamed.index;
    // Without a listed time the frame index stands in: with 100 times, frame 100 is placed at
    // 100.0.
    const double time = size_t(frame) < times.size() ? times[size_t(frame)] : double(frame);
    FrameSeries& series = measured.series;
    AuditCandidate current;
    current.frame = frame;
    current.heavyA = heavyPositions(a);
    current.heavyB = heavyPositions(b);
    const NeighborGrid partnerGrid(current.heavyB, partnerCellEdge);
    std::vector<AtomPair> contactPairs;
    const ContactSearch contactSearch =
        heavyContactCountGrid(current.heavyA, partnerGrid, contactCutoffAngstrom, &contactPairs);
    current.contacts = contactSearch.contacts;
    current.minimumDistanceNm = heavyAtomMinimumDistanceNm(current.heavyA, current.heavyB, partnerGrid, contactSearch);
    current.interface = residues.frameOf(streamed.frame.layout, a, b);
    current.interfaceCounts =
        residues.measure(time, current.interface, current.heavyA, current.heavyB, contactPairs);

    // The size before the push is this frame's place in the series; takeFrame appended the -1 that
    // is overwritten here.
    seriesIndexOfFrame.back() = int(series.time.size());
    series.time.push_back(time);
    // B is moved with A's fit here, so the value shows B's displacement relative to A. The unit B
    // RMSD below uses B's own fit and shows only its change of shape.
    series.partnerRmsd.push_back(fittedRmsdNm(fitA, caB, reference.caB));
    series.unitARmsd.push_back(fittedRmsdNm(fitA, caA, reference.caA));
    series.unitBRmsd.push_back(fittedRmsdNm(fitB, caB, reference.caB));
    series.nativeFraction.push_back(nativeContactFraction(natives, current.heavyA, current.heavyB));
    series.contacts.push_back(double(current.contacts));
    series.minimumDistance.push_back(current.minimumDistanceNm);
    series.centreDistance.push_back(centreDistanceNm(current.heavyA, current.heavyB));
    series.hydrogenBonds.push_back(double(current.interfaceCounts.hydrogenBonds));
    series.saltBridges.push_back(double(current.interfaceCounts.saltBridges));
    series.residuePairs.push_back(double(current.interfaceCounts.residuePairs));
    // The copy has to precede the move, which empties current.
    if (frame == 0)
        first = current;
    latest = std::move(current);
}
