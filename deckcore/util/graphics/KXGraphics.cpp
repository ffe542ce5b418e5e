/*
 * Base behaviour for graphics values that report to a weakly held owner. Both the undo lookup and
 * the change report lock the owner first and then ask whether it is a delegate, so a value without
 * an owner, or with one that is no delegate, still works. Equality, hashing and copying go by the
 * runtime class, which lets subclasses inherit them and add their own state.
 */
#include "deckcore/util/graphics/KXGraphics.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"

QUOR_DEFINE_PROTOCOL(KXGraphicsDelegate, "KXGraphicsDelegate")

QUOR_DEFINE_CLASS(KXGraphics, "KXGraphics", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

namespace {

KXGraphicsDelegate* delegateOf(plat::Object* owner)
{
    return owner ? dynamic_cast<KXGraphicsDelegate*>(owner) : nullptr;
}

} // namespace

KXGraphics::KXGraphics(plat::Object* owner)
    : owner_(owner)
{
}

plat::UndoManager* KXGraphics::undoManager()
{
    // The lock holds the owner for the length of the call, so the delegate pointer taken from it
    // cannot dangle.
    plat::Ref<plat::Object> owner = owner_.lock();
    KXGraphicsDelegate* delegate = delegateOf(owner.get());
    return delegate ? delegate->undoManagerForGraphics(this) : nullptr;
}

void KXGraphics::postDidChange()
{
    // Keep ourselves alive: the owner may drop its value while it hears of the change.
    plat::Ref<KXGraphics> keep(this);
    plat::Ref<plat::Object> owner = owner_.lock();
    // Without a delegate only this step is skipped; the notification still goes out.
    if (KXGraphicsDelegate* delegate = delegateOf(owner.get())) delegate->quorVisualAttributesChanged(this);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXGraphicsDidChangeNotification, this);
}

void KXGraphics::quorDrawInRectOfBounds(plat::GraphicsContext&, const plat::Rect&, const plat::Rect&) { }

void KXGraphics::quorDrawHighlightedInRectOfBounds(
    plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds)
{
    // The value goes first, since the grey has to lie over it; the blend mode and fill colour set
    // for the grey end with the restore.
    quorDrawInRectOfBounds(context, rect, bounds);
    context.saveGState();
    context.setBlendMode(plat::BlendMode::Normal);
    plat::Ref<plat::Color> grey = plat::Color::createGenericGray(0.5, 0.5);
    context.setFillColorWithColor(grey.get());
    context.fillRect(rect);
    context.restoreGState();
}

size_t KXGraphics::hash() const { return reinterpret_cast<uintptr_t>(&isa()) >> 4; }

bool KXGraphics::isEqual(const plat::Object* other) const
{
    // hash() is virtual, so a subclass that mixes its fields into the hash makes them count here
    // too.
    return other && other->hash() == hash() && &other->isa() == &isa();
}

plat::Ref<plat::Object> KXGraphics::copyObject() const
{
    // The receiver's runtime class makes the object, so a subclass gets its own kind back, but
    // only the owner is carried over: a subclass with fields must copy them itself.
    plat::Ref<plat::Object> made = isa().make();
    auto* copy = plat::objectCast<KXGraphics>(made.get());
    if (!copy) return nullptr;
    copy->owner_ = owner_;
    return made;
}
