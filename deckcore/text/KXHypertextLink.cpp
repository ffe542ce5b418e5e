/*
 * Joins a title to an actor, whose actions are what the link does, and lets the pair be stored,
 * copied and exported to the web. The link has no place in the document by itself: it asks its
 * container for the node that acts for its actor, and gets stack, document and name generator
 * through that node. The export methods build their answers from the actor's actions, and without
 * an actor they answer empty or false.
 */
#include "deckcore/text/KXHypertextLink.h"

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/text/KXHypertextLinksContainerNodeUnit.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {

// Both names serve as accessor keys and as stored keys, and the title's also names the entry in
// the web export, so changing one affects each of these uses.
constexpr const char* kTitleKey = "title";
constexpr const char* kActorKey = "actor";

// The interfaces the object that acts for a link answers on the link's behalf.
bool isAnsweredByActingObject(const plat::Protocol& protocol)
{
    // Protocols are compared by address, which relies on each having a single protocol object.
    return &protocol == &KXMediaCopySupport::protocol() || &protocol == &KXAttributeObserving::protocol()
        || &protocol == &KXNodeSupportAttribute::protocol();
}

} // namespace

QUOR_DEFINE_PROTOCOL(KXHypertextLink, "KXHypertextLink")

QUOR_DEFINE_CLASS(KXHypertextLink, "KXHypertextLink", [](plat::Class& c) {
    // The factory makes a link with neither title nor actor, to be filled in through the keys
    // below. The constructor that takes a title creates an empty actor at once.
    c.setFactory([]() -> plat::Object* { return new KXHypertextLink(); });
    c.adopt(KXHypertextLink::protocol());
    c.adopt(KXUserObjectSupport::protocol());
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXImportUserInfoContainer::protocol());
    c.adopt(KXHTML5ExportSupport::protocol());
    c.key<KXHypertextLink>(
        kTitleKey, [](const KXHypertextLink& link) { return link.title(); },
        [](KXHypertextLink& link, const plat::Value& value) {
            // Only a text is a title; anything else leaves none (and the container drops the link).
            link.setTitle(value.isString() ? value.asString() : std::string());
        });
    c.key<KXHypertextLink>(
        kActorKey, [](const KXHypertextLink& link) { return plat::Value(plat::Ref<KXActor>(link.actor())); },
        [](KXHypertextLink& link, const plat::Value& value) {
            // A value that is not an object clears the actor.
            link.setActor(value.isObject() ? value.asObject<KXActor>() : nullptr);
        });
})

plat::Ref<KXHypertextLink> KXHypertextLink::linkWithTitleActorContainer(
    const std::string& title, KXActor* actor, KXHypertextLinksContainerNodeUnit* container)
{
    // A link needs both parts: an empty title or a missing actor gives null and no half-filled
    // link.
    if (title.empty() || !actor) return nullptr;
    auto link = plat::make<KXHypertextLink>();
    link->title_ = title;
    link->actor_ = actor;
    link->container_ = container;
    return link;
}

KXHypertextLink::KXHypertextLink() = default;

KXHypertextLink::KXHypertextLink(std::string title)
    : title_(std::move(title))
    , actor_(plat::make<KXActor>())
{
}

KXHypertextLink::~KXHypertextLink() = default;

KXHypertextLinksContainerNodeUnit* KXHypertextLink::container() const { return container_.get(); }

void KXHypertextLink::setContainer(KXHypertextLinksContainerNodeUnit* container)
{
    container_ = container;
    // The actor's owner follows the container, including when that is null. setActor() does not do
    // this, so the actor has to be in place before this call to get its owner here.
    if (actor_) actor_->setOwner(container);
}

void KXHypertextLink::setActor(KXActor* actor) { actor_ = actor; }

plat::Ref<plat::Object> KXHypertextLink::copyObject() const
{
    // The copy is made from the link's dictionary form and not member by member, so a new field is
    // copied only if that form includes it.
    return objectWithExtraDictionary(KXHypertextLink::classObject(), extraDictionaryRepresentation(this));
}

bool KXHypertextLink::supportsActionTypeForEvent(const std::string&, const KXActionEvent*) const { return true; }

// MARK: Where the link stands

KXNode* KXHypertextLink::actingObject() const
{
    // The node is looked up afresh on each call, so it follows changes of container and actor. A
    // link outside a container has none.
    KXHypertextLinksContainerNodeUnit* container = container_.get();
    return container ? container->quorObjectForActor(actor_.get()) : nullptr;
}

KXNode* KXHypertextLink::stack()
{
    auto* support = plat::query<KXUserObjectSupport>(actingObject());
    return support ? support->stack() : nullptr;
}

plat::Object* KXHypertextLink::document()
{
    auto* support = plat::query<KXUserObjectSupport>(actingObject());
    return support ? support->document() : nullptr;
}

KXNode* KXHypertextLink::card()
{
    auto* document = plat::query<KXStackDocument>(this->document());
    // This is the document's current card, which need not be the one the link stands on.
    return document ? document->currentCard() : nullptr;
}

KXUniqueNameGenerator* KXHypertextLink::uniqueNameGenerator()
{
    auto* support = plat::query<KXUserObjectSupport>(actingObject());
    return support ? support->uniqueNameGenerator() : nullptr;
}

plat::Object* KXHypertextLink::queryQuorInterface(const plat::Protocol& protocol)
{
    // The order of the tests matters. The actor answers for its own protocol, and the delegated
    // protocols come before the link's own conformance. Without an acting object those answer null
    // and do not fall back to the link.
    if (&protocol == &KXActor::protocol()) return actor_.get();
    if (isAnsweredByActingObject(protocol)) {
        KXNode* object = actingObject();
        return object ? object->queryQuorInterface(protocol) : nullptr;
    }
    return conformsToProtocol(protocol) ? this : nullptr;
}

// MARK: Import notes

void KXHypertextLink::setUserInfoForKey(const plat::Value& value, const std::string& key)
{
    // Setting null removes the key, so a removed note and one never set read the same:
    // userInfoForKey() gives a null value for both.
    if (value.isNull())
        userInfo_.remove(key);
    else
        userInfo_.set(key, value);
}

plat::Value KXHypertextLink::userInfoForKey(const std::string& key)
{
    const plat::Value* value = userInfo_.find(key);
    return value ? *value : plat::Value();
}

void KXHypertextLink::cleanupUserInfo() { userInfo_ = plat::Dictionary(); }

// MARK: Web export

plat::Value KXHypertextLink::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    if (!actor_) return {};
    plat::Array click = actor_->actionsHTML5RepresentationForEventInContext(KXActionEvent::click(), context);
    // A link whose actions yield nothing for a click is left out altogether, not exported as a
    // title without effect.
    if (click.empty()) return {};
    // A link titled "Next" with one exported action becomes a dictionary with "title" set to
    // "Next" and "click" set to an array of one entry.
    return plat::Value::dict({ { kTitleKey, title_ }, { "click", plat::Value(std::move(click)) } });
}

bool KXHypertextLink::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    if (!actor_) return false;
    const KXActor::Actions actions = actor_->quorActions();
    // One exportable action is enough, and an actor without actions gives false. With one
    // exportable action out of two, this is true and hasUnsupportedHTML5FeaturesForDocumentType()
    // is true as well.
    return std::any_of(actions.begin(), actions.end(),
        [&](const plat::Ref<KXAction>& action) { return action->canBeExportedToHTML5DocumentType(documentType); });
}

bool KXHypertextLink::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    if (!actor_) return false;
    for (const plat::Ref<KXAction>& action : actor_->quorActions())
        if (!action->canBeExportedToHTML5DocumentType(documentType)
            || action->hasUnsupportedHTML5FeaturesForDocumentType(documentType))
            return true;
    return false;
}

plat::Value KXHypertextLink::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    if (!actor_) return {};
    plat::Array texts;
    auto addText = [&](const plat::Value& text) {
        // Keeps texts in the order they are first met, without repeats, and drops values that are
        // not strings. Reports of "A" and then of "A" and "B" give "A", "B".
        if (text.isString() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    };
    for (const plat::Ref<KXAction>& action : actor_->quorActions()) {
        if (!action->canBeExportedToHTML5DocumentType(documentType)) {
            // Without the "Export" table the English text.
            const std::string format = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
                "KXHTML5UnsupportedFeatureAction", "The action \u201c%@\u201d", "Export");
            // An action that cannot be exported is reported by its localized name, put in place of
            // the %@.
            addText(plat::Value(plat::format(format, { action->localizedName() })));
        } else if (action->hasUnsupportedHTML5FeaturesForDocumentType(documentType)) {
            plat::Value reported = action->HTML5UnsupportedFeaturesForDocumentType(documentType);
            // An action may report a list or a single value. Both pass through addText(), so a
            // null report adds nothing.
            if (reported.isArray())
                for (const plat::Value& text : reported.asArray()) addText(text);
            else
                addText(reported);
        }
    }
    // Nothing to report is a null value and not an empty array.
    if (texts.empty()) return {};
    return plat::Value(std::move(texts));
}

std::string KXHypertextLink::HTML5UnsupportedFunctionalityDescription()
{
    if (!actor_) return {};
    for (const plat::Ref<KXAction>& action : actor_->quorActions()) {
        std::string description;
        // A platform exception from one action only skips that action, so the ones after it can
        // still supply a description. Exceptions of other types pass through to the caller.
        try {
            description = action->HTML5UnsupportedFunctionalityDescription();
        } catch (const plat::Exception&) {
            // A kind with nothing to describe.
            continue;
        }
        // The first description that is not empty is the answer for the whole link; later actions
        // are not asked.
        if (!description.empty()) return description;
    }
    return {};
}

// MARK: Storing

std::vector<std::string> KXHypertextLink::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // These must stay the names registered with c.key in the class definition, where their getters
    // and setters are found. Container and import notes are not listed.
    return { kTitleKey, kActorKey };
}

const plat::Class* KXHypertextLink::extraClassWithFixedStoringKeys() const { return &KXHypertextLink::classObject(); }
