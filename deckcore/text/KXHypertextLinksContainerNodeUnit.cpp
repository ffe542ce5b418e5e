/*
 * Keeps a table of hypertext links by title, owns their actors and finds the link at a text
 * position. Adding, removing and renaming share one order: check, announce the coming change,
 * register the undo, change the table and the actor's observation, then announce the change as
 * done. Taking a link from another container is a removal there followed by an addition here with
 * the same actor. Changes to an actor's actions are passed on as changes of the links attribute.
 * Loading replaces the whole table directly, without those steps.
 */
#include "deckcore/text/KXHypertextLinksContainerNodeUnit.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXHypertextLinkContainerAttributesImplementation.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/UTF8.h"

#include <algorithm>
#include <glib.h>

namespace {

constexpr const char* kLinksKey = "links";
constexpr float kActorObservingPriority = -0.25f;

// Adding and removing an observation both use this selector, and its text must equal the method
// name registered with the class below.
const plat::Sel& linkActorDidChangeSelector()
{
    static const plat::Sel sel("linkActorDidChange:");
    return sel;
}

// One UTF-16 unit folded for comparing without regard to case (simple folding: one unit to one
// unit; surrogates and units whose folding leaves the plane stay as they are).
char16_t foldedUnit(char16_t unit)
{
    // ASCII needs no table: 'Q' (0x51) plus 0x20 is 'q' (0x71).
    if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 0x20) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    // Going through upper case first joins lower-case letters that share a capital: final sigma
    // U+03C2 becomes U+03A3 and then U+03C3, the same as an ordinary small sigma.
    const gunichar folded = g_unichar_tolower(g_unichar_toupper(unit));
    return folded <= 0xFFFF ? char16_t(folded) : unit;
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    // Folding never changes the number of units, so texts of different length cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldedUnit(a[i]) != foldedUnit(b[i])) return false;
    return true;
}

// A key is set only for the side that applies: an addition has only added links, a removal only
// removed ones, and a rename has both.
plat::Value linksInfo(KXHypertextLink* removed, KXHypertextLink* added)
{
    plat::Dictionary info;
    if (removed) info.set(KXHypertextLinkRemovedLinksKey, plat::Value::array({ plat::Value(removed) }));
    if (added) info.set(KXHypertextLinkAddedLinksKey, plat::Value::array({ plat::Value(added) }));
    return plat::Value(std::move(info));
}

} // namespace

QUOR_DEFINE_CLASS(KXHypertextLinksContainerNodeUnit, "KXHypertextLinksContainerNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXHypertextLinksContainerNodeUnit(); });
    c.adopt(KXActorOwner::protocol());
    c.method("linkActorDidChange:", &KXHypertextLinksContainerNodeUnit::linkActorDidChange);
    c.key<KXHypertextLinksContainerNodeUnit>(
        kLinksKey, [](const KXHypertextLinksContainerNodeUnit& unit) { return unit.storedLinks(); },
        [](KXHypertextLinksContainerNodeUnit& unit, const plat::Value& value) { unit.setStoredLinks(value); });
})

KXHypertextLinksContainerNodeUnit::~KXHypertextLinksContainerNodeUnit()
{
    // Links and actors can outlive the unit when others retain them, so they must not go on
    // pointing or reporting to it. A link that has since been given another container keeps that
    // one.
    if (!links_) return;
    for (auto& [title, link] : *links_) {
        stopObservingActor(link->actor());
        if (link->container() == this) link->setContainer(nullptr);
    }
}

// MARK: The links

KXHypertextLink* KXHypertextLinksContainerNodeUnit::linkWithTitle(const std::string& title) const
{
    if (!links_) return nullptr;
    auto found = links_->find(title);
    return found == links_->end() ? nullptr : found->second.get();
}

std::vector<plat::Ref<KXHypertextLink>> KXHypertextLinksContainerNodeUnit::allLinks() const
{
    std::vector<plat::Ref<KXHypertextLink>> links;
    if (links_)
        for (const auto& [title, link] : *links_) links.push_back(link);
    return links;
}

std::optional<std::vector<std::string>> KXHypertextLinksContainerNodeUnit::allSortedTitles()
{
    if (!links_) return std::nullopt;
    // Built on demand and kept, since the position lookup asks for the titles on every call.
    if (!sortedTitles_) {
        // Ascending by UTF-16 units, as stored documents and scripts order titles.
        std::vector<std::pair<std::u16string, std::string>> keyed;
        keyed.reserve(links_->size());
        // UTF-16 order differs from byte order beyond the basic plane: U+1F600 starts with the
        // unit 0xD83D and so sorts before U+FF21, although its UTF-8 form sorts after.
        for (const auto& [title, link] : *links_) keyed.emplace_back(plat::utf16FromUTF8(title), title);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> titles;
        titles.reserve(keyed.size());
        for (auto& [units, title] : keyed) titles.push_back(std::move(title));
        sortedTitles_ = std::move(titles);
    }
    return sortedTitles_;
}

KXHypertextLink* KXHypertextLinksContainerNodeUnit::addLinkWithTitle(const std::string& title)
{
    // A title in use gives back its link with its actions untouched, and with no undo step or
    // notice.
    if (KXHypertextLink* existing = linkWithTitle(title)) return existing;
    // The temporary actor lives until this call returns, by which time the new link retains it.
    return addLinkWithTitleActor(title, plat::make<KXActor>().get());
}

KXHypertextLink* KXHypertextLinksContainerNodeUnit::addLinkWithTitleActor(const std::string& title, KXActor* actor)
{
    // Checked here as well, because undo, moves and the loading of older links come in directly.
    // The actor passed in is then not used.
    if (KXHypertextLink* existing = linkWithTitle(title)) return existing;
    // Made before anything is announced: an empty title or a missing actor ends here, with no
    // notice left half sent.
    plat::Ref<KXHypertextLink> link = KXHypertextLink::linkWithTitleActorContainer(title, actor, this);
    if (!link) return nullptr;
    // Holds the unit to the end of the method, as observers told of the change may release it.
    plat::Ref<KXHypertextLinksContainerNodeUnit> keep(this);
    const plat::Value info = linksInfo(nullptr, link.get());
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Add Hypertext Link"));
        // Undoing calls the removal, which registers an addition with the same actor in turn; that
        // is how redo gets the actions back.
        undo->registerUndo(this, [this, title] { removeLinkWithTitle(title); });
    }
    if (!links_) links_.emplace();
    (*links_)[title] = link;
    // This also makes the unit the actor's owner, which the link's factory left unset.
    link->setContainer(this);
    observeActor(actor);
    linksDidChange();
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
    return link.get();
}

void KXHypertextLinksContainerNodeUnit::removeLinkWithTitle(const std::string& title)
{
    // A strong reference, because erasing the table entry below may drop the last other one while
    // `info` and the actor are still in use.
    plat::Ref<KXHypertextLink> link(linkWithTitle(title));
    if (!link) return;
    plat::Ref<KXHypertextLinksContainerNodeUnit> keep(this);
    plat::Ref<KXActor> actor(link->actor());
    const plat::Value info = linksInfo(link.get(), nullptr);
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Remove Hypertext Link"));
        // The closure retains the actor, not the link: undo makes a new link object under the old
        // title, with the same actions.
        undo->registerUndo(this, [this, title, actor] { addLinkWithTitleActor(title, actor.get()); });
    }
    stopObservingActor(actor.get());
    // Ownership is given up only if it is still this unit's; an actor that has passed to another
    // owner keeps it.
    if (actor && actor->owner() == this) actor->setOwner(nullptr);
    links_->erase(title);
    linksDidChange();
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
}

bool KXHypertextLinksContainerNodeUnit::renameLinkWithTitle(const std::string& oldTitle, const std::string& newTitle)
{
    if (oldTitle.empty() || oldTitle == newTitle) return false;
    plat::Ref<KXHypertextLink> old(linkWithTitle(oldTitle));
    if (!old) return false;
    // Titles are the keys: storing the link under a title in use would drop the other link, its
    // actor and its actions, with nothing to bring them back.
    if (linkWithTitle(newTitle)) return false;
    plat::Ref<KXActor> actor(old->actor());
    // The title changes by making a second link around the same actor, so a pointer to the old
    // link still shows the old title. An empty new title is refused here, before any notice.
    plat::Ref<KXHypertextLink> renamed = KXHypertextLink::linkWithTitleActorContainer(newTitle, actor.get(), this);
    if (!renamed) return false;
    plat::Ref<KXHypertextLinksContainerNodeUnit> keep(this);
    const plat::Value info = linksInfo(old.get(), renamed.get());
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Rename Hypertext Link"));
        // The titles swap places: renaming "A" to "B" registers "B" to "A", and undoing that
        // registers "A" to "B" again.
        undo->registerUndo(this, [this, oldTitle, newTitle] { renameLinkWithTitle(newTitle, oldTitle); });
    }
    // The actor stays the same, so its observation is ended before `observeActor` starts it anew;
    // otherwise it would be registered twice.
    stopObservingActor(actor.get());
    links_->erase(oldTitle);
    (*links_)[newTitle] = renamed;
    renamed->setContainer(this);
    observeActor(actor.get());
    linksDidChange();
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol(), info);
    return true;
}

bool KXHypertextLinksContainerNodeUnit::takeLinkWithTitleFromUnit(
    const std::string& title, KXHypertextLinksContainerNodeUnit* other)
{
    if (!other || other == this) return false;
    KXHypertextLink* link = other->linkWithTitle(title);
    if (!link || !link->actor()) return false;
    // Adding under a title in use answers the link here and drops the moved actor: refused.
    if (linkWithTitle(title)) return false;
    // Retained across the removal, which may release the link that held the actor.
    plat::Ref<KXActor> actor(link->actor());
    if (plat::UndoManager* undo = undoManager())
        undo->setActionName(KXLocalizedUndoActionName("Toggle This Field Only"));
    // The removal clears the actor's old owner and observation, and the addition sets the new
    // ones. Each half posts its own notices and registers its own undo.
    other->removeLinkWithTitle(title);
    addLinkWithTitleActor(title, actor.get());
    return true;
}

bool KXHypertextLinksContainerNodeUnit::takeLinkWithTitleFromContainer(
    const std::string& title, KXHypertextLinkContainerAttributes* other)
{
    if (!other) return false;
    // Containers of the known class are compared by their units, so two front objects for the same
    // unit are recognised as one and the move is refused.
    if (auto* implementation = dynamic_cast<KXHypertextLinkContainerAttributesImplementation*>(other))
        return takeLinkWithTitleFromUnit(title, implementation->nodeUnit());
    // Another kind of container: through its interface.
    KXHypertextLink* link = other->linkWithTitle(title);
    // `link->container() == this` catches another kind of container that in fact serves this
    // unit's links.
    if (!link || !link->actor() || link->container() == this || linkWithTitle(title)) return false;
    plat::Ref<KXActor> actor(link->actor());
    if (plat::UndoManager* undo = undoManager())
        undo->setActionName(KXLocalizedUndoActionName("Toggle This Field Only"));
    other->removeLinkWithTitle(title);
    addLinkWithTitleActor(title, actor.get());
    return true;
}

void KXHypertextLinksContainerNodeUnit::removeAllLinks()
{
    if (!links_) return;
    // The titles are copied first because each removal erases from the table, which must not
    // happen while it is being walked. The table itself remains, empty.
    std::vector<std::string> titles;
    for (const auto& [title, link] : *links_) titles.push_back(title);
    for (const std::string& title : titles) removeLinkWithTitle(title);
}

KXHypertextLink* KXHypertextLinksContainerNodeUnit::hypertextLinkAtPositionInTextStartPosition(
    uint64_t position, std::u16string_view text, uint64_t* start)
{
    const uint64_t length = text.size();
    if (length == 0 || position >= length) {
        if (start) *start = KXHypertextLinkNotFound;
        return nullptr;
    }
    std::optional<std::vector<std::string>> titles = allSortedTitles();
    if (!titles) return nullptr;
    // The first title in ascending order that covers the position wins, not the longest. With
    // "art" and "article" over the text "article", position 1 gives "art"; position 4 lies outside
    // "art" and gives "article".
    for (const std::string& title : *titles) {
        const std::u16string units = plat::utf16FromUTF8(title);
        const uint64_t b = units.size();
        if (b == 0 || b > length) continue;
        // Every occurrence [i, i + b) that covers the position, leftmost first.
        const uint64_t first = position + 1 >= b ? position + 1 - b : 0;
        // A start may lie neither past the position nor so late that the title runs over the end.
        // With length 6, position 5 and 3 units, the last start is 3.
        const uint64_t last = std::min(length - b, position);
        for (uint64_t i = first; i <= last; ++i) {
            if (!equalIgnoringCase(text.substr(i, b), units)) continue;
            KXHypertextLink* link = linkWithTitle(title);
            if (!link) break;
            if (start) *start = i;
            return link;
        }
    }
    return nullptr;
}

// MARK: The actors' owner

KXNode* KXHypertextLinksContainerNodeUnit::quorObjectForActor(KXUserObjectActor*)
{
    // A unit can have several host nodes, and the answer is the same for every actor. With hosts
    // on cards 1 and 2 and card 2 current, the second host is chosen; with card 3 current, the
    // first host stands in. Only a direct child of the current card counts as being on it.
    const std::vector<KXNode*>& hosts = hostNodes();
    if (hosts.empty()) return nullptr;
    for (KXNode* host : hosts) {
        auto* support = plat::query<KXUserObjectSupport>(host);
        auto* document = support ? plat::query<KXStackDocument>(support->document()) : nullptr;
        KXCard* card = document ? document->currentCard() : nullptr;
        if (!card) continue;
        for (KXNode* candidate : hosts)
            if (candidate->quorParent() == card) return candidate;
    }
    return hosts.front();
}

void KXHypertextLinksContainerNodeUnit::linkActorDidChange(KXAttributeNotification*)
{
    // The table is the same and only a link's actions changed, so no added or removed links are
    // given.
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol());
}

void KXHypertextLinksContainerNodeUnit::observeActor(KXActor* actor)
{
    if (!actor) return;
    actor->addObserverSelectorOfChangesOfAttributeWithPriority(this, linkActorDidChangeSelector(),
        KXActualDidAttributeChanges, &KXActionsAttribute::protocol(), kActorObservingPriority);
}

void KXHypertextLinksContainerNodeUnit::stopObservingActor(KXActor* actor)
{
    if (actor) actor->removeAttributeObserverSelector(this, linkActorDidChangeSelector());
}

// Ends the observations only; the links, their container and the actors' owner stay as they are.
void KXHypertextLinksContainerNodeUnit::removeObservers()
{
    if (!links_) return;
    for (const auto& [title, link] : *links_) stopObservingActor(link->actor());
}

// MARK: The unit interface

plat::Ref<NSEProtocolSet> KXHypertextLinksContainerNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXHypertextLinkContainerLinksAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXHypertextLinksContainerNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXHypertextLinkContainerAttributes::protocol() });
}

bool KXHypertextLinksContainerNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXHypertextLinkContainerAttributes::protocol(), &interface);
}

const plat::Class* KXHypertextLinksContainerNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    // Only the class is answered; the instance comes from the factory registered with it, which is
    // given the node and the unit.
    return implementsQuorInterface(interface) ? &KXHypertextLinkContainerAttributesImplementation::classObject()
                                              : nullptr;
}

std::vector<plat::Ref<KXUID>> KXHypertextLinksContainerNodeUnit::mediaUIDs() const
{
    // The lists are joined as they come, so media used by two links appears twice.
    std::vector<plat::Ref<KXUID>> uids = KXNodeUnit::mediaUIDs();
    if (links_)
        for (const auto& [title, link] : *links_)
            if (KXActor* actor = link->actor()) {
                std::vector<plat::Ref<KXUID>> more = actor->mediaUIDs();
                uids.insert(uids.end(), more.begin(), more.end());
            }
    return uids;
}

std::vector<std::string> KXHypertextLinksContainerNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back(extraKeyForCollection(kLinksKey));
    return keys;
}

plat::Value KXHypertextLinksContainerNodeUnit::storedLinks() const
{
    // No table and an empty table are stored differently: null here, an empty dictionary below.
    // `setStoredLinks` restores the same difference.
    if (!links_) return {};
    plat::Dictionary links;
    for (const auto& [title, link] : *links_) links.set(title, plat::Value(link));
    return plat::Value(std::move(links));
}

void KXHypertextLinksContainerNodeUnit::setStoredLinks(const plat::Value& stored)
{
    // What was held goes: loading replaces the links.
    if (links_)
        for (auto& [title, link] : *links_) {
            // Done before the table is dropped, since afterwards the old links could no longer be
            // reached to detach them.
            stopObservingActor(link->actor());
            if (link->container() == this) link->setContainer(nullptr);
        }
    // Comes before the check of the stored value, so anything but a dictionary leaves the unit
    // without a table.
    links_.reset();
    linksDidChange();
    if (!stored.isDictionary()) return;
    links_.emplace();
    for (const auto& [title, value] : stored.asDictionary()) {
        plat::Ref<KXHypertextLink> link(value.isObject() ? value.asObject<KXHypertextLink>() : nullptr);
        // A link is never without a title or an actor; the key is its title.
        if (!link || title.empty() || !link->actor()) continue;
        // The key wins over the link's own title: a link titled "Old" stored under "New" becomes
        // "New", so lookup and link agree.
        if (link->title() != title) link->setTitle(title);
        (*links_)[title] = link;
        link->setContainer(this);
    }
}
