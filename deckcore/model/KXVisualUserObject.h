// A user object that is drawn (a card, a card object): changes that its children announce of
// their visual or undoable attributes are announced again by the object itself, as changes of
// its visual or undoable subobjects, so that whoever draws or records the object hears of
// changes below it without observing every child.
#pragma once

#include "deckcore/model/KXUserObject.h"

// A change of an undoable attribute of a child, announced by the parent.
class KXUndoableSubobjectsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// User-info keys of the forwarded notifications.
inline constexpr const char* KXUnderlyingAttributeNotificationKey = "KXUnderlyingAttributeNotification";
inline constexpr const char* KXVisualSubobjectAttributeNotificationKey = "KXVisualSubobjectAttributeNotification";
inline constexpr const char* KXUndoableSubobjectAttributeNotificationKey = "KXUndoableSubobjectAttributeNotification";
inline constexpr const char* KXUndoableSubobjectKey = "KXUndoableSubobject";
inline constexpr const char* KXUndoableSubobjectChangeDescriptionsKey = "KXUndoableSubobjectChangeDescriptions";

class KXVisualUserObject : public KXUserObject {
    QUOR_OBJECT(KXVisualUserObject, KXUserObject)
public:
    KXVisualUserObject() = default;

    bool observesChildrenVisualAttributes() const { return observesChildrenVisualAttributes_; }
    bool observesChildrenUndoableAttributes() const { return observesChildrenUndoableAttributes_; }
    // Starts forwarding (once). An object that can hold children starts when it is initialised,
    // before anything can ask for them; a leaf never has children to observe.
    void observeChildrenIfNeeded();

    void childVisualAttributeChanged(KXAttributeNotification* notification);
    void childUndoableAttributeChanged(KXAttributeNotification* notification);

protected:
    ~KXVisualUserObject() override = default;
    void didInitializeNode() override;
    // Ends the forwarding while the object is still whole.
    void lastRelease() const override;

private:
    bool observesChildrenVisualAttributes_ = false;
    bool observesChildrenUndoableAttributes_ = false;
};
