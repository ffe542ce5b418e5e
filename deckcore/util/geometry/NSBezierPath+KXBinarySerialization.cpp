#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"

using plat::Point;
using Kind = plat::BezierPathElement;

namespace {

void putFloat(uint8_t* out, double value)
{
    uint32_t bits = std::bit_cast<uint32_t>(float(value));
    out[0] = uint8_t(bits >> 24);
    out[1] = uint8_t(bits >> 16);
    out[2] = uint8_t(bits >> 8);
    out[3] = uint8_t(bits);
}

double getFloat(const uint8_t* in)
{
    uint32_t bits = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
    float value = std::bit_cast<float>(bits);
    // Stored outlines come from files: a coordinate that is no number cannot be drawn.
    return std::isfinite(value) ? double(value) : 0.0;
}

struct Record {
    uint8_t code;
    Point points[3];
};

Record readRecord(const uint8_t* bytes)
{
    Record r;
    r.code = bytes[0];
    for (int i = 0; i < 3; ++i) r.points[i] = { getFloat(bytes + 4 + 8 * i), getFloat(bytes + 8 + 8 * i) };
    return r;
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
        case Kind::MoveTo: record[0] = 'M'; break;
        case Kind::LineTo: record[0] = 'L'; break;
        case Kind::CurveTo: record[0] = 'C'; break;
        case Kind::ClosePath: record[0] = 'Z'; break;
        }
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
    size_t count = data.size() / KXBinaryStoredElementSize;
    for (size_t i = 0; i < count; ++i) {
        Record r = readRecord(data.bytes() + i * KXBinaryStoredElementSize);
        Kind kind = r.code == 'C' ? Kind::CurveTo : r.code == 'L' ? Kind::LineTo : r.code == 'Z' ? Kind::ClosePath
                                                                                                 : Kind::MoveTo;
        quorAppendElementAssociatedPoints(*path, kind, r.points);
    }
    return path;
}

plat::Ref<plat::BezierPath> quorBezierPathWithContentsOfBinaryFile(const std::string& filePath)
{
    std::ifstream in(filePath, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) bytes.clear();
    return quorBezierPathWithBinaryStoredData(plat::Data(std::move(bytes)));
}

std::optional<plat::Array> quorBinaryDataArrayForStoringFromCGPaths(std::span<const plat::Ref<plat::Path>> paths)
{
    if (paths.empty()) return std::nullopt;
    plat::Array array;
    array.reserve(paths.size());
    for (const auto& cgPath : paths) {
        if (!cgPath) {
            array.push_back(plat::Data());
            continue;
        }
        array.push_back(quorDataForBinaryStoring(*quorBezierPathWithCGPath(*cgPath)));
    }
    return array;
}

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
            if (!(afterClose && r.points[0] == subpathStart)) path->moveToPoint(r.points[0]);
            subpathStart = r.points[0];
            break;
        case 'L': path->addLineToPoint(r.points[0]); break;
        case 'C': path->addCurveToPoint(r.points[1], r.points[2], r.points[0]); break;
        case 'Z':
            path->closeSubpath();
            close = true;
            break;
        default: continue;
        }
        afterClose = close;
    }
    return path->copy();
}
