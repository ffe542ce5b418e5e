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

#include "platform/foundation/PositionalCoder.h"
#include "platform/graphics/Path.h"

#include <optional>

// The 25 bytes every archive starts with (the text and its NUL).
inline constexpr char BTImageRegionArchiveMagic[] = "BTImageRegionArchive-1.0";
inline constexpr size_t BTImageRegionArchiveMagicLength = sizeof(BTImageRegionArchiveMagic);

// A positional writer whose buffer starts with the magic.
class BTRegionEditingTool_BTImageRegionArchiver : public plat::PositionalArchiver {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRegionArchiver, plat::PositionalArchiver)
public:
    static plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> create();
    // The archive so far, magic included.
    plat::Data data() const { return archiverData(); }

    BTRegionEditingTool_BTImageRegionArchiver();
};

// A positional reader of what follows the magic; never reads past the end.
class BTRegionEditingTool_BTImageRegionUnarchiver : public plat::PositionalUnarchiver {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRegionUnarchiver, plat::PositionalUnarchiver)
public:
    // Null unless `data` starts with the 25 bytes of the magic.
    static plat::Ref<BTRegionEditingTool_BTImageRegionUnarchiver> create(const plat::Data& data);
    // The read position in the whole archive: 25 right after the magic.
    uint64_t archiveOffset() const { return BTImageRegionArchiveMagicLength + offset(); }

    explicit BTRegionEditingTool_BTImageRegionUnarchiver(plat::Data afterMagic)
        : plat::PositionalUnarchiver(std::move(afterMagic))
    {
    }
};

// Writes one outline element (its code and points); an unknown kind writes nothing and is logged.
void BTImageRegionEncodePathElement(
    BTRegionEditingTool_BTImageRegionArchiver& archiver, const plat::PathElement& element);
