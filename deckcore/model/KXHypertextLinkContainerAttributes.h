// What a holder of hypertext links answers: the text-view object (its own links) and the stack
// (links every text view of the stack can use). Both keep their links in a
// KXHypertextLinksContainerNodeUnit under the role "HypertextLinks Container Unit" and answer these
// interfaces through KXHypertextLinkContainerAttributesImplementation.
//
// A link is not marked in the text: every occurrence of its title, compared without regard to
// case, is the link. A click on a text view asks the object's interface for the link at the
// clicked character:
//
//   uint64_t start = 0;
//   auto* links = plat::query<KXHypertextLinkContainerAttributes>(textView);
//   KXHypertextLink* link = links->hypertextLinkAtPositionInTextStartPosition(index, characters, &start);
//
// which tries the object's own links, then those of every ancestor that has links (the stack).
//
// Changes are announced through the host nodes as kinds 1 and 2 of
// KXHypertextLinkContainerLinksAttribute, with the links added and removed in the user info.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KXHypertextLink;

// The role of the links unit in the text-view object and in the stack.
inline constexpr const char* KXHypertextLinksContainerUnitRole = "HypertextLinks Container Unit";
// User-info keys of the change notices: an array of the links the change adds, and of those it
// removes.
inline constexpr const char* KXHypertextLinkAddedLinksKey = "KXHypertextLinkAddedLinks";
inline constexpr const char* KXHypertextLinkRemovedLinksKey = "KXHypertextLinkRemovedLinks";
// The start a lookup reports when the position is not in the text (the largest signed 32-bit
// value, as stored documents and scripts know it).
inline constexpr uint64_t KXHypertextLinkNotFound = 2147483647;

// The links of a container; every change notice names this attribute.
class KXHypertextLinkContainerLinksAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Every link, in no particular order.
    virtual std::vector<plat::Ref<KXHypertextLink>> allLinks() = 0;
};

class KXHypertextLinkContainerAttributes : public virtual KXAttributes,
                                           public virtual KXHypertextLinkContainerLinksAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The titles in ascending order of their UTF-16 units (case-sensitive); nothing while the
    // container has never held a link, an empty list once it has.
    virtual std::optional<std::vector<std::string>> allSortedTitles() = 0;
    // The link stored under exactly this title, or null.
    virtual KXHypertextLink* linkWithTitle(const std::string& title) = 0;
    // A new link with an empty actor (undoable, "Add Hypertext Link"); the existing link when the
    // title is in use (no undo step); null for an empty title.
    virtual KXHypertextLink* addLinkWithTitle(const std::string& title) = 0;
    // Undoable ("Remove Hypertext Link"); nothing for a title not in use.
    virtual void removeLinkWithTitle(const std::string& title) = 0;
    // Gives the link under `oldTitle` (its actor and actions) the title `newTitle`, undoable
    // ("Rename Hypertext Link"). Refused, changing nothing, when either title is empty, the titles
    // are equal, no link has the old title or another link has the new one. True when renamed.
    virtual bool renameLinkWithTitle(const std::string& oldTitle, const std::string& newTitle) = 0;
    // Moves the link with this title, with its actor, from `other` into this container (one step
    // per container, under "Toggle This Field Only"). Refused, changing nothing, when `other` has
    // no such link, is this container, or this container has the title already. True when moved.
    virtual bool takeLinkWithTitleFromContainer(const std::string& title, KXHypertextLinkContainerAttributes* other)
        = 0;
    // The link whose title occurs in `text` (UTF-16 units) over the character at `position`,
    // compared without regard to case, first in this container and then in those of the ancestors;
    // `start` (may be null) receives where the occurrence starts. The first title in sorted order
    // wins. A position at or past the end: null, `start` set to KXHypertextLinkNotFound; no match:
    // null, `start` unchanged.
    virtual KXHypertextLink* hypertextLinkAtPositionInTextStartPosition(
        uint64_t position, std::u16string_view text, uint64_t* start)
        = 0;
};
