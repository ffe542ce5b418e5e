// The recorded touches of a brush stroke: per touch a position, a size deviation (two factors), a
// rotation-angle deviation, an opacity deviation, the alternate-colour flag and four counted groups
// of doubles (colour HSVA and native deviations, shadow colour HSVA and native deviations). The
// brush tool replays them (BTBrushTool); a vector brush object stores their archive.
//
// Archive, value by value through a BTBrushTouchCoder (8-byte cells: "d" doubles, "Q" unsigned
// 64-bit): "Q" version 0, "Q" count, then per touch six "d", four groups ("Q" n, then n "d") and
// "Q" flag. Reading bounds the count by the bytes left (a touch takes at least 88) and each
// group's count by the doubles left, and fails rather than allocate: a truncated archive or one
// claiming 2^32 touches gives no storage (the holder keeps its own).
//
// In memory the touches are two buffers: per touch the byte offset of its record, and the records
// back to back, one 8-byte cell per value in the machine's order (11 cells plus the four groups'
// doubles).
//
// Bounds: the union of the touches' rectangles for a tool size, rotation angle, shadow offset and
// blur radius (the zero rectangle without touches; a blur radius that is not a number counts the
// shadow as an unblurred copy at the offset). A touch whose rectangle is not finite (an archive
// may hold any bits) is left out of the union; the brush draws nothing for it.
//
// Reading a touch at an index at or past numberOfTouches raises plat::RangeException "Index is
// out of range". Main thread only.
#pragma once

#include "paintkit/paint/BTBrushTouch.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <bit>
#include <cstdint>
#include <vector>

// What the storage reads and writes its archive through; the core's archivers adapt to it.
class BTBrushTouchCoder {
public:
    virtual ~BTBrushTouchCoder() = default;
    // `type` "d" or "Q"; `value` points at one value of it.
    virtual void encodeValueOfObjCType(const char* type, const void* value) = 0;
    // False (the value untouched) when it cannot be read.
    virtual bool decodeValueOfObjCType(const char* type, void* value) = 0;
    // Bytes still to read (0 for a writer).
    virtual uint64_t bytesLeft() const = 0;
};

class BTBrushTouchStorage : public plat::Object, public BTBrushTouchProvider, public BTBrushTouchConsumer {
    QUOR_OBJECT(BTBrushTouchStorage, plat::Object)
public:
    BTBrushTouchStorage() = default;

    // The storage read from an archive; null when it cannot be read (see above).
    static plat::Ref<BTBrushTouchStorage> createWithCoder(BTBrushTouchCoder& coder);
    void encodeWithCoder(BTBrushTouchCoder& coder) const;

    void addTouch(const BTBrushTouch& touch);
    // The consumer's form of addTouch.
    void
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation) override;
    uint64_t numberOfTouches() const override;
    void
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        plat::Point* position, plat::Size* sizeDeviation, double* rotationAngleDeviation, double* opacityDeviation,
        bool* alternateColor, std::vector<double>* colorHSVADeviation, std::vector<double>* colorNativeDeviation,
        std::vector<double>* shadowColorHSVADeviation, std::vector<double>* shadowColorNativeDeviation,
        uint64_t index) const override;
    // Only the position answered (the pattern phase of a tool).
    plat::Point positionOfTouchAtIndex(uint64_t index) const;

    // Positions only.
    void applyAffineTransform(const plat::AffineTransform& transform);
    // The rectangle one touch covers: its pad turned about its position, with the shadow.
    plat::Rect boundingRectOfTouchAtIndexForToolSizeRotationAngleShadowOffsetShadowBlurRadius(uint64_t index,
        plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius) const;
    plat::Rect boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
        plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius) const;
    // The rectangle of a pad at `position` with these deviations (the rule of the two above; the
    // brush uses it while it records).
    static plat::Rect boundingRectOfPad(plat::Point position, plat::Size sizeDeviation, double rotationAngleDeviation,
        plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius);

    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~BTBrushTouchStorage() override = default;

private:
    double doubleAt(uint64_t cell) const;
    void appendDouble(double value) { cells_.push_back(std::bit_cast<uint64_t>(value)); }

    std::vector<uint64_t> touchDataOffsets_; // bytes into cells_
    std::vector<uint64_t> cells_;
};
