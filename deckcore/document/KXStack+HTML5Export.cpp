// The web export's dictionary of a stack and the stack's features that the web player does not
// have. The stack's dictionary names its document, counts and lists its cards, and gathers the
// hypertext links of the stack and of every object that has some, each object's links marked
// with the object's UID.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string exportText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export");
}

// Compares the text itself, so a feature reported by several links or events is listed once, at
// the place where it first came up.
void addFeature(plat::Array& features, const std::string& feature)
{
    if (std::find(features.begin(), features.end(), plat::Value(feature)) == features.end())
        features.push_back(plat::Value(feature));
}

// The node's own links, by title (the container keeps them in no order).
std::vector<plat::Ref<KXHypertextLink>> linksOf(KXNode* node)
{
    // A node that cannot contain links gives an empty list, so callers may pass any node.
    auto* container = plat::query<KXHypertextLinkContainerAttributes>(node);
    if (!container) return {};
    std::vector<plat::Ref<KXHypertextLink>> links = container->allLinks();
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a->title() < b->title(); });
    return links;
}

// Without an export context nobody can ask for a stop, and the export runs to its end.
bool stopping(KXHTML5ExportContext* context) { return context && context->shouldTerminateExport(); }

// One of the four settings is enough. The menu test is negated: it is the hidden menu that counts.
bool presentationLeavesTheWeb(const KXStack& stack)
{
    return stack.isPresentationCoveringDesktopMode() || stack.isPresentationPlaysWithoutTitleBar()
        || !stack.isPresentationMenuVisible() || stack.shouldPlayInFullScreen();
}

} // namespace

plat::Value KXStack::HTML5DictionaryRepresentationInContext(plat::Object* contextObject)
{
    // The entries of the base class come first and are kept. If it gives no dictionary, this one
    // starts empty.
    plat::Value base = KXUserObject::HTML5DictionaryRepresentationInContext(contextObject);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    auto* context = plat::query<KXHTML5ExportContext>(contextObject);

    auto* owner = plat::objectCast<KXDocument>(document());
    d.set("name", plat::Value(owner ? owner->displayName() : std::string()));
    const NodeArray cards = quorChildren();
    char buffer[64];
    // The count and the sizes go out as text, not as numbers. The count covers all cards,
    // including those that the loop below leaves out.
    std::snprintf(buffer, sizeof buffer, "%zu", cards.size());
    d.set("count", plat::Value(buffer));
    const plat::Size size = quorCardSize();
    // Sizes are rounded to whole numbers: a width of 1024.0 becomes "1024".
    std::snprintf(buffer, sizeof buffer, "%.0f", size.width);
    d.set("xSize", plat::Value(buffer));
    std::snprintf(buffer, sizeof buffer, "%.0f", size.height);
    d.set("ySize", plat::Value(buffer));

    plat::Array cardList;
    for (const plat::Ref<KXNode>& card : cards) {
        // A stop ends the loop, but the dictionary is still completed with the cards gathered so
        // far.
        if (stopping(context)) break;
        // A pool for each card frees its temporary objects before the next card starts, so memory
        // does not grow with the length of the stack.
        plat::AutoreleasePool pool;
        plat::Value representation = card->HTML5DictionaryRepresentationInContext(contextObject);
        // A card without a representation is left out, so the position in this list need not match
        // the position in the stack.
        if (!representation.isNull()) cardList.push_back(std::move(representation));
    }
    d.set("cards", plat::Value(std::move(cardList)));

    plat::Array links;
    plat::Array linkActionObjects;
    // Adds one link and collects the objects its actions need. An empty objectUID stands for the
    // stack's own links, whose entries get no "object" key.
    auto addLink = [&](KXHypertextLink* link, const std::string& objectUID) {
        plat::Value representation = link->HTML5DictionaryRepresentationInContext(contextObject);
        if (representation.isDictionary()) {
            plat::Dictionary entry = representation.asDictionary();
            if (!objectUID.empty()) entry.set("object", plat::Value(objectUID));
            links.push_back(plat::Value(std::move(entry)));
        }
        // Done even when the link itself gave no dictionary, since the action objects go into a
        // list of their own.
        if (KXActor* linkActor = link->actor())
            for (plat::Value& rep : linkActor->nonCardObjectRepsInContext(contextObject))
                linkActionObjects.push_back(std::move(rep));
    };
    for (const plat::Ref<KXHypertextLink>& link : linksOf(this)) {
        if (stopping(context)) break;
        addLink(link.get(), {});
    }
    for (const plat::Ref<KXNode>& card : cards) {
        for (const plat::Ref<KXNode>& object : card->quorChildren()) {
            auto* user = plat::objectCast<KXUserObject>(object.get());
            // The UID is what ties a link to its object in the export, so objects without one are
            // skipped. Only objects directly on a card are visited.
            if (!user || !user->quorUID()) continue;
            for (const plat::Ref<KXHypertextLink>& link : linksOf(object.get()))
                addLink(link.get(), user->quorUID()->stringValue());
        }
    }
    d.set("links", plat::Value(std::move(links)));
    // Unlike "links", which is present even when empty, this key is written only when there is
    // something in it.
    if (!linkActionObjects.empty()) d.set("linksActionObjects", plat::Value(std::move(linkActionObjects)));
    return plat::Value(std::move(d));
}

// Lists the features as localized texts: those of the base class, then those of the stack's own
// links, its presentation settings and its action events. Links of objects on the cards are not
// looked at here.
plat::Value KXStack::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Value base = KXUserObject::HTML5UnsupportedFeaturesForDocumentType(documentType);
    plat::Array features = base.isArray() ? base.asArray() : plat::Array {};
    for (const plat::Ref<KXHypertextLink>& link : linksOf(this)) {
        // The yes-or-no question comes first, so a link without such features is not asked for its
        // list.
        if (!link->hasUnsupportedHTML5FeaturesForDocumentType(documentType)) continue;
        plat::Value reported = link->HTML5UnsupportedFeaturesForDocumentType(documentType);
        if (reported.isArray())
            for (const plat::Value& feature : reported.asArray())
                if (feature.isString()) addFeature(features, feature.asString());
    }
    if (presentationLeavesTheWeb(*this))
        addFeature(features, exportText("KXHTML5UnsupportedFeaturePlayerViewSettings"));
    if (KXActor* actions = actor()) {
        for (const auto& action : actions->quorActions()) {
            // Each event adds at most one text, and events of other kinds add none. Two actions on
            // a click still give one entry, because addFeature drops the repeat.
            for (const auto& event : action->events()) {
                if (event->isEqual(KXActionEvent::click()))
                    addFeature(features, exportText("KXHTML5UnsupportedFeatureClickingStack"));
                else if (event->isArrive())
                    addFeature(features, exportText("KXHTML5UnsupportedFeatureArrivingStack"));
                else if (event->isLeave())
                    addFeature(features, exportText("KXHTML5UnsupportedFeatureLeavingStack"));
            }
        }
    }
    return plat::Value(std::move(features));
}

// Answers yes or no without building the list, and returns at the first reason found. The links
// and settings are tested as in the method above, so a new kind of feature has to be added in both
// places.
bool KXStack::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    if (KXUserObject::hasUnsupportedHTML5FeaturesForDocumentType(documentType)) return true;
    for (const plat::Ref<KXHypertextLink>& link : linksOf(this))
        if (link->hasUnsupportedHTML5FeaturesForDocumentType(documentType)) return true;
    if (presentationLeavesTheWeb(*this)) return true;
    KXActor* actions = actor();
    // The number of actions decides most cases: none gives false, two or more give true, and a
    // single one is examined below. A stack without an actor counts as having none.
    const size_t count = actions ? actions->quorActions().size() : 0;
    if (count == 0) return false;
    if (count > 1) return true;
    // The one action the web player may skip: clearing the change flag on leaving.
    KXAction* clearing = actions->quorActionOfTypeForEvent("KXClearChangeFlagAction", KXActionEvent::leave());
    // A single action of another type, or one tied to another event, makes the lookup come back
    // null, and the answer is true.
    return !(clearing && clearing == actions->quorActions().front().get());
}
