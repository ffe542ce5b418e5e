/*
 * Moves links from an older stored form into the links unit of a live object. A loader is made for
 * one object, through the factory installed below, and is then handed the stored value. It finds
 * the object's unit by role and adds each readable entry to it; unusable input is passed over
 * without an error.
 */
#include "deckcore/text/KXHypertextLinkLegacyLoading.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/text/KXHypertextLinksContainerNodeUnit.h"
#include "platform/runtime/Exception.h"

QUOR_DEFINE_CLASS(KXHypertextLinkLegacyLoading, "KXHypertextLinkLegacyLoading",
    [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

namespace {

plat::Ref<plat::Object> makeLoader(plat::Object* object)
{
    return KXHypertextLinkLegacyLoading::loaderWithQuorObject(object);
}

// Nodes hand older links to this layer from the time the library is loaded.
[[maybe_unused]] const bool gFactoryInstalled = [] {
    KXSetHypertextLinkLegacyLoaderFactory(&makeLoader);
    return true;
}();

} // namespace

plat::Ref<KXHypertextLinkLegacyLoading> KXHypertextLinkLegacyLoading::loaderWithQuorObject(plat::Object* object)
{
    if (!object) return nullptr;
    return plat::make<KXHypertextLinkLegacyLoading>(object);
}

KXHypertextLinkLegacyLoading::KXHypertextLinkLegacyLoading(plat::Object* object)
    : quorObject_(object)
{
}

KXHypertextLinkLegacyLoading::~KXHypertextLinkLegacyLoading() = default;

plat::Ref<plat::Object> KXHypertextLinkLegacyLoading::reloadExtraDictionaryRepresentation(const plat::Value& stored)
{
    // Every path answers the loader, so a caller cannot tell from the result whether links were
    // added.
    plat::Ref<plat::Object> self(this);
    // The object is held weakly: once it is gone, or if it is not a node, nothing is loaded.
    auto* node = plat::objectCast<KXNode>(quorObject_.get());
    auto* unit = node
        ? plat::objectCast<KXHypertextLinksContainerNodeUnit>(node->unitForRole(KXHypertextLinksContainerUnitRole))
        : nullptr;
    if (!unit || !stored.isDictionary()) return self;
    const plat::Value& entries = stored[extraKeyForCollection("links")];
    if (!entries.isArray()) return self;
    for (const plat::Value& entry : entries.asArray()) {
        if (!entry.isDictionary()) continue;
        const plat::Value& title = entry["title"];
        if (!title.isString() || title.asString().empty()) continue;
        // An entry without an actor has none to give (an empty one would be made).
        if (!entry["actor"].isDictionary()) continue;
        plat::Ref<KXActor> actor;
        // Caught per entry, so that one unreadable actor does not cost the entries after it.
        try {
            actor = objectWithExtraDictionary<KXActor>(entry["actor"]);
        } catch (const plat::Exception&) {
            // An actor that cannot be read: the entry is skipped.
        }
        if (!actor) continue;
        // The unit keeps a link it already has. Of two entries titled "Home", the first one's
        // actor stays and the second's is dropped.
        unit->addLinkWithTitleActor(title.asString(), actor.get());
    }
    return self;
}
