/*
 * Implements the state and links of a card object: behaviour flags, its effect, group membership
 * and the drop-off link to another card object. Most flags live in the object's data, which may be
 * absent; getters then answer false and setters do nothing. Undoable setters register the inverse
 * first, then announce the coming change, store it and announce that it happened, so undo runs
 * back through the same setter. Members of a group share data, so a change posted on one object is
 * also posted on the others. Grouping, removal and copying follow the drop-off link with a set of
 * visited objects, which ends the walk when links form a circle.
 */
#include "deckcore/model/KXConcreteCardObject.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_CLASS(KXConcreteCardObject, "KXConcreteCardObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXConcreteCardObject(); });
    c.adopt(KXMutableCardObjectAttributes::protocol());
    using O = KXConcreteCardObject;
    // The getters are not const while the key's getter receives a const object, hence the
    // const_cast. Writing a key runs the ordinary setter, with whatever undo and notifications
    // that setter has.
    auto flag = [&c](const char* key, bool (O::*getter)(), void (O::*setter)(bool)) {
        c.key<O>(
            key, [getter](const O& o) { return (const_cast<O&>(o).*getter)(); },
            [setter](O& o, bool value) { (o.*setter)(value); });
    };
    flag("hidden", &O::isHidden, &O::setHidden);
    flag("draggable", &O::isDraggable, &O::setDraggable);
    flag("resizable", &O::isResizable, &O::setResizable);
    flag("rotatable", &O::isRotatable, &O::setRotatable);
    flag("locked", &O::isLocked, &O::setLocked);
    flag("quorIgnoredInLayoutGuiding", &O::isQuorIgnoredInLayoutGuiding, &O::setQuorIgnoredInLayoutGuiding);
    flag("dropOffOnly", &O::isDropOffOnly, &O::setDropOffOnly);
    flag("noClick", &O::isNoClick, &O::setNoClick);
    c.property("animatedObject", &O::isAnimatedObject, &O::setAnimatedObject);
    c.property("interactiveInAnimation", &O::isInteractiveInAnimation, &O::setInteractiveInAnimation);
})

void KXConcreteCardObject::initUserObject()
{
    KXCardObject::initUserObject();
    linkAttributeToAttribute(&KXSelectionKnobsProviderAttribute::protocol(), &KXCardObjectLockedAttribute::protocol());
}

// MARK: Flags

#define KX_DATA_FLAG(getter, field)                                                                                    \
    bool KXConcreteCardObject::getter()                                                                                \
    {                                                                                                                  \
        KXConcreteCardObjectData* data = cardObjectData();                                                             \
        return data && data->field();                                                                                  \
    }
// Each of these reads false when the object has no data. Hidden, hidden in player and visible in
// editor are three separate fields; none is derived from another here.
KX_DATA_FLAG(isHidden, hidden)
KX_DATA_FLAG(isHiddenInPlayer, hiddenInPlayer)
KX_DATA_FLAG(isVisibleInEditor, visibleInEditor)
KX_DATA_FLAG(isLocked, locked)
KX_DATA_FLAG(isNoClick, noClick)
KX_DATA_FLAG(isDropOffOnly, dropOffOnly)
KX_DATA_FLAG(isGroupObject, groupObjectFlag)
KX_DATA_FLAG(isQuorIgnoredInLayoutGuiding, quorIgnoredInLayoutGuiding)
#undef KX_DATA_FLAG

bool KXConcreteCardObject::isResizable()
{
    // The kind of object has the last word: a stored true still reads as false when
    // canBeResizable() refuses. Rotatable and draggable follow the same pattern.
    KXConcreteCardObjectData* data = cardObjectData();
    return canBeResizable() && data && data->resizable();
}

bool KXConcreteCardObject::isRotatable()
{
    KXConcreteCardObjectData* data = cardObjectData();
    return canBeRotatable() && data && data->rotatableInPlayer();
}

bool KXConcreteCardObject::isDraggable()
{
    KXConcreteCardObjectData* data = cardObjectData();
    return canBeDraggable() && data && data->draggable();
}

// Shared path of the undoable setters. The inverse must hold the old value already, because it is
// built before store runs. It calls the setter again, which registers the opposite step and so
// provides redo. The store function may use the caller's data pointer, as it runs before this
// method returns; the inverse runs later and must fetch the data anew.
void KXConcreteCardObject::changeUndoably(const char* actionName, const plat::Protocol& attribute,
    const std::function<void()>& inverse, const std::function<void()>& store)
{
    // Keeps the object alive until the last notification, even if an observer lets go of it.
    plat::Ref<KXConcreteCardObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, inverse);
        undo->setActionName(KXLocalizedUndoActionName(actionName));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    store();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

void KXConcreteCardObject::setResizable(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    // Compares with the stored flag, not with isResizable(), so the stored value can be changed
    // even while the object's kind does not allow resizing.
    if (!data || data->resizable() == flag) return;
    changeUndoably(
        "Resize in Player Change", KXCardObjectResizableAttribute::protocol(),
        [this, old = data->resizable()] { setResizable(old); }, [data, flag] { data->setResizable(flag); });
}

void KXConcreteCardObject::setRotatable(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->rotatableInPlayer() == flag) return;
    changeUndoably(
        "Rotate in Player Change", KXCardObjectRotatableAttribute::protocol(),
        [this, old = data->rotatableInPlayer()] { setRotatable(old); },
        [data, flag] { data->setRotatableInPlayer(flag); });
}

void KXConcreteCardObject::setDraggable(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->draggable() == flag) return;
    changeUndoably(
        "Drag in Player Change", KXCardObjectDraggableAttribute::protocol(),
        [this, old = data->draggable()] { setDraggable(old); }, [data, flag] { data->setDraggable(flag); });
}

void KXConcreteCardObject::setHidden(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || isHidden() == flag) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The inverse goes into a group of its own, whatever the event's grouping.
        undo->setActionName(KXLocalizedUndoActionName("Toggle Object In Player Visibility"));
        // The manager's own setting is saved and put back after the group is closed, so that later
        // steps are grouped as before.
        const bool groupsByEvent = undo->groupsByEvent();
        undo->setGroupsByEvent(false);
        undo->beginUndoGrouping();
        // The negated flag is the old value, since the early return has ruled out that both are
        // equal.
        undo->registerUndo(this, [this, old = !flag] { setHidden(old); });
        undo->endUndoGrouping();
        undo->setGroupsByEvent(groupsByEvent);
    }
    const plat::Protocol& attribute = KXCardObjectHiddenAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    data->setHidden(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

// Not undoable, and announced under the same attribute as setHidden, so an observer of that
// attribute must read the flags to learn which one changed.
void KXConcreteCardObject::setHiddenInPlayer(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->hiddenInPlayer() == flag) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    const plat::Protocol& attribute = KXCardObjectHiddenAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    data->setHiddenInPlayer(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
    // The stack keeps the objects whose player visibility changed, to restore them after playing.
    static const plat::Sel addHiddenInPlayerObject("addHiddenInPlayerObject:");
    // The stack is reached by selector, so a stack node that does not implement the method is
    // passed over. This runs after the did-change notification, with the new flag already stored.
    if (KXNode* stack = this->stack(); stack && stack->respondsToSelector(addHiddenInPlayerObject))
        stack->perform(addHiddenInPlayerObject, plat::Value(this));
}

// Stored without undo and without a notification; a caller that needs a redraw has to bring it
// about itself.
void KXConcreteCardObject::setIsVisibleInEditor(bool flag)
{
    if (KXConcreteCardObjectData* data = cardObjectData()) data->setVisibleInEditor(flag);
}

void KXConcreteCardObject::setLocked(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->locked() == flag) return;
    changeUndoably(
        flag ? "Lock" : "Unlock", KXCardObjectLockedAttribute::protocol(),
        [this, old = data->locked()] { setLocked(old); }, [data, flag] { data->setLocked(flag); });
}

// Switching this on also switches no-click off, but setNoClick does not touch this flag in return.
// Undo relies on that: starting from no-click on, the later step restores no-click first and the
// earlier one then clears drop-off-only, and neither disturbs the other.
void KXConcreteCardObject::setDropOffOnly(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->dropOffOnly() == flag) return;
    const char* name = "Sends Actions on Drop Off Only in Player Change";
    changeUndoably(
        name, KXCardObjectDropOffOnlyAttribute::protocol(), [this, old = data->dropOffOnly()] { setDropOffOnly(old); },
        [this, data, flag, name] {
            if (flag) {
                // Registers an undo step of its own, and only if no-click was set. It runs between
                // the two drop-off notifications, so observers hear of the no-click change inside
                // that pair.
                setNoClick(false);
                // The step is named after what the user did, not after the flag it cleared.
                if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName(name));
            }
            data->setDropOffOnly(flag);
        });
}

void KXConcreteCardObject::setNoClick(bool flag)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data || data->noClick() == flag) return;
    changeUndoably(
        "No Click Option", KXCardObjectNoClickAttribute::protocol(), [this, old = data->noClick()] { setNoClick(old); },
        [data, flag] { data->setNoClick(flag); });
}

// Like the editor visibility, this is stored without undo or notification.
void KXConcreteCardObject::setQuorIgnoredInLayoutGuiding(bool flag)
{
    if (KXConcreteCardObjectData* data = cardObjectData()) data->setQuorIgnoredInLayoutGuiding(flag);
}

// Without a geometry interface the object reports an empty rectangle here and a default transform
// below.
plat::Rect KXConcreteCardObject::quorLayoutInfluencingBoundingRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    return geometry ? geometry->boundingRect() : plat::Rect();
}

plat::AffineTransform KXConcreteCardObject::quorLayoutInfluencingTransform()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    return geometry ? geometry->affineTransform() : plat::AffineTransform();
}

// Sends the did-change half alone; no will-change notification goes before it here.
void KXConcreteCardObject::notifyDidChangeUserObjectHitTesterAttribute()
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXUserObjectHitTesterAttribute::protocol());
}

// MARK: Effect per object

bool KXConcreteCardObject::supportsEffectPerObject()
{
    // Decided by the interfaces the object offers, not by whether an effect is set at the moment.
    return implementsQuorInterface(KXEffectPerObjectAttributes::protocol());
}

KXEffect* KXConcreteCardObject::effectPerObject()
{
    KXConcreteCardObjectData* data = cardObjectData();
    return data ? data->effect() : nullptr;
}

std::optional<plat::Dictionary> KXConcreteCardObject::effectSettings()
{
    KXConcreteCardObjectData* data = cardObjectData();
    return data ? data->effectSettings() : std::nullopt;
}

std::string KXConcreteCardObject::quorEffectName()
{
    KXEffect* effect = effectPerObject();
    return effect ? effect->name() : std::string();
}

// There is no check for an unchanged value: setting the same effect again still registers an undo
// step and notifies. Name and settings are captured together before the store, so one undo
// restores both.
void KXConcreteCardObject::setQuorEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings)
{
    KXConcreteCardObjectData* data = cardObjectData();
    if (!data) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, oldName = data->effectName(), oldSettings = data->effectSettings()] {
            setQuorEffectNameSettings(oldName, oldSettings);
        });
        undo->setActionName(KXLocalizedUndoActionName("Change Object Effect"));
    }
    const plat::Protocol* attributes[] = { &KXGeometryAttribute::protocol(), &KXEffectVisualAttribute::protocol(),
        &KXEffectNameAttribute::protocol() };
    for (const plat::Protocol* attribute : attributes)
        notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    data->setEffectNameSettings(name, std::move(settings));
    // Geometry is announced first before the change and last after it, so its pair encloses those
    // of the effect's look and name.
    for (const plat::Protocol* attribute : { attributes[1], attributes[2], attributes[0] })
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// MARK: Group objects

void KXConcreteCardObject::notifyWillChangeCardObjectGroupAttribute()
{
    // Undo runs steps in reverse, so each notification registers its opposite. Grouping records
    // "did" for the first call and "will" for the last; undoing then sends will-change, reverts
    // whatever was registered in between, and sends did-change. Each call registers again, which
    // gives redo the same order.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this] { notifyDidChangeCardObjectGroupAttribute(); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXCardObjectGroupAttribute::protocol());
}

void KXConcreteCardObject::notifyDidChangeCardObjectGroupAttribute()
{
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this] { notifyWillChangeCardObjectGroupAttribute(); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardObjectGroupAttribute::protocol());
}

// Applies the new state to the linked object first, then to this one. If A links to B and B back
// to A, the walk goes from A to B, tries A again, finds it in the set and returns; B is changed,
// then A. The walk also stops at a linked object that already has the wanted state.
void KXConcreteCardObject::makeGroupObjectVisiting(std::set<const KXNode*>& visited, bool group)
{
    if (!visited.insert(this).second) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    if (KXConcreteCardObject* linked = dropOffObject(); linked && linked->isGroupObject() != group)
        linked->makeGroupObjectVisiting(visited, group);
    notifyWillChangeCardObjectGroupAttribute();
    // Without a group controller nothing is changed, yet both notifications are still sent. A
    // caller that depends on the result has to check isGroupObject() afterwards, as the exchange
    // import does.
    if (auto* controller = dynamic_cast<KXCardGroupObjectsController*>(cardGroupController())) {
        if (group)
            controller->makeGroupObject(this);
        else
            controller->makeNonGroupObject(this);
    }
    notifyDidChangeCardObjectGroupAttribute();
}

void KXConcreteCardObject::makeGroupObject()
{
    std::set<const KXNode*> visited;
    makeGroupObjectVisiting(visited, true);
}

void KXConcreteCardObject::makeNonGroupObject()
{
    std::set<const KXNode*> visited;
    makeGroupObjectVisiting(visited, false);
}

// Suits a flag that was set on the data alone, as the exchange import does when there is no
// controller. Clearing it directly makes isGroupObject() false, without a notification, before the
// ordinary grouping starts.
void KXConcreteCardObject::makeGroupObjectIgnoringGroupObjectFlag()
{
    if (KXConcreteCardObjectData* data = cardObjectData()) data->setGroupObjectFlag(false);
    makeGroupObject();
}

// Posts the change on the other objects that share this one's data, then on this object itself.
// Forwarding needs the notification patch enabled, a shared data UID and a controller that owns
// the data; otherwise only the base class posts.
void KXConcreteCardObject::KXNode_postAttributeChangeNotification(KXAttributeNotification* notification)
{
    KXUID* shared = isGroupCardObjectsNotificationPatchForNodeDataEnabled() ? sharedNodeDataUID() : nullptr;
    auto* owner = shared ? dynamic_cast<KXNodeDataOwner*>(cardGroupController()) : nullptr;
    if (notification && owner) {
        // What is said of children, parent and support belongs to this object alone.
        NSEProtocolSet* attributes = notification->attributeProtocolSet();
        auto shareable = plat::make<NSEMutableProtocolSet>();
        bool removed = false;
        if (attributes)
            for (const plat::Protocol* attribute : *attributes) {
                // Tests for a prefix: rfind from position 0 can match only at the start of the
                // name.
                if (attribute->name().rfind("KXNode", 0) == 0)
                    removed = true;
                else
                    shareable->addProtocol(attribute);
            }
        // Nothing is forwarded when filtering has emptied the set. A set that was missing or empty
        // from the start had nothing removed and is forwarded as it is.
        if (!(removed && shareable->count() == 0)) {
            NSEProtocolSet* set = removed ? shareable.get() : attributes;
            plat::Ref<KXAttributeNotification> keep(notification);
            for (const plat::Ref<KXNode>& other : owner->objectsWithNodeDataUID(shared)) {
                if (other.get() == this) continue;
                KXAttributeNotification* copy = notification->notificationWithChangeAttributeSetObject(
                    notification->attributeChange(), set, other.get());
                // The qualified call goes past this override on purpose. Through the virtual
                // method the other object would forward to its own peers, this one among them, and
                // the two would call each other without end.
                if (copy) other->KXNode::KXNode_postAttributeChangeNotification(copy);
            }
        }
    }
    KXCardObject::KXNode_postAttributeChangeNotification(notification);
}

// MARK: Linked objects

KXConcreteCardObject* KXConcreteCardObject::dropOffObject()
{
    // The link is stored as a UID and looked up through the parent on each call. The result is
    // null when the object has no parent, when no target is set, or when the UID leads to no card
    // object there.
    auto* snapping = plat::query<KXMutableSnappingTargetUIDIdentification>(this);
    KXUID* target = snapping ? snapping->dropOffTargetUID() : nullptr;
    auto* card = target ? plat::query<KXUserObjectUIDBasedAccess>(quorParent()) : nullptr;
    return card ? plat::objectCast<KXConcreteCardObject>(card->childInTreeWithUID(target)) : nullptr;
}

// Asks only whether a target UID is set. It can therefore be true while linkedObjects() is empty,
// when the UID no longer leads to an object under the parent.
bool KXConcreteCardObject::hasLinkedObjects() const
{
    auto* self = const_cast<KXConcreteCardObject*>(this);
    auto* snapping = plat::query<KXMutableSnappingTargetUIDIdentification>(self);
    return snapping && snapping->dropOffTargetUID();
}

plat::Array KXConcreteCardObject::linkedObjects() const
{
    KXConcreteCardObject* linked = const_cast<KXConcreteCardObject*>(this)->dropOffObject();
    return linked ? plat::Array { plat::Value(linked) } : plat::Array();
}

// Removes the linked object along with this one; the set ends the walk if the links lead back.
void KXConcreteCardObject::removeFromQuorParentVisiting(std::set<const KXNode*>& visited)
{
    if (!visited.insert(this).second) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    // Has to come before this object's own removal, because dropOffObject() finds the target
    // through the parent.
    if (KXConcreteCardObject* linked = dropOffObject()) linked->removeFromQuorParentVisiting(visited);
    // An object in a group is taken out by the group's controller, and the base removal is
    // skipped. Without such a controller it is removed like any other object.
    if (isGroupObject() && cardGroupUID()) {
        if (auto* controller = dynamic_cast<KXCardGroupObjectsController*>(cardGroupController())) {
            controller->removeGroupObject(this);
            return;
        }
    }
    KXCardObject::removeFromQuorParent();
}

void KXConcreteCardObject::removeFromQuorParent()
{
    std::set<const KXNode*> visited;
    removeFromQuorParentVisiting(visited);
}

// MARK: Copies

plat::Ref<KXNode> KXConcreteCardObject::localCopyIncludingNodeUnits(bool includingNodeUnits)
{
    plat::Ref<KXNode> copy = KXCardObject::localCopyIncludingNodeUnits(includingNodeUnits);
    auto* object = plat::objectCast<KXConcreteCardObject>(copy.get());
    KXConcreteCardObjectData* data = cardObjectData();
    if (!object || !data) return copy;
    // Read before the data is replaced and written back afterwards, so the copy keeps the UID it
    // was made with, whatever UID the copied data may bring.
    plat::Ref<KXUID> uid = object->UID();
    // The copy of a group object is detached from the shared data before it receives data of its
    // own, so that later changes to it stay out of the group.
    if (isGroupObject()) object->setSharedNodeDataUID(nullptr);
    object->setLocalNodeData(data->localCopy().get());
    object->setUID(uid.get());
    return copy;
}

// Copies this object and, through recursion, the chain of objects it links to, then points each
// copy at the copied target instead of the original one.
plat::Ref<KXNode> KXConcreteCardObject::localCopyVisiting(
    bool includingNodeUnits, plat::Array* copiedLinkedObjects, std::set<const KXNode*>& visited)
{
    visited.insert(this);
    plat::Ref<KXNode> copy = localCopyIncludingNodeUnits(false);
    auto* snapping = plat::query<KXMutableSnappingTargetUIDIdentification>(copy.get());
    // Asked of the original, whose parent can resolve the target UID.
    KXConcreteCardObject* linked = dropOffObject();
    if (!snapping) return copy;
    if (!linked || visited.contains(linked)) {
        // A link back into the chain is not copied again: the copy names no target.
        snapping->setDropOffTargetUID(nullptr);
        return copy;
    }
    plat::Array linkedCopies;
    plat::Ref<KXNode> linkedCopy = linked->localCopyVisiting(includingNodeUnits, &linkedCopies, visited);
    if (auto* attributes = plat::query<KXObjectAttributes>(linkedCopy.get()))
        snapping->setDropOffTargetUID(attributes->quorUID());
    // Copies from further down the chain come first. For A linked to B and B to C, the call on A
    // returns the copy of A and appends the copy of C, then that of B.
    if (copiedLinkedObjects) {
        for (plat::Value& value : linkedCopies) copiedLinkedObjects->push_back(std::move(value));
        copiedLinkedObjects->emplace_back(linkedCopy);
    }
    return copy;
}

plat::Ref<KXNode> KXConcreteCardObject::localCopyIncludingNodeUnitsCopiedLinkedObjects(
    bool includingNodeUnits, plat::Array* copiedLinkedObjects)
{
    std::set<const KXNode*> visited;
    return localCopyVisiting(includingNodeUnits, copiedLinkedObjects, visited);
}

// MARK: Animation flags

void KXConcreteCardObject::setAnimatedObject(bool flag)
{
    // This flag and the next are members of the object, not of its data. Changes are announced but
    // not undoable.
    if (animatedObject_ == flag) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXAnimatedObjectAttribute::protocol());
    animatedObject_ = flag;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXAnimatedObjectAttribute::protocol());
}

void KXConcreteCardObject::setInteractiveInAnimation(bool flag)
{
    if (interactiveInAnimation_ == flag) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXInteractiveInAnimationAttribute::protocol());
    interactiveInAnimation_ = flag;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXInteractiveInAnimationAttribute::protocol());
}

// Adds to the base comparison the three values held by the object itself.
bool KXConcreteCardObject::isQuorEqual(KXNode* other)
{
    auto* object = plat::objectCast<KXConcreteCardObject>(other);
    return object && KXCardObject::isQuorEqual(other) && autoPlayActionEvent_ == object->autoPlayActionEvent_
        && animatedObject_ == object->animatedObject_ && interactiveInAnimation_ == object->interactiveInAnimation_;
}

// MARK: Storing

std::vector<std::string> KXConcreteCardObject::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys;
    // For a style the four flags replace the base class's keys instead of extending them. The two
    // animation keys are added in both cases.
    if (EXIsObjectStyleCoding(context))
        keys = { "hidden", "draggable", "resizable", "rotatable" };
    else
        keys = KXCardObject::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(), { "animatedObject", "interactiveInAnimation" });
    return keys;
}

std::vector<std::string> KXConcreteCardObject::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    // A style applies only these four flags and leaves name, lock, effect and the rest of the
    // object untouched by this list.
    if (EXIsObjectStyleCoding(context)) return { "hidden", "draggable", "resizable", "rotatable" };
    std::vector<std::string> keys = KXCardObject::keysForExtraLoadingWithCodingContext(context);
    keys.insert(keys.end(),
        { "animatedObject", "interactiveInAnimation", "draggable", "locked", "quorIgnoredInLayoutGuiding",
            "dropOffOnly", "noClick", "groupObjectFlag", "hidden", "effectName", "effectSettings" });
    return keys;
}

// The base class finishes loading first, so the conversion works on the loaded actions.
void KXConcreteCardObject::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXCardObject::didLoadExtraDictionaryRepresentation(context);
    postprocessDeprecatedActionEvents();
}

void KXConcreteCardObject::postprocessDeprecatedActionEvents()
{
    // The old mouse-over and drop-off events become clicks.
    if (KXUserObjectActor* actor = userObjectActor()) actor->replaceDeprecatedActionEvents();
}
