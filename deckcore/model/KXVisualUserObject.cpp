/*
 * Passes changes announced by child nodes on as changes of the parent's own subobjects.
 * Initialising a node that is not a leaf registers the object as observer of its children, once
 * for visual and once for undoable attributes. Each notification then reaches one of the two
 * handlers, which wraps it in a user-info dictionary and announces it again from this object. The
 * last release ends the observation.
 */
#include "deckcore/model/KXVisualUserObject.h"

#include "deckcore/node/KXVisualization.h"

QUOR_DEFINE_PROTOCOL(KXUndoableSubobjectsAttribute, "KXUndoableSubobjectsAttribute", &KXAttribute::protocol())

QUOR_DEFINE_CLASS(KXVisualUserObject, "KXVisualUserObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVisualUserObject(); });
    // These names must match the selectors given in observeChildrenIfNeeded.
    c.method("childVisualAttributeChanged:", &KXVisualUserObject::childVisualAttributeChanged);
    c.method("childUndoableAttributeChanged:", &KXVisualUserObject::childUndoableAttributeChanged);
})

void KXVisualUserObject::didInitializeNode()
{
    KXUserObject::didInitializeNode();
    if (!isLeaf()) observeChildrenIfNeeded();
}

void KXVisualUserObject::observeChildrenIfNeeded()
{
    // Each flag keeps a repeated call from registering the same observer twice.
    if (!observesChildrenVisualAttributes_) {
        observesChildrenVisualAttributes_ = true;
        addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
            this, plat::Sel("childVisualAttributeChanged:"), KXAllAttributeChanges, &KXVisualAttribute::protocol(), 0);
    }
    if (!observesChildrenUndoableAttributes_) {
        observesChildrenUndoableAttributes_ = true;
        addObserverSelectorOfChangesOfChildrenAttributeWithPriority(this, plat::Sel("childUndoableAttributeChanged:"),
            KXActualAttributeChanges, &KXUndoableAttribute::protocol(), 0);
    }
}

namespace {

plat::Value forwardedUserInfo(
    KXAttributeNotification* notification, const char* notificationKey, const char* objectKey, const char* listKey)
{
    plat::Dictionary description;
    description.set(notificationKey, plat::Value(notification));
    // The query yields an interface pointer, so the cast recovers the object; if either fails, the
    // description simply lacks the child's key.
    if (auto* child = dynamic_cast<plat::Object*>(plat::query<KXNodeChild>(notification->object())))
        description.set(objectKey, plat::Value(child));
    plat::Dictionary userInfo;
    userInfo.set(KXUnderlyingAttributeNotificationKey, plat::Value(notification));
    // The list holds one description, as one child notification makes one forwarded change.
    userInfo.set(listKey, plat::Value(plat::Array { plat::Value(std::move(description)) }));
    return plat::Value(std::move(userInfo));
}

} // namespace

void KXVisualUserObject::childVisualAttributeChanged(KXAttributeNotification* notification)
{
    if (!notification) return;
    // The change kind is passed on as received, so a child's kind 2 leaves the parent as kind 2.
    notifyChangeOfAttributeWithUserInfo(notification->attributeChange(), &KXVisualSubobjectsAttribute::protocol(),
        forwardedUserInfo(notification, KXVisualSubobjectAttributeNotificationKey, KXVisualSubobjectKey,
            KXVisualSubobjectChangeDescriptionsKey));
}

void KXVisualUserObject::childUndoableAttributeChanged(KXAttributeNotification* notification)
{
    if (!notification) return;
    notifyChangeOfAttributeWithUserInfo(notification->attributeChange(), &KXUndoableSubobjectsAttribute::protocol(),
        forwardedUserInfo(notification, KXUndoableSubobjectAttributeNotificationKey, KXUndoableSubobjectKey,
            KXUndoableSubobjectChangeDescriptionsKey));
}

void KXVisualUserObject::lastRelease() const
{
    auto* self = const_cast<KXVisualUserObject*>(this);
    if (observesChildrenVisualAttributes_ || observesChildrenUndoableAttributes_) {
        // One call serves both registrations, and it comes before the base class begins its own
        // release.
        self->removeChildrenAttributeObserver(self);
        self->observesChildrenVisualAttributes_ = false;
        self->observesChildrenUndoableAttributes_ = false;
    }
    KXUserObject::lastRelease();
}
