/*
 * Reads and writes opacity in the node data of the card object that mixes in KXCardObjectOpacity.
 * The setter registers undo, announces the change, stores the value and announces again. Without
 * card-object data the getter answers 1 and the setter does nothing.
 */
#include "deckcore/model/KXOpacityAttributes.h"

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_PROTOCOL(KXOpacityAttribute, "KXOpacityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXOpacityAttributes, "KXOpacityAttributes", &KXAttributes::protocol(), &KXOpacityAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableOpacityAttributes, "KXMutableOpacityAttributes", &KXOpacityAttributes::protocol())

float KXCardObjectOpacity::quorOpacity()
{
    auto* object = dynamic_cast<KXConcreteCardObject*>(this);
    KXConcreteCardObjectData* data = object ? object->cardObjectData() : nullptr;
    return data ? data->opacity() : 1.0f;
}

void KXCardObjectOpacity::setQuorOpacity(float opacity)
{
    auto* object = dynamic_cast<KXConcreteCardObject*>(this);
    KXConcreteCardObjectData* data = object ? object->cardObjectData() : nullptr;
    if (!data || data->opacity() == opacity) return;
    // Holds the object through the notifications, whose observers may release it.
    plat::Ref<KXConcreteCardObject> keep(object);
    // Undoing runs this setter again, which registers the opposite step, so redo needs no code of
    // its own.
    if (plat::UndoManager* undo = object->undoManager())
        undo->registerUndo(object, [object, old = data->opacity()] {
            if (auto* opacityAttributes = dynamic_cast<KXCardObjectOpacity*>(object))
                opacityAttributes->setQuorOpacity(old);
        });
    // Observers are told first while the old value still stands, then with the new one stored.
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOpacityAttribute::protocol());
    data->setOpacity(opacity);
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOpacityAttribute::protocol());
}

void KXCardObjectOpacity::addOpacityToNotificationMap(plat::Dictionary& map)
{
    map.set("opacity", plat::Value(KXProtocolIdentifier::identifierForProtocol(KXOpacityAttribute::protocol())));
}
