// The hypertext links' part of the exchange XML: "hypertextLinks" with one "textLink" per link
// (its title and its actor), in the order of the titles so the same links always give the same
// text; reading adds the links whose titles the container does not hold yet. Installed in the
// model's exchange hooks when the library loads.
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/text/KXHypertextLink.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

namespace {

std::optional<KXXMLElement> linksElement(KXUserObject* object, plat::Object* context)
{
    auto* container = plat::query<KXHypertextLinkContainerAttributes>(object);
    if (!container) return std::nullopt;
    std::vector<plat::Ref<KXHypertextLink>> links = container->allLinks();
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a->title() < b->title(); });
    KXXMLElement element { "hypertextLinks", {}, {} };
    auto* exportContext = plat::query<KXExportContext>(context);
    for (const plat::Ref<KXHypertextLink>& link : links) {
        if (exportContext && exportContext->shouldTerminateExport()) break;
        KXXMLElement textLink { "textLink", { { "title", link->title() } }, {} };
        if (auto actor = object->XMLActorElementForActor(link.get(), context);
            actor && (!actor->attributes.empty() || !actor->children.empty()))
            textLink.children.push_back(std::move(*actor));
        element.children.push_back(std::move(textLink));
    }
    return element;
}

void importLinks(KXUserObject* object, const KXXMLElement& element, plat::Object* context)
{
    auto* container = plat::query<KXHypertextLinkContainerAttributes>(object);
    if (!container) return;
    for (const KXXMLElement& textLink : element.children) {
        plat::AutoreleasePool pool;
        if (textLink.name != "textLink") continue;
        const std::string* title = textLink.attribute("title");
        if (!title || title->empty() || container->linkWithTitle(*title)) continue;
        KXHypertextLink* link = container->addLinkWithTitle(*title);
        if (!link) continue;
        auto read = KXSharedUserObjectExchangeHooks().importActor;
        if (const KXXMLElement* actor = textLink.firstChild("actor"); actor && read && link->actor())
            read(*actor, link, context);
    }
}

[[maybe_unused]] const bool installed = [] {
    KXSharedUserObjectExchangeHooks().hypertextLinksElement = linksElement;
    KXSharedUserObjectExchangeHooks().importHypertextLinks = importLinks;
    return true;
}();

} // namespace
