// The region archive: the stored form of an image region on the pasteboard
// (BTArchivedImageRegionPboardType), readable by any program.
//
//   offset 0    "BTImageRegionArchive-1.0" and a NUL (25 bytes)
//   25          bounds x, y, width, height          "d" ×4
//   57          image transform a, b, c, d, tx, ty  "d" ×6
//   105         path transform a, b, c, d, tx, ty   "d" ×6
//   153         flipped (lowest bit)                "C"
//   154         image type identifier               data object ("public.png" as written)
//               image data                          data object (PNG, untransformed)
//               outline elements, then 0            "C" code 1 move, 2 line, 3 quad, 4 cubic, 5 close;
//                                                   the element's points as "d" pairs
//
// "d" is an IEEE double in 8 big-endian bytes, "Q" an unsigned 64-bit integer in 8 little-endian
// bytes, "C" one byte, a data object a "Q" length and that many bytes. The reader checks every
// length against what is left: a short magic, a cut value, a data object longer than the rest or
// an outline without its end marker gives no region.
#pragma once

#include "platform/graphics/Path.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <vector>

// The 25 bytes every archive starts with (the text and its NUL).
inline constexpr char BTImageRegionArchiveMagic[] = "BTImageRegionArchive-1.0";
inline constexpr size_t BTImageRegionArchiveMagicLength = sizeof(BTImageRegionArchiveMagic);

// Appends to its own buffer; the magic is written at creation.
class BTRegionEditingTool_BTImageRegionArchiver : public plat::Object {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRegionArchiver, plat::Object)
public:
    static plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> create();

    // One "d" (double), "C" (uint8_t) or "Q" (uint64_t) value; other type codes write nothing.
    void encodeValueOfObjCType(char type, const void* value);
    void encodeDataObject(const plat::Data& data);
    plat::Data data() const;

    BTRegionEditingTool_BTImageRegionArchiver();

private:
    std::vector<uint8_t> bytes_;
};

// Reads from the position after the magic; never past the end.
class BTRegionEditingTool_BTImageRegionUnarchiver : public plat::Object {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRegionUnarchiver, plat::Object)
public:
    // Null unless `data` starts with the 25 bytes of the magic.
    static plat::Ref<BTRegionEditingTool_BTImageRegionUnarchiver> create(const plat::Data& data);

    // False (the destination untouched, the position unchanged) when the value is not all there
    // or the type code is not "d", "C" or "Q".
    bool decodeValueOfObjCType(char type, void* value);
    // Nothing (the position unchanged) when the length or the bytes are not all there.
    std::optional<plat::Data> decodeDataObject();
    uint64_t offset() const { return offset_; }
    uint64_t bytesLeft() const { return data_.size() - offset_; }

    BTRegionEditingTool_BTImageRegionUnarchiver() = default;

private:
    plat::Data data_;
    uint64_t offset_ = 0;
};

// Writes one outline element (its code and points); an unknown kind writes nothing and is logged.
void BTImageRegionEncodePathElement(
    BTRegionEditingTool_BTImageRegionArchiver& archiver, const plat::PathElement& element);
