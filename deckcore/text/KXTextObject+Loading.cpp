// Loading a stored text object. A stored text object comes back as a rotatable text-view object
// carrying its UID, order weight, text, shadow and character spacing, unless the coding context turns class
// substitution off (the node tree's local copies).
//
// Text objects of a card group share node data. The first one loaded hands the group's data over
// to its text view (the text view's data takes the shared UID S, the text object's data takes
// the text view's old UID P and goes to the group's old-version list) and records S -> P in the
// card-group controller's map of renamed UIDs; those loaded later find S in the map, load against
// the data now under P, and become text views that share S. The map is the card-group controller
// of the first open document.
#include "deckcore/model/KXCardGroup.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/ui/DocumentController.h"

namespace {

KXCardGroupController* cardGroupControllerOfFirstDocument()
{
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    if (!controller || controller->documents().empty()) return nullptr;
    plat::Document* first = controller->documents().front().get();
    // A stack's document: the node support of its stack.
    auto* support = plat::query<KXStackDocument>(first) ? dynamic_cast<KXNodeSupport*>(first) : nullptr;
    return support ? plat::objectCast<KXCardGroupController>(support->cardGroupController()) : nullptr;
}

// The UID text of a stored "sharedNodeDataUID" entry (a UID's dictionary, a UID or a text).
std::string storedUIDString(const plat::Value& stored)
{
    if (stored.isDictionary()) {
        const plat::Value& text = stored.asDictionary()["stringValue"];
        return text.isString() ? text.asString() : std::string();
    }
    if (auto* uid = stored.asObject<KXUID>()) return uid->stringValue();
    return stored.isString() ? stored.asString() : std::string();
}

// The stored entry with `uid` in place of its UID text, in the entry's own form.
plat::Value storedUIDWithString(const plat::Value& stored, const std::string& uid)
{
    if (stored.isDictionary()) {
        plat::Dictionary copy = stored.asDictionary();
        copy.set("stringValue", plat::Value(uid));
        return plat::Value(std::move(copy));
    }
    return plat::Value(KXUID::UIDWithString(uid));
}

void injectUnits(KXNode* from, KXNode* into)
{
    for (const std::string& role : from->unitRoleEnumerator())
        if (KXNodeUnit* unit = from->unitForRole(role)) into->injectUnitForRole(unit, role);
}

// The text view that stands for a loaded text object: rotatable, with the default name and style.
plat::Ref<KXSystemTextView> makeSubstituteTextView()
{
    // Until the text-view object has its own default object, the class defaults and the
    // rotatable flag make it.
    plat::Ref<KXSystemTextView> view = KXUserObject::defaultObject<KXSystemTextView>();
    if (view) view->setRotatableText(true);
    return view;
}

} // namespace

plat::Ref<plat::Object> KXTextObject::initWithExtraDictionaryCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    KXCardGroupController* groups = cardGroupControllerOfFirstDocument();

    // Text objects of a group handed over already load against the data now under the new UID.
    plat::Value used = dictionary;
    plat::Ref<KXUID> oldSharedUID;
    if (groups && dictionary.isDictionary() && !groups->oldUIDsToNewUIDsMap().empty()) {
        const plat::Value& stored = dictionary.asDictionary()[KXSharedNodeDataUIDKey];
        const std::string old = storedUIDString(stored);
        auto mapped = groups->oldUIDsToNewUIDsMap().find(old);
        if (!old.empty() && mapped != groups->oldUIDsToNewUIDsMap().end()) {
            oldSharedUID = KXUID::UIDWithString(old);
            plat::Dictionary copy = dictionary.asDictionary();
            copy.set(KXSharedNodeDataUIDKey, storedUIDWithString(stored, mapped->second));
            used = plat::Value(std::move(copy));
        }
    }

    plat::Ref<plat::Object> made = KXNode::initWithExtraDictionaryCodingContext(used, context);
    plat::Ref<KXTextObject> loaded(plat::objectCast<KXTextObject>(made.get()));
    if (!loaded || context->boolOption(KXDisableClassSubstitutionCodingKey)) return made;
    // The stand-in takes its text, shadow and spacing before any view of it is made.
    KXTextViewCreationSuspension noViews;
    plat::Ref<KXSystemTextView> view = makeSubstituteTextView();
    if (!view) return made;
    view->setUID(loaded->quorUID());
    // Its place among its siblings: a card orders its children by weight.
    view->setQuorOrderWeight(loaded->quorOrderWeight());

    if (oldSharedUID) {
        view->setSharedNodeDataUID(oldSharedUID.get());
        view->setExplicitNodeDataProvider(loaded->nodeDataProvider());
        view->setLocalNodeData(nullptr);
        injectUnits(loaded.get(), view.get());
    } else {
        auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            view->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
        plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
        auto* size = plat::query<KXSizeAttributes>(loaded.get());
        auto* geometry = plat::query<KXGeometryAttributes>(loaded.get());
        if (applier && geometry) {
            if (size)
                applier->setSizeAffineTransformFlippedHorizontally(
                    size->size(), geometry->affineTransform(), geometry->isFlippedHorizontally());
            else
                applier->setAffineTransform(geometry->affineTransform());
        } else if (auto* target = plat::query<KXMutableGeometryAttributes>(view.get()); target && geometry) {
            // A text view without a behaviour adaptor takes the geometry as it is.
            if (size)
                target->setSizeAffineTransformFlippedHorizontally(
                    size->size(), geometry->affineTransform(), geometry->isFlippedHorizontally());
            else
                target->setAffineTransform(geometry->affineTransform());
        }
        if (auto* flags = plat::query<KXMutableCardObjectAttributes>(view.get())) {
            flags->setHidden(loaded->isHidden());
            flags->setDraggable(loaded->isDraggable());
            flags->setLocked(loaded->isLocked());
            flags->setResizable(loaded->isResizable());
            flags->setRotatable(loaded->isRotatable());
        }
        KXUID* shared = loaded->sharedNodeDataUID();
        auto* viewData = plat::objectCast<KXConcreteCardObjectData>(view->localNodeData());
        if (loaded->isGroupObject() && shared && viewData) {
            plat::Ref<KXUID> sharedUID(shared);
            plat::Ref<KXUID> viewUID(viewData->nodeDataUID());
            viewData->setGroupObjectFlag(true);
            viewData->setNodeDataUID(sharedUID.get());
            if (KXNodeData* old = loaded->nodeData()) old->setNodeDataUID(viewUID.get());
            plat::Object* provider = loaded->nodeDataProvider();
            if (auto* controller = plat::objectCast<KXCardGroupController>(provider)) {
                for (const plat::Ref<KXCardGroup>& group : controller->groups()) {
                    plat::Ref<KXNodeData> old(group->nodeDataWithUID(viewUID.get()));
                    if (!old) continue;
                    plat::Ref<KXNodeData> keepView(viewData);
                    group->nodeDataForOldVersionsSupport().push_back(old);
                    group->removeData(old.get());
                    group->addData(viewData);
                    view->setSharedNodeDataUID(sharedUID.get());
                    view->setExplicitNodeDataProvider(provider);
                    view->setLocalNodeData(nullptr);
                    if (groups) groups->oldUIDsToNewUIDsMap()[sharedUID->stringValue()] = viewUID->stringValue();
                    injectUnits(loaded.get(), view.get());
                    break;
                }
            }
        }
    }

    // The text (empty while the store holds only its blank), the shadow, the spacing.
    KXTextObjectAttributes* attributes = loaded->textObjectAttributes();
    KXCoreText* store = attributes ? attributes->quorText() : nullptr;
    if (auto* text = plat::query<KXTextAttributes>(view.get()); text && store) {
        plat::Ref<plat::AttributedString> string = store->quorText();
        if (string) text->setQuorText(*string);
    }
    if (auto* traits = plat::query<KXSystemTextViewFontTraitsAttributes>(view.get())) {
        if (loaded->isQuorShadowEnabled()) {
            traits->setQuorShadowEnabled(true);
            traits->setQuorShadowAngle(loaded->quorShadowAngle());
            traits->setQuorShadowDistance(loaded->quorShadowDistance());
            traits->setQuorShadowBlurRadius(loaded->quorShadowBlurRadius());
        }
        if (attributes) traits->setQuorSpaceBetweenCharacters(attributes->quorSpaceBetweenCharacters());
    }
    return view;
}
