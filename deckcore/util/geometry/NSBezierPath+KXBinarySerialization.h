// The binary stored form of bezier paths: one 28-byte record per element, in element order, with
// no header and no count (the number of records is the length divided by 28, rounded down):
//
//   offset 0   element code, one ASCII byte: "M" move, "L" line, "C" curve, "Z" close
//   offset 1   3 bytes of padding (written as zero, ignored on reading)
//   offset 4   point 0 x, y; point 1 x, y; point 2 x, y: six 32-bit IEEE floats, big-endian
//
// Points are in the uniform order (point 0 the end point, points 1 and 2 a curve's control
// points); the points a kind does not use are written as zero and ignored on reading.
#pragma once

#include "platform/graphics/BezierPath.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t KXBinaryStoredElementSize = 28;

plat::Data quorDataForBinaryStoring(const plat::BezierPath& path);
// A new path from the records: "C" a curve, "L" a line, "Z" a close (with quorClosePath), any
// other code a move. Data shorter than one record gives an empty path; the bytes of an
// incomplete last record are ignored; coordinates that are not finite numbers read as 0.
plat::Ref<plat::BezierPath> quorBezierPathWithBinaryStoredData(const plat::Data& data);
// The same from a file's bytes; a file that cannot be read counts as empty data.
plat::Ref<plat::BezierPath> quorBezierPathWithContentsOfBinaryFile(const std::string& filePath);

// The records of a graphics path, element for element, such that
// CGQuorPathCreateFromBinaryStoredData gives back a path with the same elements: each close is
// followed by the move back to its contour's start, unless a move elsewhere comes next (as the
// core's own paths store it), and a move that follows a move is kept. A quadratic curve is
// stored as the cubic curve that draws the same segment.
plat::Data quorDataForBinaryStoringOfCGPath(const plat::Path& path);
// The binary stored form of each graphics path, in order (an array of data, made with
// quorDataForBinaryStoringOfCGPath; a null path gives empty data); nothing for an empty list.
std::optional<plat::Array> quorBinaryDataArrayForStoringFromCGPaths(std::span<const plat::Ref<plat::Path>> paths);
// A graphics path from each data of the array (made with CGQuorPathCreateFromBinaryStoredData;
// an entry that is not data counts as empty data); nothing for an empty array.
std::optional<std::vector<plat::Ref<plat::Path>>> quorCGPathsFromBinaryStoredDataArray(const plat::Array& array);
// A new immutable graphics path from the records: "M" a move, "L" a line, "C" a curve, "Z" a
// close; records with any other code are skipped. The move that a stored close is followed by
// (back to the start of the closed subpath) is not repeated: the graphics path's close already
// leaves its current point there.
plat::Ref<plat::Path> CGQuorPathCreateFromBinaryStoredData(const plat::Data& data);
