/*
 * Answers a node's questions about its hypertext links by passing them to the links unit behind
 * the node. The factory registered with the class makes an instance for a node and a unit, and the
 * constructor ties it to the node under the container interface. Each operation looks the unit up
 * anew and does nothing, or gives an empty answer, when there is none. The position lookup goes
 * further: when the node's own links give no match, it climbs the ancestors.
 */
#include "deckcore/text/KXHypertextLinkContainerAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXHypertextLinksContainerNodeUnit.h"

QUOR_DEFINE_PROTOCOL(
    KXHypertextLinkContainerLinksAttribute, "KXHypertextLinkContainerLinksAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHypertextLinkContainerAttributes, "KXHypertextLinkContainerAttributes",
    &KXAttributes::protocol(), &KXHypertextLinkContainerLinksAttribute::protocol())

QUOR_DEFINE_CLASS(KXHypertextLinkContainerAttributesImplementation, "KXHypertextLinkContainerAttributesImplementation",
    [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXHypertextLinkContainerAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXHypertextLinkContainerAttributesImplementation::quorImplementationWithNodeUnit);
    })

plat::Ref<plat::Object> KXHypertextLinkContainerAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The check looks behind `unit`, but the object itself is passed on, so that `nodeUnit` can
    // resolve it again on later calls.
    if (!node || !KXNodeUnitBehind<KXHypertextLinksContainerNodeUnit>(unit)) return {};
    return plat::make<KXHypertextLinkContainerAttributesImplementation>(unit, node);
}

KXHypertextLinkContainerAttributesImplementation::KXHypertextLinkContainerAttributesImplementation(
    plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    // `node` must not be null here; the factory has checked it.
    node->associateImplementationWithInterface(this, KXHypertextLinkContainerAttributes::protocol());
}

KXHypertextLinkContainerAttributesImplementation::~KXHypertextLinkContainerAttributesImplementation() = default;

KXHypertextLinksContainerNodeUnit* KXHypertextLinkContainerAttributesImplementation::nodeUnit() const
{
    // Resolved on every call and not cached. The result can be null, which is why each caller
    // tests it.
    return KXNodeUnitBehind<KXHypertextLinksContainerNodeUnit>(unit_.get());
}

plat::Object* KXHypertextLinkContainerAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXHypertextLinkContainerAttributesImplementation::attributeObservingController()
{
    return node_.get();
}

std::vector<plat::Ref<KXHypertextLink>> KXHypertextLinkContainerAttributesImplementation::allLinks()
{
    auto* unit = nodeUnit();
    return unit ? unit->allLinks() : std::vector<plat::Ref<KXHypertextLink>>();
}

std::optional<std::vector<std::string>> KXHypertextLinkContainerAttributesImplementation::allSortedTitles()
{
    auto* unit = nodeUnit();
    // No value means no unit or a unit without a table of links; a table whose last link was
    // removed gives an empty list instead.
    return unit ? unit->allSortedTitles() : std::nullopt;
}

KXHypertextLink* KXHypertextLinkContainerAttributesImplementation::linkWithTitle(const std::string& title)
{
    auto* unit = nodeUnit();
    return unit ? unit->linkWithTitle(title) : nullptr;
}

KXHypertextLink* KXHypertextLinkContainerAttributesImplementation::addLinkWithTitle(const std::string& title)
{
    auto* unit = nodeUnit();
    return unit ? unit->addLinkWithTitle(title) : nullptr;
}

void KXHypertextLinkContainerAttributesImplementation::removeLinkWithTitle(const std::string& title)
{
    if (auto* unit = nodeUnit()) unit->removeLinkWithTitle(title);
}

bool KXHypertextLinkContainerAttributesImplementation::renameLinkWithTitle(
    const std::string& oldTitle, const std::string& newTitle)
{
    auto* unit = nodeUnit();
    // False covers both a missing unit and a rename the unit refuses, such as one to a title in
    // use.
    return unit && unit->renameLinkWithTitle(oldTitle, newTitle);
}

bool KXHypertextLinkContainerAttributesImplementation::takeLinkWithTitleFromContainer(
    const std::string& title, KXHypertextLinkContainerAttributes* other)
{
    auto* unit = nodeUnit();
    return unit && unit->takeLinkWithTitleFromContainer(title, other);
}

KXHypertextLink* KXHypertextLinkContainerAttributesImplementation::hypertextLinkAtPositionInTextStartPosition(
    uint64_t position, std::u16string_view text, uint64_t* start)
{
    auto* unit = nodeUnit();
    if (!unit) return nullptr;
    // The node's own links win over those of its ancestors, even where both have a title covering
    // the position.
    if (KXHypertextLink* link = unit->hypertextLinkAtPositionInTextStartPosition(position, text, start)) return link;
    // A position past the text cannot match in an ancestor either, so the climb is spared. For
    // text of length 5, position 5 is already outside.
    if (position >= text.size()) return nullptr;
    // The climb passes over the node's parent (a card, which holds no links) and asks the first
    // ancestor above it that has links, which climbs on in turn.
    KXNode* ancestor = node_->quorParent();
    while (ancestor) {
        auto* child = plat::query<KXNodeChild>(ancestor);
        ancestor = child ? child->quorParent() : nullptr;
        if (!ancestor) break;
        // The ancestor's answer is final, null included: when served by this class, it has already
        // searched its own ancestors.
        if (auto* links = plat::query<KXHypertextLinkContainerAttributes>(ancestor))
            return links->hypertextLinkAtPositionInTextStartPosition(position, text, start);
    }
    return nullptr;
}
