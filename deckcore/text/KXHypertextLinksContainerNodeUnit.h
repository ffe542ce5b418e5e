// The unit that holds a node's hypertext links (role "HypertextLinks Container Unit" of the
// text-view object and of the stack), keyed by their exact titles. Nodes answer
// KXHypertextLinkContainerAttributes for it through KXHypertextLinkContainerAttributesImplementation.
//
// The dictionary of links is made by the first add or by loading; until then `allSortedTitles`
// answers nothing. Adds, removals and renames are undoable on the unit's undo manager and are
// announced (kinds 1 and 2 of KXHypertextLinkContainerLinksAttribute, with the added and removed
// links as arrays under "KXHypertextLinkAddedLinks" and "KXHypertextLinkRemovedLinks"). A rename
// keeps the actor (and its actions) and makes a new link object.
//
// Titles are the keys, so they stay unique: a rename or a take onto a title in use is refused.
//
// The unit is every link's container and every link's actor's owner; it observes the actors of
// the links it adds or renames itself (not those it loads) and announces their action changes as
// a change of the links. Every object of a card group keeps its own unit.
//
// Stored keys: "UID" and "links-EXConformedCollection" (title -> the link's stored dictionary).
// Main thread only.
#pragma once

#include "deckcore/actions/KXActor.h"
#include "deckcore/node/KXNodeUnit.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class KXAttributeNotification;
class KXHypertextLink;
class KXHypertextLinkContainerAttributes;

class KXHypertextLinksContainerNodeUnit : public KXNodeUnit, public KXActorOwner {
    QUOR_OBJECT(KXHypertextLinksContainerNodeUnit, KXNodeUnit)
public:
    KXHypertextLinksContainerNodeUnit() = default;

    // MARK: The links
    KXHypertextLink* linkWithTitle(const std::string& title) const;
    std::vector<plat::Ref<KXHypertextLink>> allLinks() const;
    // See KXHypertextLinkContainerAttributes.h.
    std::optional<std::vector<std::string>> allSortedTitles();
    KXHypertextLink* addLinkWithTitle(const std::string& title);
    // The existing link for a title in use (`actor` unused); null for an empty title or no actor.
    KXHypertextLink* addLinkWithTitleActor(const std::string& title, KXActor* actor);
    void removeLinkWithTitle(const std::string& title);
    bool renameLinkWithTitle(const std::string& oldTitle, const std::string& newTitle);
    bool takeLinkWithTitleFromContainer(const std::string& title, KXHypertextLinkContainerAttributes* other);
    bool takeLinkWithTitleFromUnit(const std::string& title, KXHypertextLinksContainerNodeUnit* other);
    // Each removal with its own undo step and notices.
    void removeAllLinks();

    // The lookup in this unit alone (no climb); see KXHypertextLinkContainerAttributes.h.
    KXHypertextLink* hypertextLinkAtPositionInTextStartPosition(
        uint64_t position, std::u16string_view text, uint64_t* start);

    // MARK: The actors' owner
    // The host node that is a child of the current card of its document; else the first host
    // node; null without host nodes.
    KXNode* quorObjectForActor(KXUserObjectActor* actor) override;
    std::vector<plat::Ref<KXUserObjectActor>> otherActorsFromGroup(KXUserObjectActor* actor) override { return {}; }
    // A did-change notice of the links (no user info).
    void linkActorDidChange(KXAttributeNotification* notification);
    // Stops observing every link's actor.
    void removeObservers();

    // MARK: The unit interface
    bool supportsSharingBetweenGroupObjects() const override { return false; }
    // {KXHypertextLinkContainerLinksAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // KXHypertextLinkContainerAttributes, served by KXHypertextLinkContainerAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // The base's and those of every link's actor.
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;
    // "UID", "links-EXConformedCollection".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // Loading: replaces the links with those of `stored` (a dictionary of stored links; entries
    // without a title or an actor are left out) and becomes their container.
    void setStoredLinks(const plat::Value& stored);
    // The stored form of the links: title -> link.
    plat::Value storedLinks() const;

protected:
    ~KXHypertextLinksContainerNodeUnit() override;

private:
    void observeActor(KXActor* actor);
    void stopObservingActor(KXActor* actor);
    void linksDidChange() { sortedTitles_.reset(); }

    // Made on the first add or load; compared exactly.
    std::optional<std::map<std::string, plat::Ref<KXHypertextLink>>> links_;
    std::optional<std::vector<std::string>> sortedTitles_;
};
