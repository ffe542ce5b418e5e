/*
 * Stores brush touches as back-to-back records of 8-byte cells and answers by index from them.
 * Both ways of adding end in addTouch, which notes the record's byte offset and appends its
 * values; a read starts at that offset and walks the counted groups, since their lengths move what
 * follows. The bounds are worked out from such reads, the transform rewrites two cells of each
 * record in place, and the archive uses the same order of values. Offsets and cells must change
 * together: an offset without a full record would send a read past the buffer.
 */
#include "paintkit/paint/BTBrushTouchStorage.h"

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

QUOR_DEFINE_CLASS(BTBrushTouchStorage, "BTBrushTouchStorage",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTBrushTouchStorage(); }); })

namespace {

// Cells of a record before its first group: position, size deviation, rotation and opacity
// deviations.
constexpr uint64_t kLeadingDoubles = 6;
// The fewest bytes one touch takes in an archive: six doubles, four empty groups and the flag.
constexpr uint64_t kSmallestArchivedTouch = 11 * 8;

// The box around `rect` mapped by `t`.
plat::Rect boxOfRectUnderTransform(const plat::Rect& rect, const plat::AffineTransform& t)
{
    // Turning can make a different corner the extreme one, so all four are mapped. A 2 by 1
    // rectangle at the origin turned by 90 degrees (a 0, b 1, c -1, d 0) gives the box at (-1, 0),
    // 1 wide and 2 high.
    const double xs[2] = { rect.minX(), rect.maxX() }, ys[2] = { rect.minY(), rect.maxY() };
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (double x : xs)
        for (double y : ys) {
            const double mx = t.a * x + t.c * y + t.tx, my = t.b * x + t.d * y + t.ty;
            minX = std::min(minX, mx), maxX = std::max(maxX, mx);
            minY = std::min(minY, my), maxY = std::max(maxY, my);
        }
    return plat::Rect(minX, minY, maxX - minX, maxY - minY);
}

plat::Rect unionOfRects(const plat::Rect& r, const plat::Rect& s)
{
    // Works on edges: (0, 0, 2, 2) and (5, 1, 1, 4) give (0, 0, 6, 5). An empty rectangle still
    // counts with its position, so a caller with nothing gathered yet must not pass a zero
    // rectangle.
    const double minX = std::min(r.minX(), s.minX()), minY = std::min(r.minY(), s.minY());
    return plat::Rect(minX, minY, std::max(r.maxX(), s.maxX()) - minX, std::max(r.maxY(), s.maxY()) - minY);
}

} // namespace

std::vector<double> BTBrushTouchDoublesOfData(const plat::Data* data)
{
    std::vector<double> values;
    if (!data) return values;
    values.resize(data->size() / 8);
    if (!values.empty()) std::memcpy(values.data(), data->bytes(), values.size() * 8);
    return values;
}

BTBrushTouch BTBrushTouchWithValues(plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation,
    double opacityDeviation, bool alternateColor, const plat::Data* colorHSVADeviation,
    const plat::Data* colorNativeDeviation, const plat::Data* shadowColorHSVADeviation,
    const plat::Data* shadowColorNativeDeviation)
{
    BTBrushTouch touch;
    touch.position = point;
    touch.sizeDeviation = sizeDeviation;
    touch.rotationAngleDeviation = rotationAngleDeviation;
    touch.opacityDeviation = opacityDeviation;
    touch.flag = alternateColor ? 1 : 0;
    touch.colorHSVADeviation = BTBrushTouchDoublesOfData(colorHSVADeviation);
    touch.colorNativeDeviation = BTBrushTouchDoublesOfData(colorNativeDeviation);
    touch.shadowColorHSVADeviation = BTBrushTouchDoublesOfData(shadowColorHSVADeviation);
    touch.shadowColorNativeDeviation = BTBrushTouchDoublesOfData(shadowColorNativeDeviation);
    return touch;
}

// Reinterprets the cell's bits instead of converting the number. The cell is not checked against
// the buffer, so callers must derive it from a record's offset.
double BTBrushTouchStorage::doubleAt(uint64_t cell) const { return std::bit_cast<double>(cells_[cell]); }

void BTBrushTouchStorage::addTouch(const BTBrushTouch& touch)
{
    // Taken before the cells are appended, so it marks the record's start. A first touch with four
    // colour values in one group and three empty groups takes 11 + 4 = 15 cells, and the next
    // touch starts at byte 120.
    touchDataOffsets_.push_back(cells_.size() * 8);
    for (double value : { touch.position.x, touch.position.y, touch.sizeDeviation.width, touch.sizeDeviation.height,
             touch.rotationAngleDeviation, touch.opacityDeviation })
        appendDouble(value);
    for (const std::vector<double>* group : { &touch.colorHSVADeviation, &touch.colorNativeDeviation,
             &touch.shadowColorHSVADeviation, &touch.shadowColorNativeDeviation }) {
        // The count goes ahead of the values even when it is 0; a reader needs it to find the next
        // group.
        cells_.push_back(group->size());
        for (double value : *group) appendDouble(value);
    }
    cells_.push_back(touch.flag ? 1 : 0);
}

void BTBrushTouchStorage::
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation)
{
    addTouch(BTBrushTouchWithValues(point, sizeDeviation, rotationAngleDeviation, opacityDeviation, alternateColor,
        colorHSVADeviation, colorNativeDeviation, shadowColorHSVADeviation, shadowColorNativeDeviation));
}

uint64_t BTBrushTouchStorage::numberOfTouches() const { return touchDataOffsets_.size(); }

void BTBrushTouchStorage::
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        plat::Point* position, plat::Size* sizeDeviation, double* rotationAngleDeviation, double* opacityDeviation,
        bool* alternateColor, std::vector<double>* colorHSVADeviation, std::vector<double>* colorNativeDeviation,
        std::vector<double>* shadowColorHSVADeviation, std::vector<double>* shadowColorNativeDeviation,
        uint64_t index) const
{
    // A stray index would read another touch's cells or past the records.
    if (index >= touchDataOffsets_.size()) plat::Exception::raise(plat::RangeException, "Index is out of range");
    const uint64_t first = touchDataOffsets_[index] / 8;
    if (position) *position = plat::Point(doubleAt(first), doubleAt(first + 1));
    if (sizeDeviation) *sizeDeviation = plat::Size(doubleAt(first + 2), doubleAt(first + 3));
    if (rotationAngleDeviation) *rotationAngleDeviation = doubleAt(first + 4);
    if (opacityDeviation) *opacityDeviation = doubleAt(first + 5);
    uint64_t cell = first + kLeadingDoubles;
    for (std::vector<double>* group :
        { colorHSVADeviation, colorNativeDeviation, shadowColorHSVADeviation, shadowColorNativeDeviation }) {
        // Each group is stepped over even when the caller did not ask for it, because the next
        // count and the flag lie behind it. In a record at cell 0 with four values in the first
        // group, the counts are in cells 6, 11, 12 and 13 and the flag is in cell 14.
        const uint64_t count = cells_[cell++];
        if (group) {
            group->clear();
            for (uint64_t i = 0; i < count; ++i) group->push_back(doubleAt(cell + i));
        }
        cell += count;
    }
    if (alternateColor) *alternateColor = cells_[cell] & 1;
}

plat::Point BTBrushTouchStorage::positionOfTouchAtIndex(uint64_t index) const
{
    plat::Point position;
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        &position, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, index);
    return position;
}

void BTBrushTouchStorage::applyAffineTransform(const plat::AffineTransform& t)
{
    for (uint64_t offset : touchDataOffsets_) {
        const uint64_t cell = offset / 8;
        // Both old coordinates are read before either is written, because each new one depends on
        // both. Record lengths do not change, so the offsets still hold.
        const double x = doubleAt(cell), y = doubleAt(cell + 1);
        cells_[cell] = std::bit_cast<uint64_t>(t.a * x + t.c * y + t.tx);
        cells_[cell + 1] = std::bit_cast<uint64_t>(t.b * x + t.d * y + t.ty);
    }
}

// Builds the unturned pad centred on p, turns it about p and adds the shadow's box. A size
// deviation is added to 1 as a factor: 0.5 with a tool width of 20 gives a pad 30 wide.
plat::Rect BTBrushTouchStorage::boundingRectOfPad(plat::Point p, plat::Size deviation, double rotationDeviation,
    plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius)
{
    const double a = rotationAngle + rotationDeviation;
    const double w = (deviation.width + 1) * toolSize.width, h = (deviation.height + 1) * toolSize.height;
    const plat::Rect pad(p.x - w / 2, p.y - h / 2, w, h);
    // The translation part keeps p fixed. With p at (10, 0) and 90 degrees, tx is 10 and ty is
    // -10, so (10, 0) maps back to (10, 0).
    const double cosA = std::cos(a), sinA = std::sin(a);
    const plat::AffineTransform turn { cosA, sinA, -sinA, cosA, (1 - cosA) * p.x + sinA * p.y,
        (1 - cosA) * p.y - sinA * p.x };
    const plat::Rect turned = boxOfRectUnderTransform(pad, turn);
    if (std::isnan(shadowBlurRadius)) {
        // The shadow of a mask: an unblurred copy of the pad at the offset.
        plat::Rect shadow(pad.origin.x + shadowOffset.width, pad.origin.y + shadowOffset.height, w, h);
        // This shadow is moved first and then turned about p with the pad, so its offset turns
        // too; in the blurred case below the offset is added after turning and keeps its
        // direction.
        return unionOfRects(turned, boxOfRectUnderTransform(shadow, turn));
    }
    const double b = shadowBlurRadius;
    // The blur radius widens the box on each side. A turned box (0, 0, 10, 10) with offset (3, -4)
    // and radius 2 gives the shadow (1, -6, 14, 14) and the union (0, -6, 15, 16).
    const plat::Rect shadow(turned.origin.x + shadowOffset.width - b, turned.origin.y + shadowOffset.height - b,
        turned.size.width + 2 * b, turned.size.height + 2 * b);
    return unionOfRects(turned, shadow);
}

plat::Rect BTBrushTouchStorage::boundingRectOfTouchAtIndexForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
    uint64_t index, plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius) const
{
    plat::Point p;
    plat::Size deviation;
    double rotationDeviation = 0;
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        &p, &deviation, &rotationDeviation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, index);
    return boundingRectOfPad(p, deviation, rotationDeviation, toolSize, rotationAngle, shadowOffset, shadowBlurRadius);
}

plat::Rect BTBrushTouchStorage::boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
    plat::Size toolSize, double rotationAngle, plat::Size shadowOffset, double shadowBlurRadius) const
{
    plat::Rect bounds;
    bool any = false;
    for (uint64_t i = 0; i < numberOfTouches(); ++i) {
        plat::Rect touch = boundingRectOfTouchAtIndexForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
            i, toolSize, rotationAngle, shadowOffset, shadowBlurRadius);
        // A rectangle that is not finite would spread to the whole union and on to the redisplay.
        if (!plat::rectIsFinite(touch)) continue;
        // The first usable touch replaces the zero rectangle instead of joining it, or the union
        // would stretch to the origin: a single 10 by 10 pad centred at (100, 100) would come out
        // 105 wide.
        bounds = any ? unionOfRects(bounds, touch) : touch;
        any = true;
    }
    return bounds;
}

plat::Ref<plat::Object> BTBrushTouchStorage::copyObject() const
{
    auto copy = plat::make<BTBrushTouchStorage>();
    // Offsets count from the start of the cells and do not point into memory, so they hold for the
    // copied buffer as they are.
    copy->touchDataOffsets_ = touchDataOffsets_;
    copy->cells_ = cells_;
    return copy;
}

// MARK: Archive

void BTBrushTouchStorage::encodeWithCoder(BTBrushTouchCoder& coder) const
{
    // createWithCoder reads this same order and refuses a version other than 0, so a change of
    // layout has to be made on both sides.
    const uint64_t version = 0, count = numberOfTouches();
    coder.encodeValueOfObjCType("Q", &version);
    coder.encodeValueOfObjCType("Q", &count);
    for (uint64_t offset : touchDataOffsets_) {
        uint64_t cell = offset / 8;
        for (uint64_t i = 0; i < kLeadingDoubles; ++i) {
            const double value = doubleAt(cell++);
            coder.encodeValueOfObjCType("d", &value);
        }
        for (int group = 0; group < 4; ++group) {
            const uint64_t n = cells_[cell++];
            coder.encodeValueOfObjCType("Q", &n);
            for (uint64_t i = 0; i < n; ++i) {
                const double value = doubleAt(cell++);
                coder.encodeValueOfObjCType("d", &value);
            }
        }
        const uint64_t flag = cells_[cell];
        coder.encodeValueOfObjCType("Q", &flag);
    }
}

plat::Ref<BTBrushTouchStorage> BTBrushTouchStorage::createWithCoder(BTBrushTouchCoder& coder)
{
    uint64_t version = 0, count = 0;
    if (!coder.decodeValueOfObjCType("Q", &version) || version != 0) return nullptr;
    if (!coder.decodeValueOfObjCType("Q", &count)) return nullptr;
    // The archive's own counts decide what is allocated, so none may claim more than the bytes
    // left could hold; a value that cannot be read ends the archive as unreadable.
    if (count > coder.bytesLeft() / kSmallestArchivedTouch) return nullptr;
    auto storage = plat::make<BTBrushTouchStorage>();
    storage->touchDataOffsets_.reserve(count);
    // Eleven cells is the least per touch; group values grow the buffer as they are read. The
    // check above keeps the count small enough that this product cannot overflow.
    storage->cells_.reserve(count * 11);
    for (uint64_t touch = 0; touch < count; ++touch) {
        storage->touchDataOffsets_.push_back(storage->cells_.size() * 8);
        for (uint64_t i = 0; i < kLeadingDoubles; ++i) {
            double value = 0;
            if (!coder.decodeValueOfObjCType("d", &value)) return nullptr;
            storage->appendDouble(value);
        }
        for (int group = 0; group < 4; ++group) {
            // What the archive still owes after this group's doubles: the later groups' counts and
            // the flag of this touch, and the smallest form of every later touch.
            const uint64_t owed = (3 - group) * 8 + 8 + (count - touch - 1) * kSmallestArchivedTouch;
            uint64_t n = 0;
            if (!coder.decodeValueOfObjCType("Q", &n)) return nullptr;
            const uint64_t left = coder.bytesLeft();
            // The first test keeps the subtraction from wrapping, and dividing what is left avoids
            // an overflow in n * 8. With two touches, the first group of the first one owes 3 * 8
            // + 8 + 88 = 120 bytes, so with 152 left it may hold at most 4 values.
            if (owed > left || n > (left - owed) / 8) return nullptr;
            storage->cells_.push_back(n);
            for (uint64_t i = 0; i < n; ++i) {
                double value = 0;
                if (!coder.decodeValueOfObjCType("d", &value)) return nullptr;
                storage->appendDouble(value);
            }
        }
        // Kept as read: only its lowest bit means anything.
        uint64_t flag = 0;
        if (!coder.decodeValueOfObjCType("Q", &flag)) return nullptr;
        storage->cells_.push_back(flag);
    }
    return storage;
}
