#include "metrics/anchoredtrajectory.h"

#include "metrics/seriesfiles.h"

#include <QFile>
#include <QHash>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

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

// The atoms of the coordinates in unit order (milliCoordinates of a frame) at the places of
// order, moved by fit.
void placeMilliCoordinates(const std::int32_t* xyz, const std::vector<int>& order, const Superposition& fit,
                           std::vector<QVector3D>& placed)
{
    placed.clear();
    for (const int slot : order)
        placed.push_back(fit.place(TrajectoryFrame::positionFromMilli(xyz + 3 * slot)));
}

// x, y, z of every placed atom, nm.
void nanometres(const std::vector<QVector3D>& placed, std::vector<float>& positions)
{
    positions.resize(3 * placed.size());
    for (size_t atom = 0; atom < placed.size(); ++atom)
        for (int axis = 0; axis < 3; ++axis)
            positions[3 * atom + size_t(axis)] = placed[atom][axis] / 10.0f;
}

// Every atom of the frame in the model's order, moved by fit.
void placeAtoms(const std::vector<PdbProtein>& units, const TrajectoryFrame& frame, const ModelText& model,
                const Superposition& fit, std::vector<QVector3D>& placed)
{
    if (!frame.milliCoordinates.empty())
    {
        placeMilliCoordinates(frame.milliCoordinates.data(), model.order, fit, placed);
        return;
    }
    placed.clear();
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

} // namespace

// A frame for the XTC thread: its positions, or what it takes to place them there.
struct XtcJob
{
    XtcFrame frame;                           // positions set unless the thread places them
    std::vector<std::int32_t> milliCoordinates; // the frame's, to be placed by the thread; else empty
    std::shared_ptr<const std::vector<int>> order; // the model's order of the atoms to place
    Superposition fit;
    std::vector<QVector3D> placed; // working space of the thread
};

// Writes the frames handed to it to an XtcWriter, in order, on a thread of its own, placing their
// atoms first when asked to. Four frames take turns: the analysis fills one while the thread
// writes the oldest, and the others let either go on while the other waits for a processor.
class AnchoredTrajectoryWriter::XtcThread
{
public:
    explicit XtcThread(XtcWriter& writer)
        : writer(writer)
        , thread([this] { run(); })
    {
    }

    ~XtcThread() { end(); }

    // The frame to fill before it is handed over with push(); waits while all frames are queued.
    XtcJob& nextFree()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return queued < int(frames.size()); });
        return frames[(first + size_t(queued)) % frames.size()];
    }

    // Hands over the frame nextFree() gave.
    void push()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++queued;
        }
        changed.notify_all();
    }

    // Waits until every frame handed over is written and ends the thread; returns the first
    // failure, empty when there was none. The frames after a failure are not written.
    QString end()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        return failure;
    }

private:
    void run()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return queued > 0 || ending; });
            if (queued == 0)
                return;
            XtcJob& job = frames[first];
            const bool failed = !failure.isEmpty();
            lock.unlock();
            QString error;
            if (!failed && !job.milliCoordinates.empty())
            {
                placeMilliCoordinates(job.milliCoordinates.data(), *job.order, job.fit, job.placed);
                nanometres(job.placed, job.frame.positions);
            }
            if (!failed && !writer.write(job.frame, &error))
                failure = error;
            lock.lock();
            first = (first + 1) % frames.size();
            --queued;
            lock.unlock();
            changed.notify_all();
        }
    }

    XtcWriter& writer;
    std::mutex mutex;
    std::condition_variable changed;
    std::array<XtcJob, 4> frames;
    size_t first = 0; // the oldest frame queued
    int queued = 0;   // frames handed over and not yet written
    bool ending = false;
    QString failure;  // set by the thread only; read after it ended
    std::thread thread; // last: started once everything it uses exists
};

AnchoredTrajectoryWriter::AnchoredTrajectoryWriter(const QString& xtcPath, std::vector<QChar> chainReference)
    : xtcPath(xtcPath)
    , chainReference(std::move(chainReference))
{
    xtcOpened = xtc.open(xtcPath);
}

AnchoredTrajectoryWriter::~AnchoredTrajectoryWriter() = default;

void AnchoredTrajectoryWriter::prepare(const std::vector<double>& times, const QString& referencePdbPath,
                                       const QString& pdbPath)
{
    frameTimes = times;
    referencePath = referencePdbPath;
    if (pdbPath.isEmpty())
        return;
    pdb = std::make_unique<QSaveFile>(pdbPath);
    // Written a whole model at a time, so the file needs no buffer of its own.
    pdb->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
}

void AnchoredTrajectoryWriter::add(const StreamedFrame& streamed, const Superposition& fit)
{
    const TrajectoryFrame& frame = streamed.frame;
    const std::vector<PdbProtein>& units = streamed.layouts[size_t(frame.layout)];
    // Only the current layout's model is kept: the reader may release earlier layouts, and a
    // layout never comes back.
    if (frame.layout != modelLayout)
    {
        model = modelText(units, chainReferenceOrder(units, chainReference));
        modelOrder = std::make_shared<const std::vector<int>>(model.order);
        modelLayout = frame.layout;
        if (xtcAtoms.isEmpty())
            xtcAtoms = model.text;
        modelInXtc = model.text == xtcAtoms;
    }
    // The PDB text, the costlier half, only for the PDB form and the reference.
    const bool pdbWritable = pdb && pdb->isOpen() && pdb->error() == QFileDevice::NoError;
    const bool textWanted = pdbWritable || firstModel.isEmpty();
    // A frame only the XTC file needs is placed on its thread too.
    if (modelInXtc && !textWanted && !frame.milliCoordinates.empty())
    {
        writeXtcFrame(streamed, &fit);
        return;
    }
    placeAtoms(units, frame, model, fit, placed);
    if (modelInXtc)
        writeXtcFrame(streamed, nullptr);
    if (!textWanted)
        return;
    const QByteArray text = "MODEL     " + QByteArray::number(streamed.index + 1) + '\n' + placedModelText(model, placed);
    if (firstModel.isEmpty())
        firstModel = text;
    if (pdbWritable)
        pdb->write(text);
}

void AnchoredTrajectoryWriter::writeXtcFrame(const StreamedFrame& streamed, const Superposition* fit)
{
    if (!xtcOpened)
        return;
    if (!xtcThread)
        xtcThread = std::make_unique<XtcThread>(xtc);
    XtcJob& job = xtcThread->nextFree();
    const size_t index = size_t(streamed.index);
    job.frame.step = streamed.index;
    job.frame.time = float(index < frameTimes.size() ? frameTimes[index] : double(index));
    job.frame.precision = 1000.0f;
    if (fit)
    {
        job.milliCoordinates = streamed.frame.milliCoordinates;
        job.order = modelOrder;
        job.fit = *fit;
    }
    else
    {
        job.milliCoordinates.clear();
        nanometres(placed, job.frame.positions);
    }
    xtcThread->push();
}

void AnchoredTrajectoryWriter::endXtcThread()
{
    if (!xtcThread)
        return;
    xtcError = xtcThread->end();
    xtcThread.reset();
}

bool AnchoredTrajectoryWriter::finish(size_t referenceCaCount, PendingOutputs& outputs, QString* error)
{
    endXtcThread();
    if (referenceCaCount < 3)
    {
        setError(error, "Reference-anchored viewer requires at least three C-alpha atoms in protein unit A.");
        return false;
    }
    const QString cannotWrite = QStringLiteral("Cannot write reference-anchored trajectory: ");
    if (!xtcOpened)
    {
        setError(error, cannotWrite + xtcPath);
        return false;
    }
    if (!xtcError.isEmpty())
    {
        setError(error, xtcError);
        return false;
    }
    if (pdb)
    {
        if (!pdb->isOpen())
        {
            setError(error, cannotWrite + pdb->fileName());
            return false;
        }
        pdb->write("END\n");
        if (pdb->error() != QFileDevice::NoError)
        {
            setError(error, cannotWriteText(pdb->fileName()));
            return false;
        }
        outputs.add(*pdb);
    }
    return outputs.write(referencePath, firstModel + "END\n", cannotWrite + referencePath, error);
}

bool AnchoredTrajectoryWriter::commit(QString* error)
{
    endXtcThread();
    if (xtc.commit())
        return true;
    setError(error, cannotWriteText(xtcPath));
    return false;
}
