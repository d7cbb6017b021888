#include "trajectory/xtcfile.h"

#include "model/pdbmodel.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

// An XTC file is a sequence of frames in XDR (big-endian 32-bit words):
//   magic (1995, or 2023 for a 64-bit compressed size), atom count, step, time, box (9 floats),
//   atom count again, then either 3 floats per atom (at most 9 atoms) or
//   precision, minimum x y z, maximum x y z, compression index, compressed size (32 or 64 bits)
//   and the compressed bytes, padded with zeros to a multiple of 4.
// The compressed bytes are a bit stream (most significant bit first). Each coordinate is
// rounded to an integer at the precision. An atom is stored whole, relative to the minimum; the
// atoms that follow it within a small distance form a run, each stored as its difference to the
// atom before it, at a size taken from the table of compression sizes. A run's first atom swaps
// places with the whole atom, which puts the oxygen of a water between its hydrogens.

namespace
{

constexpr std::int32_t magic1995 = 1995;
constexpr std::int32_t magic2023 = 2023;
constexpr int maxUncompressedAtoms = 9;
// Above this many atoms the compressed size may pass 32 bits: GROMACS then writes magic 2023,
// which the writer here does not.
constexpr qint64 max1995Atoms = 298261617;
constexpr qint64 headerBytes = 56;           // magic to the second atom count
constexpr qint64 compressedFieldBytes = 32;  // precision, minimum, maximum, compression index
constexpr int bitReadPadding = 128;          // zero bytes behind the data: one atom's reads never pass them

// Sizes of the differences of a run atom: at compression index i, the three differences of a run
// atom, each below compressionSizes[i], take i bits together (compressionSizes[i]^3 <= 2^i).
constexpr int compressionSizes[] = {
    0,        0,        0,       0,       0,       0,       0,       0,       0,       8,
    10,       12,       16,      20,      25,      32,      40,      50,      64,      80,
    101,      128,      161,     203,     256,     322,     406,     512,     645,     812,
    1024,     1290,     1625,    2048,    2580,    3250,    4096,    5060,    6501,    8192,
    10321,    13003,    16384,   20642,   26007,   32768,   41285,   52015,   65536,   82570,
    104031,   131072,   165140,  208063,  262144,  330280,  416127,  524287,  660561,  832255,
    1048576,  1321122,  1664510, 2097152, 2642245, 3329021, 4194304, 5284491, 6658042, 8388607,
    10568983, 13316085, 16777216};
constexpr int firstSizeIndex = 9;
constexpr int lastSizeIndex = int(sizeof(compressionSizes) / sizeof(compressionSizes[0])) - 1;
// Whole atoms are stored as one product of their three offsets when no axis has more than this
// many values; otherwise axis by axis.
constexpr std::uint32_t largestMultipliedSize = 0xffffff;
// The largest float that still converts to a 32-bit integer.
const float largestScaledCoordinate = std::nextafter(float(INT_MAX), 0.0f);

std::uint32_t readWord(const std::uint8_t* at)
{
    return qFromBigEndian<quint32>(at);
}

std::int32_t readInt(const std::uint8_t* at)
{
    return std::int32_t(readWord(at));
}

float readFloat(const std::uint8_t* at)
{
    const std::uint32_t word = readWord(at);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    std::uint8_t big[4];
    qToBigEndian<quint32>(word, big);
    bytes.insert(bytes.end(), big, big + 4);
}

void appendFloat(std::vector<std::uint8_t>& bytes, float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    appendWord(bytes, word);
}

qint64 paddedToWords(qint64 bytes)
{
    return (bytes + 3) / 4 * 4;
}

// The bits needed for any number below size (size >= 1).
int bitsBelow(std::uint32_t size)
{
    int bits = 0;
    while (bits < 32 && (std::uint64_t(1) << bits) <= size)
        ++bits;
    return bits;
}

// The bit length of sizes[0] * sizes[1] * sizes[2] (each at most largestMultipliedSize, so the
// product has at most 72 bits), computed on little-endian bytes.
int productBits(const std::uint32_t sizes[3])
{
    std::uint8_t digits[12] = {1};
    int length = 1;
    for (int axis = 0; axis < 3; ++axis)
    {
        std::uint64_t carry = 0;
        for (int at = 0; at < length; ++at)
        {
            carry += std::uint64_t(digits[at]) * sizes[axis];
            digits[at] = std::uint8_t(carry);
            carry >>= 8;
        }
        for (; carry != 0; carry >>= 8)
            digits[length++] = std::uint8_t(carry);
    }
    return (length - 1) * 8 + bitsBelow(digits[length - 1]);
}

// The header of one frame and, for a compressed frame, what its coordinates need.
struct FrameLayout
{
    std::int32_t magic = 0;
    std::int32_t atoms = 0;
    std::int32_t step = 0;
    float time = 0.0f;
    std::array<std::array<float, 3>, 3> box{};
    bool compressed = false;
    float precision = 0.0f;
    std::int32_t minimum[3] = {};
    std::int32_t maximum[3] = {};
    std::uint32_t sizes[3] = {};   // maximum - minimum + 1 per axis
    bool separateAxes = false;     // a size above largestMultipliedSize: axes stored one by one
    int axisBits[3] = {};          // bits of each axis when separate
    int wholeAtomBits = 0;         // bits of one whole atom
    int sizeIndex = 0;             // the compression index the frame starts with
    qint64 dataBytes = 0;          // compressed bytes, without padding
    qint64 size = 0;               // the whole frame, bytes
};

qint64 countFieldBytes(const FrameLayout& layout)
{
    return layout.magic == magic2023 ? 8 : 4;
}

// The part behind the header that tells the frame's size: the compressed fields, or nothing.
qint64 fieldBytes(const FrameLayout& layout)
{
    return layout.compressed ? compressedFieldBytes + countFieldBytes(layout) : 0;
}

bool finite(float value)
{
    return std::isfinite(value);
}

bool parseHeader(const std::uint8_t* at, FrameLayout& layout, QString& reason)
{
    layout.magic = readInt(at);
    if (layout.magic != magic1995 && layout.magic != magic2023)
    {
        reason = QString("does not start with the XTC magic number 1995 or 2023 (it reads %1)").arg(layout.magic);
        return false;
    }
    layout.atoms = readInt(at + 4);
    layout.step = readInt(at + 8);
    layout.time = readFloat(at + 12);
    bool allFinite = finite(layout.time);
    for (int vector = 0; vector < 3; ++vector)
        for (int axis = 0; axis < 3; ++axis)
        {
            layout.box[vector][axis] = readFloat(at + 16 + 4 * (3 * vector + axis));
            allFinite = allFinite && finite(layout.box[vector][axis]);
        }
    const std::int32_t coordinateAtoms = readInt(at + 52);
    if (layout.atoms < 0)
    {
        reason = QString("has a negative atom count (%1)").arg(layout.atoms);
        return false;
    }
    if (coordinateAtoms != layout.atoms)
    {
        reason = QString("counts %1 atoms in its coordinates but %2 in its header").arg(coordinateAtoms).arg(layout.atoms);
        return false;
    }
    if (!allFinite)
    {
        reason = QStringLiteral("holds a time or box value that is not a finite number");
        return false;
    }
    layout.compressed = layout.atoms > maxUncompressedAtoms;
    if (!layout.compressed)
        layout.size = headerBytes + 12 * qint64(layout.atoms);
    return true;
}

const char* const axisNames[] = {"x", "y", "z"};

bool parseRanges(FrameLayout& layout, QString& reason)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const qint64 span = qint64(layout.maximum[axis]) - layout.minimum[axis];
        if (span < 0 || span >= qint64(UINT32_MAX))
        {
            reason = QString("has an impossible %1 range (minimum %2, maximum %3)")
                         .arg(axisNames[axis])
                         .arg(layout.minimum[axis])
                         .arg(layout.maximum[axis]);
            return false;
        }
        layout.sizes[axis] = std::uint32_t(span + 1);
    }
    layout.separateAxes = (layout.sizes[0] | layout.sizes[1] | layout.sizes[2]) > largestMultipliedSize;
    if (layout.separateAxes)
    {
        for (int axis = 0; axis < 3; ++axis)
            layout.axisBits[axis] = bitsBelow(layout.sizes[axis]);
        layout.wholeAtomBits = layout.axisBits[0] + layout.axisBits[1] + layout.axisBits[2];
    }
    else
        layout.wholeAtomBits = productBits(layout.sizes);
    return true;
}

// Reads what follows the header of a compressed frame, and checks that the compressed bytes can
// hold the atom count before anything is sized by it: a whole atom takes its bits and a run flag,
// a run atom at least firstSizeIndex bits.
bool parseCompressedFields(const std::uint8_t* at, FrameLayout& layout, QString& reason)
{
    layout.precision = readFloat(at);
    if (!(layout.precision > 0.0f) || !finite(layout.precision))
    {
        reason = QString("has precision %1, not a positive number").arg(double(layout.precision));
        return false;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        layout.minimum[axis] = readInt(at + 4 + 4 * axis);
        layout.maximum[axis] = readInt(at + 16 + 4 * axis);
    }
    if (!parseRanges(layout, reason))
        return false;
    layout.sizeIndex = readInt(at + 28);
    if (layout.sizeIndex < firstSizeIndex || layout.sizeIndex > lastSizeIndex)
    {
        reason = QString("has compression index %1, outside %2..%3").arg(layout.sizeIndex).arg(firstSizeIndex).arg(lastSizeIndex);
        return false;
    }
    if (layout.magic == magic2023)
    {
        const std::uint64_t count = std::uint64_t(readWord(at + 32)) << 32 | readWord(at + 36);
        layout.dataBytes = count > std::uint64_t(LLONG_MAX / 16) ? -1 : qint64(count);
    }
    else
        layout.dataBytes = readInt(at + 32);
    if (layout.dataBytes < 0)
    {
        reason = QStringLiteral("has an impossible compressed size");
        return false;
    }
    const int leastAtomBits = std::min(layout.wholeAtomBits + 1, firstSizeIndex);
    if (qint64(layout.atoms) * leastAtomBits > layout.dataBytes * 8)
    {
        reason = QString("has %1 atoms, more than its %2 compressed bytes can hold").arg(layout.atoms).arg(layout.dataBytes);
        return false;
    }
    layout.size = headerBytes + fieldBytes(layout) + paddedToWords(layout.dataBytes);
    return true;
}

// Reads the compressed bit stream, most significant bit first. The data must be followed by
// bitReadPadding bytes, and the caller checks the position against the data's end between atoms.
struct BitReader
{
    const std::uint8_t* data = nullptr;
    std::uint64_t position = 0; // in bits

    // The next bits (1..57, which one unaligned 64-bit load always holds) as a number.
    std::uint64_t readUpTo57(int bits)
    {
        const std::uint64_t at = position;
        position += std::uint64_t(bits);
        const std::uint64_t word = qFromBigEndian<quint64>(data + (at >> 3));
        return (word << (at & 7)) >> (64 - bits);
    }

    // The next bits (1..32) as a number.
    std::uint32_t read(int bits)
    {
        return std::uint32_t(readUpTo57(bits));
    }

    // The next bits (1..64) as a number.
    std::uint64_t readWide(int bits)
    {
        if (bits <= 57)
            return readUpTo57(bits);
        const std::uint64_t high = readUpTo57(bits - 32);
        return high << 32 | read(32);
    }

    // A number stored over bits (up to 64) as little-endian bytes, the last one shortened: read
    // at once, then its whole bytes put in the order of their significance.
    std::uint64_t readLittleEndian(int bits)
    {
        const std::uint64_t stream = readWide(bits);
        const int wholeBytes = bits / 8;
        if (wholeBytes == 0)
            return stream;
        if (wholeBytes == 8)
            return qbswap(stream);
        const int rest = bits % 8;
        const std::uint64_t wholeBytesFirstHighest = stream >> rest;
        return qbswap(wholeBytesFirstHighest << (64 - 8 * wholeBytes))
               | (stream & ((std::uint64_t(1) << rest) - 1)) << (8 * wholeBytes);
    }

    // Three numbers below sizes (each at most 2^24), stored as their product number over bits
    // (up to 72). False when the first is not below its size: the stream is corrupt.
    bool readThree(int bits, const std::uint32_t sizes[3], std::uint32_t values[3])
    {
        if (bits <= 32)
        {
            // Most run atoms: 32-bit division is much cheaper than 64-bit.
            std::uint32_t number = std::uint32_t(readLittleEndian(bits));
            values[2] = number % sizes[2];
            number /= sizes[2];
            values[1] = number % sizes[1];
            values[0] = number / sizes[1];
            return values[0] < sizes[0];
        }
        if (bits <= 64)
        {
            std::uint64_t number = readLittleEndian(bits);
            values[2] = std::uint32_t(number % sizes[2]);
            number /= sizes[2];
            values[1] = std::uint32_t(number % sizes[1]);
            number /= sizes[1];
            values[0] = std::uint32_t(number);
            return number < sizes[0];
        }
        std::uint8_t digits[9] = {};
        int length = 0;
        for (; bits >= 8; bits -= 8)
            digits[length++] = std::uint8_t(read(8));
        if (bits > 0)
            digits[length++] = std::uint8_t(read(bits));
        for (int axis = 2; axis > 0; --axis)
        {
            std::uint32_t remainder = 0;
            for (int at = length - 1; at >= 0; --at)
            {
                const std::uint32_t part = remainder << 8 | digits[at];
                digits[at] = std::uint8_t(part / sizes[axis]);
                remainder = part % sizes[axis];
            }
            values[axis] = remainder;
        }
        for (int at = 4; at < length; ++at)
            if (digits[at] != 0)
                return false;
        values[0] = std::uint32_t(digits[0]) | std::uint32_t(digits[1]) << 8 | std::uint32_t(digits[2]) << 16
                    | std::uint32_t(digits[3]) << 24;
        return values[0] < sizes[0];
    }
};

// The size of a run atom's differences at a compression index, as it moves along the table.
struct RunSize
{
    int index = 0;       // into compressionSizes
    int half = 0;        // half the size: each difference is stored plus this
    int smallerHalf = 0; // the half one index lower
    std::uint32_t sizes[3] = {};

    explicit RunSize(int start)
        : index(start), half(compressionSizes[start] / 2),
          smallerHalf(compressionSizes[std::max(firstSizeIndex, start - 1)] / 2)
    {
        std::fill(sizes, sizes + 3, std::uint32_t(compressionSizes[index]));
    }

    // Moves one index down (by -1) or up (by 1); false when that leaves the table.
    bool change(int by)
    {
        if (by == 0)
            return true;
        index += by;
        if (index < firstSizeIndex || index > lastSizeIndex)
            return false;
        if (by < 0)
        {
            half = smallerHalf;
            smallerHalf = compressionSizes[index - 1] / 2;
        }
        else
        {
            smallerHalf = half;
            half = compressionSizes[index] / 2;
        }
        std::fill(sizes, sizes + 3, std::uint32_t(compressionSizes[index]));
        return true;
    }
};

struct Atom
{
    std::int64_t x, y, z;
};

void store(std::int32_t*& out, const Atom& atom)
{
    out[0] = std::int32_t(atom.x);
    out[1] = std::int32_t(atom.y);
    out[2] = std::int32_t(atom.z);
    out += 3;
}

bool inRange(const FrameLayout& layout, const Atom& atom)
{
    return atom.x >= layout.minimum[0] && atom.x <= layout.maximum[0] && atom.y >= layout.minimum[1]
           && atom.y <= layout.maximum[1] && atom.z >= layout.minimum[2] && atom.z <= layout.maximum[2];
}

// An atom stored whole; false when it lies outside the frame's range.
bool readWholeAtom(BitReader& bits, const FrameLayout& layout, Atom& atom)
{
    std::uint32_t offsets[3];
    if (layout.separateAxes)
    {
        for (int axis = 0; axis < 3; ++axis)
            offsets[axis] = bits.read(layout.axisBits[axis]);
        if (offsets[0] >= layout.sizes[0] || offsets[1] >= layout.sizes[1] || offsets[2] >= layout.sizes[2])
            return false;
    }
    else if (!bits.readThree(layout.wholeAtomBits, layout.sizes, offsets))
        return false;
    atom = Atom{std::int64_t(layout.minimum[0]) + offsets[0], std::int64_t(layout.minimum[1]) + offsets[1],
                std::int64_t(layout.minimum[2]) + offsets[2]};
    return true;
}

// The members of a run behind the whole atom, stored in atom order: the first member, then the
// whole atom, then the others. False when a member lies outside the frame's range.
bool readRun(BitReader& bits, const FrameLayout& layout, const RunSize& size, int members, const Atom& whole,
             std::int32_t*& out)
{
    Atom previous = whole;
    for (int member = 0; member < members; ++member)
    {
        std::uint32_t differences[3];
        if (!bits.readThree(size.index, size.sizes, differences))
            return false;
        const Atom next{previous.x + differences[0] - size.half, previous.y + differences[1] - size.half,
                        previous.z + differences[2] - size.half};
        if (!inRange(layout, next))
            return false;
        store(out, next);
        if (member == 0)
            store(out, whole);
        previous = next;
    }
    return true;
}

// Decodes the compressed coordinates of layout from data (padded) into out (3 per atom).
bool decodeCoordinates(const FrameLayout& layout, const std::uint8_t* data, std::int32_t* out, QString& reason)
{
    const auto corrupt = [&reason](const char* what) {
        reason = QStringLiteral("has corrupt compressed coordinates (") + QLatin1String(what) + QLatin1Char(')');
        return false;
    };
    BitReader bits{data, 0};
    const std::uint64_t endBit = std::uint64_t(layout.dataBytes) * 8;
    RunSize runSize(layout.sizeIndex);
    int run = 0; // coordinates (3 per atom) in each run, until a run flag changes it
    for (int atom = 0; atom < layout.atoms;)
    {
        if (bits.position > endBit)
            return corrupt("the data ends before the last atom");
        Atom whole;
        if (!readWholeAtom(bits, layout, whole))
            return corrupt("an atom outside the frame's range");
        ++atom;
        int sizeChange = 0;
        if (bits.read(1) == 1)
        {
            run = int(bits.read(5));
            sizeChange = run % 3 - 1;
            run -= run % 3;
        }
        if (atom + run / 3 > layout.atoms)
            return corrupt("a run beyond the last atom");
        if (run == 0)
            store(out, whole);
        else if (!readRun(bits, layout, runSize, run / 3, whole, out))
            return corrupt("a run atom outside the frame's range");
        atom += run / 3;
        if (!runSize.change(sizeChange))
            return corrupt("a compression index outside the table");
    }
    if (bits.position > endBit)
        return corrupt("the data ends before the last atom");
    return true;
}

// Writes the compressed bit stream, most significant bit first, a 32-bit word at a time, into
// memory sized beforehand for the largest stream the frame can take (maxStreamBytes). Whether a
// write fills a word depends on the data, so it decides without a branch, which would guess wrong
// much of the time: the word is stored on every write, and kept when full.
struct BitWriter
{
    std::uint8_t* out = nullptr; // where the next word goes
    std::uint64_t pending = 0;   // its low count bits are written, not yet stored
    int count = 0;               // below 32

    // value (below 2^bits) in bits (0..32).
    void write(int bits, std::uint32_t value)
    {
        pending = pending << bits | value;
        count += bits;
        const int full = int(count >= 32);
        count -= 32 * full;
        qToBigEndian<quint32>(quint32(pending >> count), out);
        out += 4 * full;
    }

    // value (below 2^bits) in bits (0..64).
    void writeWide(int bits, std::uint64_t value)
    {
        const int low = std::min(bits, 32);
        write(bits - low, std::uint32_t(value >> low));
        write(low, std::uint32_t(value & ((std::uint64_t(1) << low) - 1)));
    }

    // value (below 2^bits) over bits (up to 64) as little-endian bytes, the last one shortened to
    // the bits left, the way the engine stores a product number.
    void writeLittleEndian(int bits, std::uint64_t value)
    {
        const int wholeBytes = bits / 8;
        // The whole bytes as one big-endian number, so that the lowest goes first, then the rest.
        std::uint64_t inStreamOrder = value;
        if (wholeBytes == 8)
            inStreamOrder = qbswap(value);
        else if (wholeBytes > 0)
            inStreamOrder = (qbswap(value) >> (64 - 8 * wholeBytes)) << (bits % 8) | value >> (8 * wholeBytes);
        writeWide(bits, inStreamOrder);
    }

    // Three numbers below sizes (each at most 2^24) as their product number over bits (up to 72).
    void writeThree(int bits, const std::uint32_t sizes[3], const std::uint32_t values[3])
    {
        if (bits <= 64)
        {
            writeLittleEndian(bits, (std::uint64_t(values[0]) * sizes[1] + values[1]) * sizes[2] + values[2]);
            return;
        }
        std::uint8_t digits[9] = {};
        int length = 0;
        for (std::uint32_t first = values[0]; length == 0 || first != 0; first >>= 8)
            digits[length++] = std::uint8_t(first);
        for (int axis = 1; axis < 3; ++axis)
        {
            std::uint64_t carry = values[axis];
            for (int at = 0; at < length; ++at)
            {
                carry += std::uint64_t(digits[at]) * sizes[axis];
                digits[at] = std::uint8_t(carry);
                carry >>= 8;
            }
            for (; carry != 0; carry >>= 8)
                digits[length++] = std::uint8_t(carry);
        }
        for (int at = 0; bits > 0; ++at, bits -= 8)
            write(std::min(bits, 8), digits[at]);
    }

    // Stores the bits still pending, the last byte filled with zeros; returns the end of the stream.
    std::uint8_t* finish()
    {
        if (count > 0)
            qToBigEndian<quint32>(quint32(pending << (32 - count)), out);
        return out + (count + 7) / 8;
    }
};

// The most bytes the bit stream of a frame takes: per atom, a whole atom (at most 3 x 32 bits)
// with its run flag and run length (6 bits), or a run atom (at most lastSizeIndex bits), and the
// word the writer stores whole.
size_t maxStreamBytes(int atoms)
{
    return size_t(atoms) * ((96 + 6 + 7) / 8) + 4;
}

// Every axis is compared, without stopping at the first that decides: which one does depends on
// the coordinates, and a branch would guess wrong much of the time.
bool closerThan(const std::int32_t* a, const std::int32_t* b, std::int64_t limit)
{
    return (std::abs(std::int64_t(a[0]) - b[0]) < limit) & (std::abs(std::int64_t(a[1]) - b[1]) < limit)
           & (std::abs(std::int64_t(a[2]) - b[2]) < limit);
}

// GROMACS chooses the compression index from sums and squares taken in 32-bit integers, which
// wrap once they pass 2^31 (differences above 2^15 units, at precisions far above 1000). The
// same wrapping arithmetic here keeps its choices, and so its bytes, at every precision.
std::int32_t wrapped(std::uint32_t value)
{
    return std::int32_t(value);
}

std::int32_t wrappedSquare(std::int64_t value)
{
    return wrapped(std::uint32_t(value) * std::uint32_t(value));
}

std::int32_t wrappedSquaredDistance(const std::int32_t* a, const std::int32_t* b)
{
    std::uint32_t sum = 0;
    for (int axis = 0; axis < 3; ++axis)
        sum += std::uint32_t(wrappedSquare(std::int64_t(a[axis]) - b[axis]));
    return wrapped(sum);
}

// |a - b|, which always fits 32 unsigned bits.
std::uint32_t axisDistance(std::int32_t a, std::int32_t b)
{
    return a > b ? std::uint32_t(a) - std::uint32_t(b) : std::uint32_t(b) - std::uint32_t(a);
}

std::int32_t wrappedDistanceSum(const std::int32_t* a, const std::int32_t* b)
{
    return wrapped(axisDistance(a[0], b[0]) + axisDistance(a[1], b[1]) + axisDistance(a[2], b[2]));
}

// The position rounded at precision as GROMACS rounds it (single-precision product, half away
// from zero), still to be truncated to an integer.
float roundedScaled(float position, float precision)
{
    const double half = position >= 0.0f ? 0.5 : -0.5;
    return float(double(position * precision) + half);
}

// The range of each axis and the smallest sum of axis distances between neighbouring atoms.
void measure(const std::vector<std::int32_t>& integers, FrameLayout& layout, std::int32_t& closest)
{
    std::int32_t low[3] = {INT_MAX, INT_MAX, INT_MAX};
    std::int32_t high[3] = {INT_MIN, INT_MIN, INT_MIN};
    const std::int32_t* const end = integers.data() + integers.size();
    for (const std::int32_t* atom = integers.data(); atom < end; atom += 3)
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], atom[axis]);
            high[axis] = std::max(high[axis], atom[axis]);
        }
    std::copy(low, low + 3, layout.minimum);
    std::copy(high, high + 3, layout.maximum);
    // Two atoms a step, each with a smallest sum of its own, so that one comparison need not wait
    // for the one before.
    std::int32_t smallest[2] = {INT_MAX, INT_MAX};
    const std::int32_t* atom = integers.data() + 3;
    for (; atom + 3 < end; atom += 6)
    {
        smallest[0] = std::min(smallest[0], wrappedDistanceSum(atom, atom - 3));
        smallest[1] = std::min(smallest[1], wrappedDistanceSum(atom + 3, atom));
    }
    if (atom < end)
        smallest[0] = std::min(smallest[0], wrappedDistanceSum(atom, atom - 3));
    closest = std::min(smallest[0], smallest[1]);
}

void writeWholeAtom(BitWriter& bits, const FrameLayout& layout, const std::int32_t* atom)
{
    std::uint32_t offsets[3];
    for (int axis = 0; axis < 3; ++axis)
        offsets[axis] = std::uint32_t(std::int64_t(atom[axis]) - layout.minimum[axis]);
    if (layout.separateAxes)
        for (int axis = 0; axis < 3; ++axis)
            bits.write(layout.axisBits[axis], offsets[axis]);
    else
        bits.writeThree(layout.wholeAtomBits, layout.sizes, offsets);
}

// The compressed coordinates of integers (3 per atom, at least 10 atoms; reordered in place)
// behind the precision, as GROMACS writes them. The compression index, the run lengths and
// the swaps are chosen as GROMACS chooses them, so that the bytes are the same; only where
// GROMACS would read beyond the end of its size table (neighbouring atoms more than 2^21
// units apart) does the index stop at the table's end. False when an axis spans more than
// 32-bit integers hold, which GROMACS refuses too.
bool encodeCoordinates(std::vector<std::int32_t>& integers, float precision, std::vector<std::uint8_t>& bytes,
                       QString& reason)
{
    FrameLayout layout;
    std::int32_t closest = 0;
    measure(integers, layout, closest);
    for (int axis = 0; axis < 3; ++axis)
        if (float(layout.maximum[axis]) - float(layout.minimum[axis]) >= largestScaledCoordinate)
        {
            reason = QString("spans more along %1 than precision %2 can store").arg(axisNames[axis]).arg(double(precision));
            return false;
        }
    parseRanges(layout, reason);
    int startIndex = firstSizeIndex;
    while (startIndex < lastSizeIndex && compressionSizes[startIndex] < closest)
        ++startIndex;

    appendFloat(bytes, precision);
    for (const std::int32_t value : layout.minimum)
        appendWord(bytes, std::uint32_t(value));
    for (const std::int32_t value : layout.maximum)
        appendWord(bytes, std::uint32_t(value));
    appendWord(bytes, std::uint32_t(startIndex));
    const size_t countAt = bytes.size();
    appendWord(bytes, 0);
    const size_t dataStart = bytes.size();
    const int atoms = int(integers.size() / 3);
    bytes.resize(dataStart + maxStreamBytes(atoms));

    // The index moves at most 8 places, within [smallestIndex, largestIndex].
    const int largestIndex = std::min(lastSizeIndex, startIndex + 8);
    const int smallestIndex = largestIndex - 8;
    const int largerHalf = compressionSizes[largestIndex] / 2;
    RunSize runSize(startIndex);
    BitWriter bits{&bytes[dataStart]};
    std::int32_t previous[3] = {0, 0, 0};
    int previousRun = -1;
    for (int atom = 0; atom < atoms;)
    {
        std::int32_t* current = &integers[3 * size_t(atom)];
        int sizeChange = 0;
        if (runSize.index < largestIndex && atom >= 1 && closerThan(current, previous, largerHalf))
            sizeChange = 1;
        else if (runSize.index > smallestIndex)
            sizeChange = -1;
        const bool runFollows = atom + 1 < atoms && closerThan(current, current + 3, runSize.half);
        if (runFollows)
            std::swap_ranges(current, current + 3, current + 3);
        writeWholeAtom(bits, layout, current);
        std::copy(current, current + 3, previous);
        current += 3;
        ++atom;

        std::uint32_t differences[24];
        int run = 0;
        if (!runFollows && sizeChange == -1)
            sizeChange = 0;
        for (bool small = runFollows; small && run < 24;)
        {
            if (sizeChange == -1 && wrappedSquaredDistance(current, previous) >= wrappedSquare(runSize.smallerHalf))
                sizeChange = 0;
            for (int axis = 0; axis < 3; ++axis)
                differences[run++] = std::uint32_t(current[axis] - previous[axis] + runSize.half);
            std::copy(current, current + 3, previous);
            current += 3;
            ++atom;
            small = atom < atoms && closerThan(current, previous, runSize.half);
        }
        if (run != previousRun || sizeChange != 0)
        {
            previousRun = run;
            bits.write(1, 1);
            bits.write(5, std::uint32_t(run + sizeChange + 1));
        }
        else
            bits.write(1, 0);
        for (int member = 0; member < run; member += 3)
            bits.writeThree(runSize.index, runSize.sizes, differences + member);
        runSize.change(sizeChange);
    }
    const size_t dataBytes = size_t(bits.finish() - &bytes[dataStart]);
    qToBigEndian<quint32>(quint32(dataBytes), &bytes[countAt]);
    const size_t paddedEnd = dataStart + size_t(paddedToWords(qint64(dataBytes)));
    std::fill(bytes.begin() + qsizetype(dataStart + dataBytes), bytes.begin() + qsizetype(paddedEnd), std::uint8_t(0));
    bytes.resize(paddedEnd);
    return true;
}

// Every value is looked at, without stopping early, which lets the compiler check several at once:
// a float is not finite when all its exponent bits are set.
bool allFinite(const std::vector<float>& values)
{
    constexpr std::uint32_t exponentBits = 0x7f800000;
    std::uint32_t notFinite = 0;
    for (const float value : values)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        notFinite |= std::uint32_t((bits & exponentBits) == exponentBits);
    }
    return notFinite == 0;
}

bool boxFinite(const std::array<std::array<float, 3>, 3>& box)
{
    return std::all_of(box.begin(), box.end(), [](const std::array<float, 3>& vector) {
        return std::all_of(vector.begin(), vector.end(), [](float value) { return std::isfinite(value); });
    });
}

bool checkWritable(const XtcFrame& frame, QString& reason)
{
    const qint64 atoms = qint64(frame.positions.size() / 3);
    if (frame.positions.size() % 3 != 0)
        reason = QStringLiteral("has positions that are not x, y, z triples");
    else if (atoms > max1995Atoms)
        reason = QString("has %1 atoms, more than an XTC frame holds").arg(atoms);
    else if (frame.step < INT_MIN || frame.step > INT_MAX)
        reason = QString("has step %1, beyond the 32 bits an XTC file stores").arg(frame.step);
    else if (!std::isfinite(frame.time) || !boxFinite(frame.box) || !allFinite(frame.positions))
        reason = QStringLiteral("holds a time, box value or position that is not a finite number");
    else if (atoms > maxUncompressedAtoms && (!(frame.precision > 0.0f) || !std::isfinite(frame.precision)))
        reason = QString("has precision %1, not a positive number").arg(double(frame.precision));
    else
        return true;
    return false;
}

// The frame's coordinates as integers: its own when it has one per coordinate, otherwise its
// positions rounded at its precision.
bool scaledCoordinates(const XtcFrame& frame, std::vector<std::int32_t>& integers, QString& reason)
{
    if (frame.scaled.size() == frame.positions.size())
    {
        integers = frame.scaled;
        return true;
    }
    // Rounded without stopping at a position that does not fit, so that the compiler rounds several
    // at once; such a position is stored as 0 here and refused below.
    integers.resize(frame.positions.size());
    const float* positions = frame.positions.data();
    std::int32_t* scaled = integers.data();
    int tooLarge = 0;
    for (size_t at = 0; at < integers.size(); ++at)
    {
        const float rounded = roundedScaled(positions[at], frame.precision);
        const bool fits = std::fabs(rounded) <= largestScaledCoordinate;
        tooLarge |= int(!fits);
        scaled[at] = std::int32_t(fits ? rounded : 0.0f);
    }
    if (tooLarge == 0)
        return true;
    const auto beyond = std::find_if(frame.positions.begin(), frame.positions.end(), [&frame](float position) {
        return std::fabs(roundedScaled(position, frame.precision)) > largestScaledCoordinate;
    });
    reason = QString("has position %1 nm, too large for precision %2").arg(double(*beyond)).arg(double(frame.precision));
    return false;
}

void appendHeader(std::vector<std::uint8_t>& bytes, const XtcFrame& frame)
{
    const std::uint32_t atoms = std::uint32_t(frame.positions.size() / 3);
    appendWord(bytes, std::uint32_t(magic1995));
    appendWord(bytes, atoms);
    appendWord(bytes, std::uint32_t(std::int32_t(frame.step)));
    appendFloat(bytes, frame.time);
    for (const auto& vector : frame.box)
        for (const float value : vector)
            appendFloat(bytes, value);
    appendWord(bytes, atoms);
}

// The frame's bytes as GROMACS writes them; integers is working space.
bool encodeFrame(const XtcFrame& frame, std::vector<std::uint8_t>& bytes, std::vector<std::int32_t>& integers,
                 QString& reason)
{
    if (!checkWritable(frame, reason))
        return false;
    bytes.clear();
    appendHeader(bytes, frame);
    if (frame.atomCount() <= maxUncompressedAtoms)
    {
        for (const float value : frame.positions)
            appendFloat(bytes, value);
        return true;
    }
    return scaledCoordinates(frame, integers, reason) && encodeCoordinates(integers, frame.precision, bytes, reason);
}

QString frameText(const QString& path, int index, const QString& reason)
{
    return QString("XTC trajectory %1: frame %2 %3").arg(QDir::toNativeSeparators(path)).arg(index).arg(reason);
}

QString cutOffReason(qint64 needed, qint64 remaining)
{
    return QString("is cut off (it needs %1 bytes, the file holds %2 more)").arg(needed).arg(remaining);
}

// Reads the layout of the frame starting at the file's position, leaving the file behind the
// header and the compressed fields. False at the end of the file with an empty reason.
bool readLayout(QFile& file, qint64 fileSize, FrameLayout& layout, QString& reason)
{
    const qint64 start = file.pos();
    const qint64 remaining = fileSize - start;
    std::uint8_t head[headerBytes + compressedFieldBytes + 8];
    if (remaining < headerBytes)
    {
        reason = remaining == 0 ? QString() : cutOffReason(headerBytes, remaining);
        return false;
    }
    if (file.read(reinterpret_cast<char*>(head), headerBytes) != headerBytes)
    {
        reason = QStringLiteral("cannot be read");
        return false;
    }
    if (!parseHeader(head, layout, reason))
        return false;
    if (!layout.compressed)
    {
        if (layout.size > remaining)
        {
            reason = cutOffReason(layout.size, remaining);
            return false;
        }
        return true;
    }
    const qint64 fields = fieldBytes(layout);
    if (headerBytes + fields > remaining)
    {
        reason = cutOffReason(headerBytes + fields, remaining);
        return false;
    }
    if (file.read(reinterpret_cast<char*>(head + headerBytes), fields) != fields)
    {
        reason = QStringLiteral("cannot be read");
        return false;
    }
    if (!parseCompressedFields(head + headerBytes, layout, reason))
        return false;
    if (layout.size > remaining)
    {
        reason = cutOffReason(layout.size, remaining);
        return false;
    }
    return true;
}

bool openRegularFile(QFile& file, const QString& path, QString* error)
{
    if (!PdbModel::checkRegularFile(path, QStringLiteral("XTC trajectory"), error))
        return false;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QStringLiteral("Cannot open XTC trajectory: ") + QDir::toNativeSeparators(path);
        return false;
    }
    return true;
}

QString noFramesText(const QString& path)
{
    return QStringLiteral("No frames found in XTC trajectory: ") + QDir::toNativeSeparators(path);
}

// The positions of a frame of at most 9 atoms, stored as floats; bytes is working space.
bool readFloats(QFile& file, std::vector<std::uint8_t>& bytes, XtcFrame& frame, QString& reason)
{
    frame.precision = 0.0f;
    frame.scaled.clear();
    const qint64 floatBytes = 4 * qint64(frame.positions.size());
    bytes.resize(size_t(floatBytes));
    if (file.read(reinterpret_cast<char*>(bytes.data()), floatBytes) != floatBytes)
    {
        reason = QStringLiteral("cannot be read");
        return false;
    }
    for (size_t at = 0; at < frame.positions.size(); ++at)
        frame.positions[at] = readFloat(&bytes[4 * at]);
    if (!allFinite(frame.positions))
    {
        reason = QStringLiteral("holds a position that is not a finite number");
        return false;
    }
    return true;
}

// The coordinates of a compressed frame; bytes is working space.
bool readCompressed(QFile& file, const FrameLayout& layout, std::vector<std::uint8_t>& bytes, XtcFrame& frame,
                    QString& reason)
{
    const qint64 paddedBytes = paddedToWords(layout.dataBytes);
    bytes.resize(size_t(paddedBytes + bitReadPadding));
    if (file.read(reinterpret_cast<char*>(bytes.data()), paddedBytes) != paddedBytes)
    {
        reason = QStringLiteral("cannot be read");
        return false;
    }
    std::fill(bytes.begin() + paddedBytes, bytes.end(), std::uint8_t(0));
    frame.precision = layout.precision;
    frame.scaled.resize(frame.positions.size());
    if (!decodeCoordinates(layout, bytes.data(), frame.scaled.data(), reason))
        return false;
    // As GROMACS converts: the single-precision inverse of the precision, times each integer.
    const float inverse = float(1.0 / double(layout.precision));
    for (size_t at = 0; at < frame.positions.size(); ++at)
        frame.positions[at] = float(frame.scaled[at]) * inverse;
    return true;
}

} // namespace

bool XtcReader::open(const QString& path, QString* error)
{
    file.close();
    ended = false;
    frameIndex = 0;
    atoms = 0;
    if (!openRegularFile(file, path, error))
        return false;
    fileSize = file.size();
    FrameLayout layout;
    QString reason;
    if (!readLayout(file, fileSize, layout, reason))
    {
        if (error)
            *error = reason.isEmpty() ? noFramesText(path) : frameText(path, 0, reason);
        file.close();
        return false;
    }
    atoms = layout.atoms;
    file.seek(0);
    return true;
}

bool XtcReader::fail(const QString& reason, QString* error)
{
    if (error)
        *error = frameText(file.fileName(), frameIndex, reason);
    file.close();
    return false;
}

bool XtcReader::next(XtcFrame& frame, QString* error)
{
    if (ended || !file.isOpen())
        return false;
    FrameLayout layout;
    QString reason;
    if (!readLayout(file, fileSize, layout, reason))
    {
        ended = reason.isEmpty();
        return ended ? false : fail(reason, error);
    }
    if (layout.atoms != atoms)
        return fail(QString("has %1 atoms, the first frame %2").arg(layout.atoms).arg(atoms), error);

    frame.step = layout.step;
    frame.time = layout.time;
    frame.box = layout.box;
    frame.positions.resize(3 * size_t(layout.atoms));
    const bool read = layout.compressed ? readCompressed(file, layout, bytes, frame, reason)
                                        : readFloats(file, bytes, frame, reason);
    if (!read)
        return fail(reason, error);
    ++frameIndex;
    return true;
}

bool XtcReader::seek(qint64 offset, int index, QString* error)
{
    if (!file.isOpen() || offset < 0 || offset > fileSize || !file.seek(offset))
    {
        if (error)
            *error = QString("XTC trajectory %1: no frame %2 at byte %3")
                         .arg(QDir::toNativeSeparators(file.fileName()))
                         .arg(index)
                         .arg(offset);
        return false;
    }
    frameIndex = index;
    ended = false;
    return true;
}

bool XtcWriter::open(const QString& path, QString* error)
{
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly))
    {
        if (error)
            *error = QStringLiteral("Cannot write XTC trajectory: ") + QDir::toNativeSeparators(path) + QStringLiteral(" (")
                     + file.errorString() + QLatin1Char(')');
        return false;
    }
    return true;
}

bool XtcWriter::write(const XtcFrame& frame, QString* error)
{
    QString reason;
    if (!encodeFrame(frame, bytes, integers, reason))
    {
        if (error)
            *error = QStringLiteral("Cannot write XTC trajectory ") + QDir::toNativeSeparators(file.fileName())
                     + QStringLiteral(": the frame ") + reason;
        return false;
    }
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
    {
        if (error)
            *error = QStringLiteral("Cannot write XTC trajectory: ") + QDir::toNativeSeparators(file.fileName())
                     + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
        return false;
    }
    return true;
}

bool XtcWriter::commit(QString* error)
{
    if (file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write XTC trajectory: ") + QDir::toNativeSeparators(file.fileName())
                 + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
    return false;
}

bool XtcFile::scan(const QString& path, XtcIndex& index, QString* error)
{
    QFile file;
    if (!openRegularFile(file, path, error))
        return false;
    const qint64 fileSize = file.size();
    XtcIndex found;
    for (int frame = 0;; ++frame)
    {
        const qint64 offset = file.pos();
        FrameLayout layout;
        QString reason;
        if (!readLayout(file, fileSize, layout, reason))
        {
            if (!reason.isEmpty() || frame == 0)
            {
                if (error)
                    *error = reason.isEmpty() ? noFramesText(path) : frameText(path, frame, reason);
                return false;
            }
            break;
        }
        if (frame == 0)
            found.atomCount = layout.atoms;
        else if (layout.atoms != found.atomCount)
        {
            if (error)
                *error = frameText(path, frame, QString("has %1 atoms, the first frame %2").arg(layout.atoms).arg(found.atomCount));
            return false;
        }
        found.frames.push_back(XtcFrameEntry{offset, layout.step, layout.time});
        if (!file.seek(offset + layout.size))
        {
            if (error)
                *error = frameText(path, frame, QStringLiteral("cannot be read"));
            return false;
        }
    }
    index = std::move(found);
    return true;
}
