// The text forms of geometry that stored files carry: the core's strict point, size and
// rectangle texts (a shadow's offset, an object's size as text), the size unit's lenient
// "sizeAsString", the archive's geometry texts (boxed points, sizes, rectangles and transforms)
// and the dash text of stored paths. Any text is read without harm; what reads writes a text
// that reads back as the same value (the dash text, whose values are rounded on writing, writes
// the same text again).
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(plat::Point a, plat::Point b) { return same(a.x, b.x) && same(a.y, b.y); }
bool same(plat::Size a, plat::Size b) { return same(a.width, b.width) && same(a.height, b.height); }
bool same(const plat::Rect& a, const plat::Rect& b) { return same(a.origin, b.origin) && same(a.size, b.size); }
bool same(const plat::AffineTransform& a, const plat::AffineTransform& b)
{
    return same(a.a, b.a) && same(a.b, b.b) && same(a.c, b.c) && same(a.d, b.d) && same(a.tx, b.tx) && same(a.ty, b.ty);
}

// Reads the text; when it reads, writes the value and checks that the written text reads back as
// the same value.
template <class T, class Parse, class Write>
void checkRoundTrip(const char* form, std::string_view text, Parse parse, Write write)
{
    std::optional<T> value = parse(text);
    if (!value) return;
    std::string written = write(*value);
    std::optional<T> again = parse(written);
    if (!again) fuzz::failTexts(std::string("a written ") + form + " text does not read back", text, written);
    if (!same(*value, *again))
        fuzz::failTexts(std::string("a ") + form + " text changed in a round trip", text, written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    plat::AutoreleasePool pool;

    checkRoundTrip<plat::Point>("point", text, KXParsePoint, KXStringFromPoint);
    checkRoundTrip<plat::Size>("size", text, KXParseSize, KXStringFromSize);
    checkRoundTrip<plat::Rect>("rectangle", text, KXParseRect, KXStringFromRect);
    checkRoundTrip<plat::Point>("archived point", text, plat::archive::parsePoint, plat::archive::pointText);
    checkRoundTrip<plat::Size>("archived size", text, plat::archive::parseSize, plat::archive::sizeText);
    checkRoundTrip<plat::Rect>("archived rectangle", text, plat::archive::parseRect, plat::archive::rectText);
    checkRoundTrip<plat::AffineTransform>(
        "archived transform", text, plat::archive::parseTransform, plat::archive::transformText);

    auto unit = plat::make<KXSizeNodeUnit>();
    unit->setSizeAsString(text);
    plat::Size unitSize = unit->size();
    std::string written = unit->sizeAsString();
    unit->setSizeAsString(written);
    if (!same(unitSize, unit->size()))
        fuzz::failTexts("a size unit's size text changed in a round trip", text, written);

    auto path = plat::BezierPath::bezierPath();
    setExtraLineDashString(*path, &text);
    std::string dash = extraLineDashString(*path);
    setExtraLineDashString(*path, &dash);
    std::string dashAgain = extraLineDashString(*path);
    if (dash != dashAgain) fuzz::failTexts("a dash text changed when written again", dash, dashAgain);
    return 0;
}
