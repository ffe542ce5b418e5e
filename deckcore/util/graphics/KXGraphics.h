// A graphics value: what a card or an object is filled with (a colour or gradient, KXColor; a
// picture). The value is tied to its owner, which is not retained (a weak reference: once the
// owner has gone the value has none). The owner, when it adopts KXGraphicsDelegate, supplies the
// undo manager for changes and hears about visual changes.
//
// Every visual change ends with postDidChange: the owner's quorVisualAttributesChanged, then
// KXGraphicsDidChangeNotification (object: the value) on the default notification centre.
//
// Two values of the base class are equal when they are of exactly the same class; subclasses add
// their own fields. Copies keep the owner. The base stores no keys of its own.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXGraphicsDelegate.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Class.h"

inline constexpr const char* KXGraphicsDidChangeNotification = "KXGraphicsDidChangeNotification";

namespace plat {
class UndoManager;
}

class KXGraphics : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXGraphics, plat::Object)
public:
    KXGraphics() = default;
    explicit KXGraphics(plat::Object* owner);

    // The owner while it lives, else null.
    plat::Object* owner() const { return owner_.get(); }
    void setQuorOwner(plat::Object* owner) { owner_ = owner; }
    // The owner's undo manager for this value; null without an owner or when the owner does
    // not adopt KXGraphicsDelegate.
    plat::UndoManager* undoManager();
    void postDidChange();

    // Hooks for values that hold document resources; nothing in the base.
    virtual void didAddToDocument() { }
    virtual void willRemoveFromDocument() { }

    // Fills `rect`, a part of the shape whose whole extent is `bounds`. The base draws nothing.
    virtual void quorDrawInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds);
    // The value drawn, then grey at half alpha over it (source-over).
    virtual void quorDrawHighlightedInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds);

    // The identity of the receiver's class.
    size_t hash() const override;
    // Equal hashes and exactly the receiver's class.
    bool isEqual(const plat::Object* other) const override;
    // A new value of the receiver's class in its initial state, with the same owner.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override { return copyObject(); }
    plat::Ref<KXGraphics> quorMutableCopy() const { return plat::staticCast<KXGraphics>(copyObject()); }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

private:
    plat::WeakRef<plat::Object> owner_;
};
