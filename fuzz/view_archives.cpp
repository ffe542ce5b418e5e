// The archived views of the player's window: a tinted view's record (sequential archive) and the
// scroll view with its clip view (keyed archive, the "KXQuorScrollable" flag). Any bytes are read
// or refused without harm; a view read is drawn, archived again and reads back the same.
#include "deckcore/render/KXScrollView.h"
#include "deckcore/render/KXTintedView.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

// Both readers get this one list, for the input and for the re-read alike, so a view let in by it
// is checked against the same names on its way back.
const plat::KeyedUnarchiver::ClassNames& allowedClasses()
{
    static const plat::KeyedUnarchiver::ClassNames allowed = { KXTintedView::classObject().name(),
        KXScrollView::classObject().name(), KXClipView::classObject().name(), plat::Color::classObject().name() };
    return allowed;
}

// NaN is unequal to itself, so plain == would report a change when a NaN survives intact:
// same(NaN, NaN) is true, same(NaN, 1) is false.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void checkTintedView(KXTintedView& view)
{
    // Drawn at a small size: what matters is the style, colours and picture read.
    const plat::Rect frame = view.frame();
    view.setFrame({ 0, 0, 48, 40 });
    auto canvas
        = plat::BitmapContext::create(nullptr, 48, 40, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    // Without a canvas only the drawing is skipped; the round trip below still runs.
    if (canvas) {
        plat::CurrentGraphicsContextScope scope(canvas.get());
        view.drawRect(view.bounds());
    }
    // The frame read goes back before archiving. Otherwise the 48 by 40 drawing frame would be
    // archived, and the frame comparison below would say nothing about the frame that was read.
    view.setFrame(frame);

    plat::Error error;
    plat::Data archive = plat::Archiver::archivedData(plat::Value(&view), &error);
    if (archive.empty()) fuzz::fail("a tinted view read cannot be archived again", error);
    plat::Value again = plat::Unarchiver::unarchivedValue(archive, allowedClasses(), &error);
    auto* back = again.asObject<KXTintedView>();
    if (!back) fuzz::fail("an archived tinted view does not read back", error);
    const int style = view.borderStyle();
    // This tests the first read, not the round trip: styles 3 to 6, negative ones and those above
    // 7 must not get through to the view.
    if (style != 0 && style != 1 && style != 2 && style != 7) fuzz::fail("a style no view has was read");
    if (back->borderStyle() != style || !same(back->borderThickness(), view.borderThickness())
        || !same(back->cornerRadius(), view.cornerRadius()) || !(back->shapeInset() == view.shapeInset()))
        fuzz::fail("the border changed in a round trip");
    if (back->drawsFill() != view.drawsFill() || back->drawsBorder() != view.drawsBorder()
        || back->isOpaque() != view.isOpaque() || back->cacheBackground() != view.cacheBackground())
        fuzz::fail("a flag changed in a round trip");
    if (!(back->frame() == view.frame())) fuzz::fail("the frame changed in a round trip");
    // Pictures are compared by presence and size, not by pixels. The size is reached only when
    // both views have a picture, so neither pointer is null there.
    if (bool(back->backgroundImage()) != bool(view.backgroundImage())
        || (view.backgroundImage() && !(back->backgroundImage()->size() == view.backgroundImage()->size())))
        fuzz::fail("the background picture changed in a round trip");
}

// Takes whatever object the keyed archive held at its root. Anything but a clip view or a scroll
// view, a tinted view included, returns early with nothing checked.
void checkScrollable(plat::Object* root)
{
    bool scrollable = false;
    if (auto* clip = plat::objectCast<KXClipView>(root))
        scrollable = clip->isScrollable();
    else if (auto* scroll = plat::objectCast<KXScrollView>(root))
        scrollable = scroll->isScrollable();
    else
        return;
    plat::KeyedArchiver archiver;
    // The key must match the one given to decodeObject below.
    archiver.encodeObject(root, "root");
    plat::Error error;
    plat::Data archive = archiver.encodedData(&error);
    if (archive.empty()) fuzz::fail("a scroll view read cannot be archived again", error);
    plat::KeyedUnarchiver unarchiver(archive, allowedClasses());
    plat::Ref<plat::Object> back = unarchiver.decodeObject("root");
    bool again = false;
    if (auto* clip = plat::objectCast<KXClipView>(back.get()))
        again = clip->isScrollable();
    else if (auto* scroll = plat::objectCast<KXScrollView>(back.get()))
        again = scroll->isScrollable();
    else
        fuzz::fail("an archived scroll view does not read back");
    if (again != scrollable) fuzz::fail("the scrollable flag changed in a round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared first, so it is destroyed last, after the values and unarchiver below.
    plat::AutoreleasePool pool;
    const plat::Data bytes(data, size);
    // Each reader refuses the other's archives, so one input goes to the reader it was made for.
    plat::Error error;
    // A refusal is an ordinary outcome for arbitrary bytes, so the error is not looked at; the
    // value then simply yields no tinted view.
    plat::Value value = plat::Unarchiver::unarchivedValue(bytes, allowedClasses(), &error);
    if (auto* view = value.asObject<KXTintedView>()) checkTintedView(*view);

    plat::KeyedUnarchiver unarchiver(bytes, allowedClasses());
    plat::Ref<plat::Object> root = unarchiver.decodeObject("root");
    // A root alone is not enough: an archive whose reading failed is left out of the round trip.
    if (root && !unarchiver.failed()) {
        // A tinted view from a keyed archive is still written again with the sequential archiver.
        if (auto* view = plat::objectCast<KXTintedView>(root.get())) checkTintedView(*view);
        checkScrollable(root.get());
    }
    return 0;
}
