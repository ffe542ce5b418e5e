// Hypertext links: the lookup of a link in a text, the climb from an object's links to the
// stack's, the container's undoable adds, removals, renames and moves (a title in use is never
// taken over), the stored forms (the unit's and the older node-data form), and the go-to-URL
// action that links made from typed addresses run.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXHypertextLinksContainerNodeUnit.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/UTF8.h"
#include "platform/ui/URLOpener.h"

#include <gtest/gtest.h>

using plat::Ref;

namespace {

// A card object that keeps links of its own, as the text-view object does.
class LinkedObject : public KXConcreteCardObject {
    QUOR_OBJECT(LinkedObject, KXConcreteCardObject)
public:
    // Names the unit class for each role. The third entry is what gives this object a links
    // container, where a plain card has none.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXHypertextLinksContainerUnitRole, "KXHypertextLinksContainerNodeUnit" } };
    }
};

} // namespace

// Registers the class under a runtime name of its own with a factory, so that a stored object can
// be made again from its dictionary. The older-form case reads a `LinkedObject` back that way.
QUOR_DEFINE_CLASS(LinkedObject, "HypertextLinksTestLinkedObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new LinkedObject(); }); })

namespace {

// Null when the node offers no links of its own; the climb case depends on that answer for the
// card.
KXHypertextLinkContainerAttributes* linksOf(plat::Object* node)
{
    return plat::query<KXHypertextLinkContainerAttributes>(node);
}

// The concrete unit rather than the interface, since an actor's owner is compared with the unit
// itself. Null if the role is empty or filled by another class.
KXHypertextLinksContainerNodeUnit* unitOf(KXNode* node)
{
    return plat::objectCast<KXHypertextLinksContainerNodeUnit>(node->unitForRole(KXHypertextLinksContainerUnitRole));
}

// A stack in a document with an undo manager (grouped by hand), one card and one object with
// links of its own; every announcement of the object's links is recorded.
class HypertextLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With event grouping off, `step` alone decides where a group begins and ends. The group
        // count then follows the steps that changed something, and one undo takes back exactly one
        // of them.
        undo()->setGroupsByEvent(false);
        stack->setSupport(document.get());
        stack->addChild(card.get());
        card->addChild(object.get());
        // Registered for `object` alone, so changes to the stack's links never reach `notices`.
        // Both the will and the did announcements are wanted, which is why one change normally
        // records two entries.
        observer = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                const plat::Value info = n->userInfo();
                Notice notice { n->attributeChange(), {}, {} };
                // A missing key, or user info that is no dictionary, gives an empty list. A change
                // to a link's actions is therefore recorded as a notice with neither added nor
                // removed titles.
                auto titles = [&](const char* key) {
                    std::vector<std::string> found;
                    const plat::Value* links = info.isDictionary() ? info.asDictionary().find(key) : nullptr;
                    if (links && links->isArray())
                        for (const plat::Value& link : links->asArray())
                            found.push_back(link.asObject<KXHypertextLink>()->title());
                    return found;
                };
                notice.added = titles(KXHypertextLinkAddedLinksKey);
                notice.removed = titles(KXHypertextLinkRemovedLinksKey);
                notices.push_back(notice);
            },
            KXAttributeWillChange | KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol(),
            object.get(), 1);
    }
    // The callback writes into `notices` through `this`, so it is cut off before the fixture's
    // members start to go.
    void TearDown() override { observer->invalidate(); }

    plat::UndoManager* undo() { return document->undoManager(); }
    KXHypertextLinkContainerAttributes* links() { return linksOf(object.get()); }
    // A step whose change registers nothing leaves the group count as it was; the refusal checks
    // rely on this to show that no undo step was made.
    template <class F> void step(F change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    // One undoable step each.
    KXHypertextLink* add(KXHypertextLinkContainerAttributes* container, const std::string& title)
    {
        // The answer is a plain pointer to a link the container holds. A case that must compare a
        // link or its actor after a removal or rename keeps a `Ref` of its own.
        KXHypertextLink* link = nullptr;
        step([&] { link = container->addLinkWithTitle(title); });
        return link;
    }
    // The action gets no URL. That is enough for counting actions, and the HTML5 case needs it to
    // have nothing to export.
    void addClickAction(KXHypertextLink* link)
    {
        step(
            [&] { link->actor()->addQuorActionForEvent(plat::make<KXGoToURLAction>().get(), KXActionEvent::click()); });
    }

    struct Notice {
        uint32_t change;
        std::vector<std::string> added, removed;
        // Compares the kind of change and both title lists in order, so whole sequences of
        // announcements can be checked with one comparison.
        bool operator==(const Notice&) const = default;
    };

    // Declared first and so destroyed last: objects autoreleased while the document and the model
    // are torn down still have a pool to go to.
    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    Ref<LinkedObject> object = KXNode::node<LinkedObject>();
    Ref<KXAttributeCallbackObserver> observer;
    std::vector<Notice> notices;
    // Emptied first: what the test left in it (interface implementations holding the object) goes
    // while the object's card and stack are still there.
    plat::AutoreleasePool testPool;
};

} // namespace

TEST_F(HypertextLinks, TheFirstSortedTitleCoveringThePositionWinsWithoutRegardToCase)
{
    // "cat" and "Cat" are both accepted, so titles are told apart by case when they are stored,
    // though the lookup below ignores case.
    for (const char* title : { "cat", "category", "Cat", "zebra crossing" }) ASSERT_TRUE(add(links(), title));
    // Shows whether the lookup wrote the start at all. A position inside the text that no title
    // covers leaves 99 there, while a position at or past the end writes
    // `KXHypertextLinkNotFound`.
    constexpr uint64_t kUntouched = 99;
    struct Case {
        const char* text;
        uint64_t position;
        const char* found; // null: none
        uint64_t start;
    } cases[] = {
        // "Cat" sorts before "cat" and "category" (upper case first) and matches them all.
        { "category", 1, "Cat", 0 },
        { "category", 5, "category", 0 },
        { "the CAT sat", 5, "Cat", 4 },
        { "concatenate", 4, "Cat", 3 },
        { "concatenate", 2, nullptr, kUntouched },
        { "ca", 1, nullptr, kUntouched }, // every title is longer than the text
        { "category", 8, nullptr, KXHypertextLinkNotFound }, // at the length
        { "category", uint64_t(-1), nullptr, KXHypertextLinkNotFound },
        { "", 0, nullptr, KXHypertextLinkNotFound },
        // Non-ASCII letters fold too; positions count UTF-16 units.
        { "\xF0\x9F\x98\x80 ZEBRA CROSSING", 4, "zebra crossing", 3 },
    };
    // In "category", "Cat" covers units 0 to 2, so position 1 finds it, but position 5 is past its
    // end and falls to "category", which covers 0 to 7. In the last case the emoji takes two units
    // and the space one, so "ZEBRA" starts at 3 and position 4 is inside it.
    for (const Case& c : cases) {
        const std::u16string text = plat::utf16FromUTF8(c.text);
        uint64_t start = kUntouched;
        KXHypertextLink* link = links()->hypertextLinkAtPositionInTextStartPosition(c.position, text, &start);
        EXPECT_EQ(link ? link->title() : "(none)", c.found ? c.found : "(none)") << c.text << " @" << c.position;
        EXPECT_EQ(start, c.start) << c.text << " @" << c.position;
        // The start is optional: passing null must give the same link.
        EXPECT_EQ(links()->hypertextLinkAtPositionInTextStartPosition(c.position, text, nullptr), link);
    }

    // The literal is split because "c" is a hexadecimal digit: written in one piece, the escape
    // would run on into "cole" and no longer mean the single byte 0xA9. The upper-case text below
    // is split for the same reason.
    const std::string ecole = std::string("\xC3\xA9") + "cole";
    ASSERT_TRUE(add(links(), ecole));
    uint64_t start = 0;
    KXHypertextLink* accented = links()->hypertextLinkAtPositionInTextStartPosition(2,
        plat::utf16FromUTF8("\xC3\x89"
                            "COLE"),
        &start);
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->title(),
        "\xC3\xA9"
        "cole");
}

TEST_F(HypertextLinks, AnObjectWithoutTheLinkFindsTheStacksOverTheCard)
{
    KXHypertextLink* home = add(linksOf(stack.get()), "Home");
    ASSERT_TRUE(home);
    // The card has no links of its own: the climb passes it.
    EXPECT_FALSE(linksOf(card.get()));
    const std::u16string text = u"go Home now";
    uint64_t start = 0;
    // In "go Home now" the "H" is unit 3, so position 4 falls on the "o" of "Home" and the start
    // is 3.
    EXPECT_EQ(links()->hypertextLinkAtPositionInTextStartPosition(4, text, &start), home);
    EXPECT_EQ(start, 3u);
    // The object's own link comes first.
    KXHypertextLink* own = add(links(), "home");
    // The nearer container wins even though its title is "home" and the stack's "Home" matches the
    // text exactly. The climb begins only when the object's own links give nothing.
    EXPECT_EQ(links()->hypertextLinkAtPositionInTextStartPosition(4, text, &start), own);
    // Nothing anywhere: no link.
    EXPECT_FALSE(links()->hypertextLinkAtPositionInTextStartPosition(0, text, &start));

    // The link's actor acts for the object that holds it.
    EXPECT_EQ(own->actor()->owner(), unitOf(object.get()));
    EXPECT_EQ(own->actingObject(), object.get());
    EXPECT_EQ(home->actingObject(), stack.get());
    EXPECT_EQ(own->stack(), stack.get());
    EXPECT_EQ(own->queryQuorInterface(KXActor::protocol()), own->actor());
}

TEST_F(HypertextLinks, ALinksActionsRunningForTheLinkReachTheDocumentStackAndCardOfItsObject)
{
    // A click on a link runs its actions for the link (the object the player names in its
    // reports); the actions reach their document, stack and card through the object acting for
    // the link: a go-to-card action must find the card it goes to.
    Ref<KXCard> second = KXUserObject::defaultObject<KXCard>();
    // The destination is named by UID and looked up in the stack, so the second card has to be a
    // child of it before the action can reach it.
    step([&] { stack->addChild(second.get()); });
    document->setStack(stack.get());
    // The stack's own link has no card above it, so the card its action reports is the document's
    // current one. `second` is never made current, so confusing the destination with the current
    // card would show.
    document->setCurrentCard(card.get());
    KXHypertextLink* own = add(links(), "there");
    KXHypertextLink* home = add(linksOf(stack.get()), "Home");
    for (KXHypertextLink* link : { own, home }) {
        ASSERT_TRUE(link);
        auto go = plat::make<KXOtherCardAction>();
        step([&] {
            go->setDestinationCardUID(second->UID());
            link->actor()->addQuorActionForEvent(go.get(), KXActionEvent::click());
        });
        // The link itself is passed as the calling object, which is what each queued action must
        // later answer from `quorObject`, rather than the object or stack that holds the link.
        Ref<KXActionQueue> queue = link->actor()->actionQueueForEventCallingObject(KXActionEvent::click(), link);
        ASSERT_TRUE(queue) << link->title();
        // Counts the actions visited, so an empty queue or empty groups cannot let the checks
        // inside the loops pass unseen.
        size_t seen = 0;
        for (const auto& group : queue->actionGroups())
            for (const auto& action : group->subActions()) {
                ++seen;
                EXPECT_EQ(action->quorObject(), link) << link->title();
                EXPECT_EQ(action->document(), document.get()) << link->title();
                EXPECT_EQ(action->stack(), stack.get()) << link->title();
                EXPECT_EQ(action->card(), card.get()) << link->title();
                auto* change = plat::objectCast<KXChangeCardAction>(action.get());
                ASSERT_TRUE(change) << link->title();
                // This needs the whole chain: from the link to its acting object, from there to
                // the stack, and in the stack the card with the stored UID.
                EXPECT_TRUE(change->canGoToQuorDestinationCard()) << link->title();
            }
        EXPECT_EQ(seen, 1u) << link->title();
    }
}

TEST_F(HypertextLinks, AddingATitleInUseAnswersTheLinkThereAndRegistersNothing)
{
    KXHypertextLink* first = nullptr;
    step([&] { first = links()->addLinkWithTitle("Home"); });
    ASSERT_TRUE(first);
    EXPECT_EQ(undo()->undoGroupCount(), 1u);
    EXPECT_EQ(undo()->undoActionName(), "Add Hypertext Link");
    // A did-change follows its will-change, and both already name the title being added, so an
    // observer can prepare for a particular link.
    EXPECT_EQ(notices,
        (std::vector<Notice> { { KXAttributeWillChange, { "Home" }, {} }, { KXAttributeDidChange, { "Home" }, {} } }));

    notices.clear();
    // The caller gets the existing link back rather than null, so asking for a title twice is
    // harmless to its actor and actions.
    step([&] { EXPECT_EQ(links()->addLinkWithTitle("Home"), first); });
    EXPECT_EQ(undo()->undoGroupCount(), 1u);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(links()->allLinks().size(), 1u);

    // Empty titles make nothing.
    step([&] { EXPECT_FALSE(links()->addLinkWithTitle("")); });
    EXPECT_EQ(undo()->undoGroupCount(), 1u);
    EXPECT_EQ(links()->allLinks().size(), 1u);
}

TEST_F(HypertextLinks, RemovingAndUndoingBringsBackTheSameActor)
{
    KXHypertextLink* link = add(links(), "Home");
    // Held here because the removal drops the link. It keeps the actor alive in between, so that
    // comparing pointers after the undo really proves it is the same one.
    Ref<KXActor> actor(link->actor());
    addClickAction(link);
    notices.clear();

    step([&] { links()->removeLinkWithTitle("Home"); });
    EXPECT_FALSE(links()->linkWithTitle("Home"));
    EXPECT_EQ(undo()->undoActionName(), "Remove Hypertext Link");
    EXPECT_EQ(notices,
        (std::vector<Notice> { { KXAttributeWillChange, {}, { "Home" } }, { KXAttributeDidChange, {}, { "Home" } } }));
    // Taking the link out also clears the actor's owner; the undo below has to set it to the unit
    // again.
    EXPECT_EQ(actor->owner(), nullptr);

    undo()->undo();
    // Looked up afresh, since only the actor's identity is promised across a removal and its undo,
    // and `link` may no longer be valid.
    KXHypertextLink* back = links()->linkWithTitle("Home");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->actor(), actor.get());
    EXPECT_EQ(actor->quorActions().size(), 1u);
    EXPECT_EQ(actor->owner(), unitOf(object.get()));

    // Titles that are not there change nothing.
    const size_t groups = undo()->undoGroupCount();
    step([&] { links()->removeLinkWithTitle("Away"); });
    step([&] { links()->removeLinkWithTitle(""); });
    EXPECT_EQ(undo()->undoGroupCount(), groups);
}

TEST_F(HypertextLinks, RenamingKeepsTheActorAndUndoesButNeverTakesATitleInUse)
{
    KXHypertextLink* a = add(links(), "A");
    Ref<KXActor> actorA(a->actor());
    addClickAction(a);
    // Kept with its actor so that the refused rename onto "B" can be shown to have replaced
    // neither the link nor its actor.
    Ref<KXHypertextLink> b(add(links(), "B"));
    Ref<KXActor> actorB(b->actor());
    notices.clear();

    step([&] { EXPECT_TRUE(links()->renameLinkWithTitle("A", "C")); });
    EXPECT_FALSE(links()->linkWithTitle("A"));
    ASSERT_TRUE(links()->linkWithTitle("C"));
    // The action added under "A" must go along with the rename, so the link now found under "C"
    // has to carry the very same actor.
    EXPECT_EQ(links()->linkWithTitle("C")->actor(), actorA.get());
    EXPECT_EQ(undo()->undoActionName(), "Rename Hypertext Link");
    // A rename is announced as one change that both adds "C" and removes "A", not as a removal
    // followed by an addition. Observers therefore never see a state in which the link is missing.
    EXPECT_EQ(notices,
        (std::vector<Notice> {
            { KXAttributeWillChange, { "C" }, { "A" } }, { KXAttributeDidChange, { "C" }, { "A" } } }));
    undo()->undo();
    ASSERT_TRUE(links()->linkWithTitle("A"));
    EXPECT_EQ(links()->linkWithTitle("A")->actor(), actorA.get());
    EXPECT_EQ(actorA->quorActions().size(), 1u);
    EXPECT_FALSE(links()->linkWithTitle("C"));

    // Onto a title in use, from a missing title, to an empty or the same title: refused.
    const size_t groups = undo()->undoGroupCount();
    notices.clear();
    struct Case {
        const char* from;
        const char* to;
    } refused[] = { { "A", "B" }, { "Z", "D" }, { "A", "" }, { "", "D" }, { "A", "A" } };
    // The five pairs cover a target in use, a missing source, an empty target, an empty source,
    // and a rename to the same title. Each must answer false before anything is registered or
    // announced.
    for (const Case& c : refused)
        step([&] { EXPECT_FALSE(links()->renameLinkWithTitle(c.from, c.to)) << c.from << " -> " << c.to; });
    EXPECT_EQ(undo()->undoGroupCount(), groups);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(links()->linkWithTitle("B"), b.get());
    EXPECT_EQ(b->actor(), actorB.get());
    EXPECT_EQ(links()->linkWithTitle("A")->actor(), actorA.get());
    EXPECT_EQ(links()->allLinks().size(), 2u);
}

TEST_F(HypertextLinks, TakingALinkMovesItsActorButNeverOntoATitleInUse)
{
    auto* stackLinks = linksOf(stack.get());
    KXHypertextLink* home = add(stackLinks, "Home");
    Ref<KXActor> actor(home->actor());
    addClickAction(home);

    // The move changes two containers within one step, so the single undo below must both take the
    // link out of the object and put it back in the stack.
    step([&] { EXPECT_TRUE(links()->takeLinkWithTitleFromContainer("Home", stackLinks)); });
    EXPECT_FALSE(stackLinks->linkWithTitle("Home"));
    ASSERT_TRUE(links()->linkWithTitle("Home"));
    EXPECT_EQ(links()->linkWithTitle("Home")->actor(), actor.get());
    EXPECT_EQ(actor->owner(), unitOf(object.get()));
    undo()->undo();
    ASSERT_TRUE(stackLinks->linkWithTitle("Home"));
    EXPECT_EQ(stackLinks->linkWithTitle("Home")->actor(), actor.get());
    EXPECT_FALSE(links()->linkWithTitle("Home"));

    // This container has the title: nothing moves, nothing is dropped, no undo step.
    Ref<KXActor> own(add(links(), "Home")->actor());
    const size_t groups = undo()->undoGroupCount();
    step([&] { EXPECT_FALSE(links()->takeLinkWithTitleFromContainer("Home", stackLinks)); });
    step([&] { EXPECT_FALSE(links()->takeLinkWithTitleFromContainer("Away", stackLinks)); });
    // A container cannot take a link from itself: the title is in use there by that very link.
    step([&] { EXPECT_FALSE(links()->takeLinkWithTitleFromContainer("Home", links())); });
    EXPECT_EQ(undo()->undoGroupCount(), groups);
    EXPECT_EQ(stackLinks->linkWithTitle("Home")->actor(), actor.get());
    EXPECT_EQ(actor->quorActions().size(), 1u);
    EXPECT_EQ(links()->linkWithTitle("Home")->actor(), own.get());
}

TEST_F(HypertextLinks, SortedTitlesAreNoneUntilTheFirstLinkThenFollowUTF16Order)
{
    // No list at all and an empty list are different answers. The first means no link was ever
    // added; after an add and a removal the list exists but is empty.
    EXPECT_FALSE(links()->allSortedTitles());
    add(links(), "one");
    step([&] { links()->removeLinkWithTitle("one"); });
    ASSERT_TRUE(links()->allSortedTitles());
    EXPECT_TRUE(links()->allSortedTitles()->empty());
    // A character past the surrogates (U+FF21) sorts before one written with a pair (U+1F600).
    for (const char* title : { "b", "\xF0\x9F\x98\x80", "B", "a", "\xEF\xBC\xA1" }) add(links(), title);
    // The order compares UTF-16 units: U+1F600 is stored as D83D DE00, and D83D is below FF21, so
    // the emoji comes before U+FF21. Comparing the UTF-8 bytes would turn the two round, since F0
    // is above EF. Upper case precedes lower case because the order, unlike the lookup, does not
    // fold case.
    EXPECT_EQ(
        *links()->allSortedTitles(), (std::vector<std::string> { "B", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1" }));
}

TEST_F(HypertextLinks, ActionChangesOfALinkAreChangesOfTheLinks)
{
    KXHypertextLink* link = add(links(), "Home");
    notices.clear();
    addClickAction(link);
    // Searched for among the notices, since adding the action may announce more than one change.
    // Both title lists are empty because no link came or went.
    EXPECT_NE(std::find(notices.begin(), notices.end(), Notice { KXAttributeDidChange, {}, {} }), notices.end());

    // A link's HTML5 form needs click actions that export: a go-to-URL action exports everywhere
    // but to electronic books, and an action without its URL exports nothing.
    EXPECT_TRUE(link->HTML5DictionaryRepresentationInContext(nullptr).isNull());
    EXPECT_TRUE(add(links(), "Empty")->HTML5DictionaryRepresentationInContext(nullptr).isNull());
    // These answers depend on the kind of action and the document type, not on whether there is a
    // URL. The same link that gave no dictionary above can still be exported here.
    EXPECT_TRUE(link->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
    EXPECT_FALSE(link->hasUnsupportedHTML5FeaturesForDocumentType("KXHTML5DocumentType"));
    EXPECT_FALSE(link->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_TRUE(link->hasUnsupportedHTML5FeaturesForDocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_TRUE(link->HTML5UnsupportedFeaturesForDocumentType("KXiBooksAuthorDocumentType").isArray());
    // Without actions there is nothing that could be unsupported, whatever the document type, so
    // the answer is null rather than an empty array.
    EXPECT_TRUE(links()->linkWithTitle("Empty")->HTML5UnsupportedFeaturesForDocumentType("x").isNull());
}

TEST_F(HypertextLinks, TheUnitStoresItsLinksAndReadsThemBack)
{
    KXHypertextLink* home = add(links(), "Home");
    addClickAction(home);
    add(links(), "Away");

    const plat::Value stored = extraDictionaryRepresentation(unitOf(object.get()));
    ASSERT_TRUE(stored["links-EXConformedCollection"].isDictionary());
    EXPECT_EQ(stored["links-EXConformedCollection"].asDictionary().size(), 2u);
    // Links are stored in a dictionary keyed by title, and each entry repeats its title inside.
    EXPECT_EQ(stored["links-EXConformedCollection"]["Home"]["title"], plat::Value("Home"));

    Ref<KXHypertextLinksContainerNodeUnit> read = objectWithExtraDictionary<KXHypertextLinksContainerNodeUnit>(stored);
    ASSERT_TRUE(read);
    KXHypertextLink* readHome = read->linkWithTitle("Home");
    ASSERT_TRUE(readHome);
    // The unit is read on its own, without a node, so the links and their actors must be tied to
    // the new unit during reading. Nothing later would do it.
    EXPECT_EQ(readHome->container(), read.get());
    EXPECT_EQ(readHome->actor()->owner(), read.get());
    EXPECT_EQ(readHome->actor()->quorActions().size(), 1u);
    EXPECT_TRUE(read->linkWithTitle("Away"));
    // Storing what was read must give an equal dictionary, so that saving a stack again does not
    // alter its links.
    EXPECT_EQ(extraDictionaryRepresentation(read.get()), stored);

    // A copy of a link: same title, its own actor, no container.
    Ref<KXHypertextLink> copy = home->copy();
    EXPECT_EQ(copy->title(), "Home");
    // The copy has a separate actor that carries copies of the actions, so changing one link's
    // actions later leaves the other's alone.
    EXPECT_NE(copy->actor(), home->actor());
    EXPECT_EQ(copy->actor()->quorActions().size(), 1u);
    EXPECT_EQ(copy->container(), nullptr);

    // Stored links of wrong kinds: none kept, nothing raised.
    const plat::Value actor = extraDictionaryRepresentation(plat::make<KXActor>().get());
    // Tries a string, an array of numbers, and a dictionary whose entries are text, lack an actor,
    // have an empty title, or have a number for a title.
    for (const plat::Value& links : { plat::Value("links"), plat::Value::array({ 1, 2 }),
             plat::Value::dict({ { "Bad", "text" },
                 { "NoActor", plat::Value::dict({ { "EXClassName", "KXHypertextLink" }, { "title", "NoActor" } }) },
                 { "",
                     plat::Value::dict({ { "EXClassName", "KXHypertextLink" }, { "title", "" }, { "actor", actor } }) },
                 { "Good",
                     plat::Value::dict(
                         { { "EXClassName", "KXHypertextLink" }, { "title", 7 }, { "actor", actor } }) } }) }) {
        plat::Value bad = stored;
        bad.mutableDictionary().set("links-EXConformedCollection", links);
        Ref<KXHypertextLinksContainerNodeUnit> unit;
        EXPECT_NO_THROW(unit = objectWithExtraDictionary<KXHypertextLinksContainerNodeUnit>(bad));
        if (!unit) continue;
        // Reading may give no unit, or a unit with no links; either passes. If a link is kept, it
        // must be the one under the key "Good". As its stored title is the number 7, that name can
        // only have come from the key.
        for (const auto& link : unit->allLinks()) EXPECT_EQ(link->title(), "Good");
    }
}

TEST_F(HypertextLinks, LinksInTheOlderNodeDataFormMoveIntoTheUnitInOrder)
{
    const plat::Value actor = extraDictionaryRepresentation(plat::make<KXActor>().get());
    plat::Value stored = object->extraDictionaryRepresentationWithCodingContext(nullptr);
    plat::Value data = stored["localNodeData"];
    ASSERT_TRUE(data.isDictionary());
    // A null argument leaves its key out altogether, which is how an entry without a title or
    // without an actor is made. An empty title is still written, so both cases are covered.
    auto entry = [&](plat::Value title, plat::Value actorValue) {
        plat::Value e { plat::Dictionary() };
        if (!title.isNull()) e.mutableDictionary().set("title", title);
        if (!actorValue.isNull()) e.mutableDictionary().set("actor", actorValue);
        return e;
    };
    // The older form is an array, not a dictionary keyed by title. Of its seven entries only
    // "zulu" and "alpha" have both a usable title and an actor; the others must be skipped without
    // stopping those after them.
    data.mutableDictionary().set("hypertextLinkContainer",
        plat::Value::dict({ { "EXClassName", "KXOlderHypertextLinkContainer" },
            { "links-EXConformedCollection",
                plat::Value::array({ entry("zulu", actor), entry({}, actor), entry("", actor), entry("nothing", {}),
                    entry("text", "an actor"), "not an entry", entry("alpha", actor) }) } }));
    stored.mutableDictionary().set("localNodeData", data);

    std::vector<std::string> added;
    // Watches with a null object, meaning any sender, because the object whose links are announced
    // does not exist until the reading below.
    Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            const plat::Value info = n->userInfo();
            if (info[KXHypertextLinkAddedLinksKey].isArray())
                for (const plat::Value& link : info[KXHypertextLinkAddedLinksKey].asArray())
                    added.push_back(link.asObject<KXHypertextLink>()->title());
        },
        KXAttributeDidChange, &KXHypertextLinkContainerLinksAttribute::protocol(), nullptr, 1);
    Ref<LinkedObject> read = objectWithExtraDictionary<LinkedObject>(stored);
    watch->invalidate();
    ASSERT_TRUE(read);
    // The links are added in the order of the stored array, "zulu" before "alpha". The next check
    // sees the sorted order, so the two together show that reading does not sort first.
    EXPECT_EQ(added, (std::vector<std::string> { "zulu", "alpha" }));
    EXPECT_EQ(linksOf(read.get())->allSortedTitles(), (std::vector<std::string> { "alpha", "zulu" }));
    EXPECT_EQ(linksOf(read.get())->linkWithTitle("zulu")->actor()->owner(), unitOf(read.get()));

    // Saved again, the links are in the unit and the node data holds no older form.
    const plat::Value saved = read->extraDictionaryRepresentationWithCodingContext(nullptr);
    // The older key has to go once its links are in the unit, or the next reading would meet the
    // same links in both places.
    EXPECT_FALSE(saved["localNodeData"].asDictionary().contains("hypertextLinkContainer"));
    Ref<LinkedObject> again = objectWithExtraDictionary<LinkedObject>(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(linksOf(again.get())->allSortedTitles(), (std::vector<std::string> { "alpha", "zulu" }));

    // An object without links takes none and loads the rest.
    plat::Value cardStored = card->extraDictionaryRepresentationWithCodingContext(nullptr);
    plat::Value cardData = cardStored["localNodeData"];
    // Puts the same older container into a card, which has no links unit to receive it. Reading
    // must pass over it rather than fail the whole card.
    cardData.mutableDictionary().set("hypertextLinkContainer", data["hypertextLinkContainer"]);
    cardStored.mutableDictionary().set("localNodeData", cardData);
    EXPECT_TRUE(objectWithExtraDictionary<KXCard>(cardStored));
}

TEST(HypertextLinksStack, EveryStackHasLinksAStackStoredWithoutThemGetsAnEmptyUnit)
{
    plat::AutoreleasePool pool;
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    auto* links = linksOf(stack.get());
    ASSERT_TRUE(links);
    EXPECT_FALSE(links->allSortedTitles());
    // This stack is in no document, so the link is added without an undo manager to register with.
    links->addLinkWithTitle("Home");

    plat::Value stored = stack->extraDictionaryRepresentationWithCodingContext(nullptr);
    Ref<KXStack> read = objectWithExtraDictionary<KXStack>(stored);
    ASSERT_TRUE(read && linksOf(read.get()));
    EXPECT_TRUE(linksOf(read.get())->linkWithTitle("Home"));
    // The links unit is not shared between the objects of a card group.
    EXPECT_FALSE(unitOf(read.get())->supportsSharingBetweenGroupObjects());

    // Stored before stacks had links: an empty unit.
    stored.mutableDictionary().remove(KXNodeUnitsKey);
    // Both keys are removed, so the dictionary speaks of no units at all, as one written before
    // they existed. The stack must then make its links unit from its defaults.
    stored.mutableDictionary().remove(KXNodeUnitUIDsKey);
    Ref<KXStack> older = objectWithExtraDictionary<KXStack>(stored);
    ASSERT_TRUE(older && linksOf(older.get()));
    // The unit is there but has no title list, which tells a newly made one from a unit whose
    // links were removed.
    EXPECT_FALSE(linksOf(older.get())->allSortedTitles());
}

namespace {

struct OpenedURLs {
    OpenedURLs()
    {
        // Replaces the process's URL opener, so no browser or mail program starts. Answering true
        // reports every address as opened. The callback captures `this`, so the destructor takes
        // it out again.
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~OpenedURLs() { plat::setURLOpenerForTesting({}); }
    std::vector<std::string> opened;
};

} // namespace

TEST(GoToURLAction, OpensWebAndMailAddressesThroughItsCurrentActionAndStoresIt)
{
    plat::AutoreleasePool pool;
    OpenedURLs urls;
    // An address that is refused shows the cannot-open alert.
    KXScriptedAlertPresenter alerts;
    // The scripted presenter records alerts instead of showing them. The one it replaces is kept
    // so it can be put back.
    KXAlertPresenter* previousPresenter = KXAlert::setPresenter(&alerts);
    struct Case {
        const char* url;
        bool opens;
    } cases[] = { { "http://www.example.org", true }, { "mailto:someone@example.org", true },
        { "file:///etc/passwd", false }, { "ftp.example.org", false } };
    for (const Case& c : cases) {
        auto action = plat::make<KXGoToURLAction>();
        // An action is valid once its page has a URL, whatever the scheme. The file address is
        // therefore valid too, and is refused only when the action runs.
        EXPECT_FALSE(action->isValid());
        KXOpenWebPageAction* page = action->openWebPageAction();
        ASSERT_TRUE(page);
        EXPECT_EQ(action->currentAction(), page);
        EXPECT_EQ(page->owner(), action.get());
        page->setURL(KXURL::URLWithString(c.url).get());
        EXPECT_TRUE(action->isValid());

        // Stored and read back, then run: one finish, the address opened when it may be.
        Ref<KXAction> read = objectWithExtraDictionary<KXAction>(extraDictionaryRepresentation(action.get()));
        auto* goTo = plat::objectCast<KXGoToURLAction>(read.get());
        ASSERT_TRUE(goTo) << c.url;
        ASSERT_TRUE(goTo->openWebPageAction() && goTo->openWebPageAction()->URL());
        EXPECT_EQ(goTo->openWebPageAction()->URL()->absoluteString(), c.url);
        int finishes = 0;
        // Registered for the action that was read back, under the address of `finishes`. It is
        // removed before that local goes, and because removal directly follows the start, the
        // finish has to arrive during `startInContext`.
        plat::NotificationCenter::defaultCenter().addObserver(
            &finishes, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, goTo);
        urls.opened.clear();
        goTo->startInContext(nullptr);
        plat::NotificationCenter::defaultCenter().removeObserver(&finishes);
        // One finish is expected for refused addresses as well: a queue waiting for this action
        // would otherwise never go on.
        EXPECT_EQ(finishes, 1) << c.url;
        EXPECT_EQ(urls.opened, c.opens ? std::vector<std::string> { c.url } : std::vector<std::string> {}) << c.url;
    }
    // One alert for each refused address: the file URL and the one without a scheme. The two that
    // opened showed none.
    EXPECT_EQ(alerts.shown().size(), 2u);
    KXAlert::setPresenter(previousPresenter);
}
