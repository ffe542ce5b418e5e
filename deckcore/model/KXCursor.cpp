#include "deckcore/model/KXCursor.h"

#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXCursor, "KXCursor", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCursor(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.property("name", &KXCursor::name, &KXCursor::setName);
    c.key<KXCursor>(
        "hotSpotAsString", [](const KXCursor& cursor) { return KXStringFromPoint(cursor.hotSpot()); },
        [](KXCursor& cursor, const std::string& text) { cursor.setHotSpot(KXPointFromString(text)); });
})

plat::Ref<KXCursor> KXCursor::cursorWithImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot)
{
    auto cursor = plat::adopt(new KXCursor());
    cursor->image_ = image;
    cursor->hotSpot_ = hotSpot;
    return cursor;
}
