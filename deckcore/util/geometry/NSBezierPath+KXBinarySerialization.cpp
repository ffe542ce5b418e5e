/*
 * Converts paths to and from a flat run of fixed-size records, one code letter and three points
 * each, with coordinates as big-endian floats. One writer and one reader work on bezier paths
 * through their element accessors, while another pair works directly on graphics paths. In each
 * record the end point comes first and a curve's two control points follow. The graphics writer
 * puts a move after a close unless the next element already moves elsewhere, and the graphics
 * reader drops that move again, so these two must change together. The array functions apply the
 * graphics pair to lists, keeping one entry per path.
 */
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

using plat::Point;
using Kind = plat::BezierPathElement;

namespace {

// Shifting the bits out by hand fixes the byte order whatever the host's is: the float 1.0, bits
// 0x3F800000, is written as 3F 80 00 00.
void putFloat(uint8_t* out, double value)
{
    uint32_t bits = std::bit_cast<uint32_t>(float(plat::bezierPathCoordinate(value)));
    out[0] = uint8_t(bits >> 24);
    out[1] = uint8_t(bits >> 16);
    out[2] = uint8_t(bits >> 8);
    out[3] = uint8_t(bits);
}

double getFloat(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; a plain uint8_t would be promoted to int,
    // and a high first byte shifted by 24 would run into the sign bit.
    uint32_t bits = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
    float value = std::bit_cast<float>(bits);
    // Stored outlines come from files: a coordinate that is no number cannot be drawn.
    return std::isfinite(value) ? double(value) : 0.0;
}

// A record in memory: points[0] is the end point, points[1] and points[2] the first and second
// control points of a curve.
struct Record {
    uint8_t code;
    Point points[3];
};

Record readRecord(const uint8_t* bytes)
{
    Record r;
    r.code = bytes[0];
    // The x values sit at bytes 4, 12 and 20 and the y values at 8, 16 and 24, so the caller must
    // supply at least 28 readable bytes. Bytes 1 to 3 are not looked at.
    for (int i = 0; i < 3; ++i) r.points[i] = { getFloat(bytes + 4 + 8 * i), getFloat(bytes + 8 + 8 * i) };
    return r;
}

// Appends one record: its code and up to three points in the uniform order (the rest zero).
void appendRecord(std::vector<uint8_t>& bytes, uint8_t code, std::initializer_list<Point> points)
{
    size_t at = bytes.size();
    // Growing the vector can move its storage, so the record pointer is taken only afterwards. The
    // zero fill supplies the points that are not passed; more than three would not fit the layout.
    bytes.resize(at + KXBinaryStoredElementSize, 0);
    uint8_t* record = bytes.data() + at;
    record[0] = code;
    int k = 0;
    for (Point p : points) {
        putFloat(record + 4 + 8 * k, p.x);
        putFloat(record + 8 + 8 * k, p.y);
        ++k;
    }
}

} // namespace

plat::Data quorDataForBinaryStoring(const plat::BezierPath& path)
{
    size_t n = path.elementCount();
    std::vector<uint8_t> bytes(n * KXBinaryStoredElementSize, 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* record = bytes.data() + i * KXBinaryStoredElementSize;
        Point p[3];
        Kind kind = quorElementAtIndexAssociatedPoints(path, i, p);
        switch (kind) {
        case Kind::MoveTo:
            record[0] = 'M';
            break;
        case Kind::LineTo:
            record[0] = 'L';
            break;
        case Kind::CurveTo:
            record[0] = 'C';
            break;
        case Kind::ClosePath:
            record[0] = 'Z';
            break;
        }
        // All three points are written for every kind, in the order the accessor delivers them, so
        // that order is part of the stored format.
        for (int k = 0; k < 3; ++k) {
            putFloat(record + 4 + 8 * k, p[k].x);
            putFloat(record + 8 + 8 * k, p[k].y);
        }
    }
    return plat::Data(std::move(bytes));
}

plat::Ref<plat::BezierPath> quorBezierPathWithBinaryStoredData(const plat::Data& data)
{
    auto path = plat::BezierPath::bezierPath();
    // The division drops a trailing piece shorter than a record, and empty data gives a path to
    // which nothing is appended.
    size_t count = data.size() / KXBinaryStoredElementSize;
    for (size_t i = 0; i < count; ++i) {
        Record r = readRecord(data.bytes() + i * KXBinaryStoredElementSize);
        // An unknown code is read as a move here, whereas the graphics path reader skips such a
        // record.
        Kind kind = r.code == 'C' ? Kind::CurveTo
            : r.code == 'L'       ? Kind::LineTo
            : r.code == 'Z'       ? Kind::ClosePath
                                  : Kind::MoveTo;
        quorAppendElementAssociatedPoints(*path, kind, r.points);
    }
    return path;
}

plat::Ref<plat::BezierPath> quorBezierPathWithContentsOfBinaryFile(const std::string& filePath)
{
    // A file that cannot be opened leaves the bytes empty, so the caller gets a path without
    // elements, not null.
    std::ifstream in(filePath, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) bytes.clear();
    return quorBezierPathWithBinaryStoredData(plat::Data(std::move(bytes)));
}

plat::Data quorDataForBinaryStoringOfCGPath(const plat::Path& path)
{
    // Written from the graphics path itself: a bezier path in between would merge a move that
    // follows a move, and the move it puts after each close would swallow a move or a close
    // that follows there.
    const std::vector<plat::PathElement>& elements = path.elements();
    std::vector<uint8_t> bytes;
    bytes.reserve((elements.size() + 1) * KXBinaryStoredElementSize);
    // The current point is needed to convert quadratic curves, the contour's start to write the
    // move after a close.
    Point current, subpathStart;
    for (size_t i = 0; i < elements.size(); ++i) {
        const plat::PathElement& e = elements[i];
        switch (e.type) {
        case plat::PathElementType::MoveToPoint:
            appendRecord(bytes, 'M', { e.points[0] });
            current = subpathStart = e.points[0];
            break;
        case plat::PathElementType::AddLineToPoint:
            appendRecord(bytes, 'L', { e.points[0] });
            current = e.points[0];
            break;
        case plat::PathElementType::AddCurveToPoint:
            // The graphics path lists the end point last, the record first.
            appendRecord(bytes, 'C', { e.points[2], e.points[0], e.points[1] });
            current = e.points[2];
            break;
        case plat::PathElementType::AddQuadCurveToPoint: {
            // The cubic curve that draws the same segment.
            Point q = e.points[0], end = e.points[1];
            // Each control point lies two thirds of the way from its end of the curve to the
            // quadratic one: from (0, 0) by (3, 3) to (6, 0) gives (2, 2) and (4, 2).
            Point c1 { current.x + 2.0 / 3.0 * (q.x - current.x), current.y + 2.0 / 3.0 * (q.y - current.y) };
            Point c2 { end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y) };
            appendRecord(bytes, 'C', { end, c1, c2 });
            current = end;
            break;
        }
        case plat::PathElementType::CloseSubpath: {
            appendRecord(bytes, 'Z', {});
            // A curve that follows the close without a move starts from here.
            current = subpathStart;
            // The stored form follows a close with the move back to the contour's start, which
            // the reader takes as part of the close. A move elsewhere that comes next stands in
            // for it (as the core's own paths store it); anything else, a move to the start
            // included, comes after it.
            // Points are compared as they are stored, in float precision.
            auto stored = [](Point p) {
                return Point { plat::bezierPathCoordinate(p.x), plat::bezierPathCoordinate(p.y) };
            };
            // With a contour begun at (0, 0), a close then a move to (5, 5) is stored as Z, M 5 5.
            // A close then a move to (0, 0) becomes Z, M 0 0, M 0 0, of which the reader drops
            // only the first, so the real move survives. A difference lost in storing must not
            // count as elsewhere, or the reader would drop that move.
            bool nextMovesElsewhere = i + 1 < elements.size()
                && elements[i + 1].type == plat::PathElementType::MoveToPoint
                && !(stored(elements[i + 1].points[0]) == stored(subpathStart));
            if (!nextMovesElsewhere) appendRecord(bytes, 'M', { subpathStart });
            break;
        }
        }
    }
    return plat::Data(std::move(bytes));
}

std::optional<plat::Array> quorBinaryDataArrayForStoringFromCGPaths(std::span<const plat::Ref<plat::Path>> paths)
{
    if (paths.empty()) return std::nullopt;
    plat::Array array;
    array.reserve(paths.size());
    for (const auto& cgPath : paths) {
        if (!cgPath) {
            // Empty data holds the place of a null path so that later entries keep their index; it
            // reads back as an empty path, not as null.
            array.push_back(plat::Data());
            continue;
        }
        array.push_back(quorDataForBinaryStoringOfCGPath(*cgPath));
    }
    return array;
}

// An empty array gives no value at all, while an entry that is not data still yields an empty
// path, so the result is as long as the array.
std::optional<std::vector<plat::Ref<plat::Path>>> quorCGPathsFromBinaryStoredDataArray(const plat::Array& array)
{
    if (array.empty()) return std::nullopt;
    std::vector<plat::Ref<plat::Path>> paths;
    paths.reserve(array.size());
    for (const plat::Value& entry : array)
        paths.push_back(CGQuorPathCreateFromBinaryStoredData(entry.isData() ? entry.asData() : plat::Data()));
    return paths;
}

plat::Ref<plat::Path> CGQuorPathCreateFromBinaryStoredData(const plat::Data& data)
{
    auto path = plat::MutablePath::create();
    size_t count = data.size() / KXBinaryStoredElementSize;
    bool afterClose = false;
    Point subpathStart;
    for (size_t i = 0; i < count; ++i) {
        Record r = readRecord(data.bytes() + i * KXBinaryStoredElementSize);
        bool close = false;
        switch (r.code) {
        case 'M':
            // Only a move directly after a close and exactly onto the contour's start is taken as
            // part of the close; a second such move is kept, because the first has cleared the
            // flag.
            if (!(afterClose && r.points[0] == subpathStart)) path->moveToPoint(r.points[0]);
            subpathStart = r.points[0];
            break;
        case 'L':
            path->addLineToPoint(r.points[0]);
            break;
        case 'C':
            path->addCurveToPoint(r.points[1], r.points[2], r.points[0]);
            break;
        case 'Z':
            path->closeSubpath();
            close = true;
            break;
        default:
            // Skipping an unknown record also leaves the flag as it was, so a close and its move
            // still pair up across it.
            continue;
        }
        afterClose = close;
    }
    return path->copy();
}
