// The tinted view's archived record: one ordered list under one key, the same in the keyed and the
// sequential archive.
#include "deckcore/render/KXTintedView.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cmath>

namespace {

constexpr const char* kRecordKey = "KXTintedView";
// These are positions in the stored array, so their order is the archive format: moving or
// inserting a field makes existing records unreadable. FieldCount sizes the array on writing and
// is checked on reading.
enum RecordField { Frame, BorderColor, TintColor, BackgroundImage, Flags, CornerRadius, BorderThickness, FieldCount };
// Thickness and radius beyond this are no border a panel can have.
constexpr double kLargestBorderValue = 10000;

plat::Value storedColor(const plat::Color* color)
{
    // A colour that cannot be archived is stored as null, like a missing one, and reads back as
    // unset, so tintColor() and borderColor() supply their defaults.
    if (!color || !color->isa().conformsTo(plat::Coding::protocol())) return {};
    return plat::Value(color);
}

// The picture as PNG, at its size in points (one pixel a point).
plat::Value storedImage(plat::PlatformImage* image)
{
    if (!image) return {};
    const plat::Size size = image->size();
    // Written as a negated test so that a NaN side is refused too.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 16384 && size.height <= 16384)) return {};
    // Rounded up, so 20.5 by 10 points becomes 21 by 10 pixels and no partial row or column is
    // lost.
    plat::Data png
        = quorPNGRepresentationWithWideHigh(*image, int64_t(std::ceil(size.width)), int64_t(std::ceil(size.height)));
    if (png.empty()) return {};
    return plat::Value(std::move(png));
}

// The stored float, or `fallback` for a value no border can have.
double borderValue(const plat::Value& value, double fallback)
{
    // Narrowed to float as on writing, so both directions yield the same number.
    const double v = double(float(value.asDouble()));
    return std::isfinite(v) && v >= 0 && v <= kLargestBorderValue ? v : fallback;
}

} // namespace

void KXTintedView::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Only the custom style has values of its own. The others store 0 for both, and the decoder
    // takes theirs from the style.
    const bool custom = borderStyle() == CustomBorderStyle;
    plat::Array record(FieldCount);
    record[Frame] = plat::Value(frame());
    record[BorderColor] = storedColor(borderColor_.get());
    record[TintColor] = storedColor(tintColor_.get());
    record[BackgroundImage] = storedImage(backgroundImage_.get());
    // The cache bit describes this object's bitmap, which is not archived.
    record[Flags] = plat::Value(int64_t(flags_ & ~BackgroundCacheValidFlag));
    record[CornerRadius] = plat::Value(double(float(custom ? cornerRadius_ : 0)));
    record[BorderThickness] = plat::Value(double(float(custom ? borderThickness_ : 0)));
    coder.encodeValue(plat::Value(std::move(record)), kRecordKey);
}

bool KXTintedView::initWithCoder(plat::KeyedUnarchiver& coder)
{
    const plat::Value stored = coder.decodeValue(kRecordKey);
    if (coder.failed()) return false;
    const plat::Array* record = stored.isArray() && stored.asArray().size() == FieldCount ? &stored.asArray() : nullptr;
    auto colorAt = [&](RecordField field, plat::Ref<plat::Color>* color) {
        const plat::Value& value = (*record)[field];
        // Null means no colour and is accepted; a value that is present but is not a colour fails
        // the record.
        if (value.isNull()) return true;
        *color = value.asObject<plat::Color>();
        return bool(*color);
    };
    plat::Ref<plat::Color> border, tint;
    // All type checks come before the first setter, so a refused record leaves the view as it was.
    if (!record || !colorAt(BorderColor, &border) || !colorAt(TintColor, &tint) || !(*record)[Flags].isNumber()
        || !(*record)[CornerRadius].isNumber() || !(*record)[BorderThickness].isNumber()
        || !((*record)[BackgroundImage].isNull() || (*record)[BackgroundImage].isData())) {
        coder.failWithError("a tinted view needs its frame, colours, image, flags, radius and thickness in that order");
        return false;
    }
    const plat::Value& frameValue = (*record)[Frame];
    // An unusable frame does not fail the record: the view keeps its present frame and the other
    // fields are still read.
    if (frameValue.kind() == plat::Value::Kind::Rect) {
        const plat::Rect r = frameValue.asRect();
        if (plat::rectIsFinite(r) && r.size.width >= 0 && r.size.height >= 0) setFrame(r);
    }
    setBorderColor(border.get());
    setTintColor(tint.get());
    // A picture that does not decode reads as none.
    const plat::Value& imageValue = (*record)[BackgroundImage];
    setBackgroundImage(imageValue.isData() ? plat::PlatformImage::createWithData(imageValue.asData()).get() : nullptr);

    // Keeps the low 32 bits and drops the cache bit, so the first tiled drawing builds its bitmap.
    uint32_t flags = uint32_t(uint64_t((*record)[Flags].asInt()) & 0xffffffffu) & ~BackgroundCacheValidFlag;
    int style = int((flags & BorderStyleMask) >> BorderStyleShift);
    // Unknown style numbers become custom, as in setBorderStyleForce().
    if (style != PlainBorderStyle && style != BoxBorderStyle && style != RoundedBorderStyle) style = CustomBorderStyle;
    flags_ = (flags & ~BorderStyleMask) | (uint32_t(style) << BorderStyleShift);
    if (style == CustomBorderStyle) {
        shapeInset_ = KXZeroInset;
        // A value no border can have reads as a new view's.
        cornerRadius_ = borderValue((*record)[CornerRadius], 0);
        borderThickness_ = borderValue((*record)[BorderThickness], 1);
    } else {
        // Must be forced: flags_ already holds this style, and an unforced call would return
        // before setting the inset, thickness and radius.
        setBorderStyleForce(style, true);
    }
    return true;
}
