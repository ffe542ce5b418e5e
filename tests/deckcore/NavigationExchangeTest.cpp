// The navigation and stack-link actions outside the player: their exchange XML (element names,
// the "transition" child, the stack link and destination card), their web export (effect and
// duration, links to other stacks, a card of this stack by index), and the action's own
// transition (delegate, announcements, the editors' interface).
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace documenttest;
namespace fs = std::filesystem;

namespace {

// A web export driver that holds the names it is given for linked stacks.
class ExportDriver : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(ExportDriver, plat::Object)
public:
    // Returns a reference, so the string has to outlive the call. The function-local static sees
    // to that.
    const std::string& documentType() const override
    {
        static const std::string type = "HTML5";
        return type;
    }
    KXDocument* document() const override { return exported; }
    // Looks the link up by its exact URL text. An unknown URL gives an empty string, which is how
    // the tests below express that the export has no name for a stack.
    std::string nameForLinkedStackURL(const std::string& url) override
    {
        const plat::Value* name = names.find(url);
        return name ? name->asString() : std::string();
    }
    bool shouldAddLinkedStacks() const override { return addsLinkedStacks; }
    // The name is built from the count after the push, so the first stack becomes "linked1". There
    // is no check for duplicates: adding the same URL again would lengthen the list and rename the
    // stack to "linked2", and the link test relies on this to notice a second call.
    void addLinkedStackURL(const std::string& url) override
    {
        added.push_back(url);
        names.set(url, "linked" + std::to_string(added.size()));
    }
    // Only records the flag, so that a test can check that an unreadable link leaves the export
    // running.
    void setShouldTerminateExport(bool flag) override { terminated = flag; }

    // A plain pointer that owns nothing. The fixture declares its document before the driver, so
    // the driver is destroyed first and the pointer does not outlive its target.
    KXDocument* exported = nullptr;
    plat::Dictionary names;
    // Off by default. A test that wants the export to take in linked stacks must switch it on
    // before asking the action for its dictionary.
    bool addsLinkedStacks = false;
    std::vector<std::string> added;
    bool terminated = false;
};

} // namespace

// Inheriting the C++ interface and adopting the protocol are two separate steps, and the driver
// takes both. The definition stands outside the anonymous namespace, between its two halves.
QUOR_DEFINE_CLASS(
    ExportDriver, "NavigationExchangeTestDriver", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

namespace {

// SetUp gives each test a fresh three-card document and a driver that reports it as the exported
// one. Tests of the web export first put their action on a card with giveToFirstCard and then ask
// it for its dictionary; tests of the exchange XML use loose actions and a null context.
class NavigationExchange : public DocumentTestBase {
protected:
    // A saved document of three cards whose first card holds `action` for the click.
    void giveToFirstCard(KXAction* action)
    {
        // The list passed to the actor holds just this action, with the click as its one event.
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        plat::query<KXActor>(card(0))->setActions({ plat::Ref<KXAction>(action) });
    }
    // Counts from 0, so card(2) is the last of the fixture's three cards.
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(index)); }
    std::string stackFile(const std::string& name)
    {
        // The file holds only the word "stack", which will do where a link merely needs an
        // existing target. A test that has the linked stack read must save a real document
        // instead. The temporary stream closes at the end of its statement, so the file is
        // complete before its path is returned.
        const fs::path path = folder.path / name;
        std::ofstream(path) << "stack";
        return path.string();
    }

    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = makeDocument();
        // makeDocument already brings one card, so two more make three.
        for (int i = 0; i < 2; ++i) document->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
        // Only the path is set; nothing is written there.
        document->setFilePath((folder.path / "Exported.stack").string());
        driver->exported = document.get();
    }

    plat::Ref<KXDocumentStoring> document;
    plat::Ref<ExportDriver> driver = plat::make<ExportDriver>();
};

} // namespace

// Runs one table over the action kinds. Each action is written twice without any change in
// between, so a difference between the two elements can only come from the writing itself.
TEST_F(NavigationExchange, EachKindHasItsElementAndATransitionChildWithAFreshUIDPerExport)
{
    struct Case {
        plat::Ref<KXChangeCardAction> action;
        const char* element;
    };
    const std::vector<Case> cases = {
        { plat::make<KXNextCardAction>(), "actNextCard" },
        { plat::make<KXPreviousCardAction>(), "actPreviousCard" },
        { plat::make<KXBackAction>(), "actBack" },
        { plat::make<KXGoToLastMarkedCardAction>(), "actLastMarkedCard" },
        { plat::make<KXGoToHomeStackAction>(), "actGoToHomeStack" },
        { plat::make<KXOpenStackAction>(), "actAnotherStack" },
        { plat::make<KXOtherCardAction>(), "actOtherCard" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_TRUE(c.action->canBeStoredAsXMLElement());
        plat::Ref<KXTransition> slide = KXTransition::transitionWithName("Slide Remove Left");
        ASSERT_TRUE(slide);
        slide->setDuration(1.25);
        c.action->setTransition(slide.get());
        const KXXMLElement first = c.action->XMLElementRepresentationInContext(nullptr);
        const KXXMLElement second = c.action->XMLElementRepresentationInContext(nullptr);
        EXPECT_EQ(first.name, c.element);
        const KXXMLElement* transition = first.firstChild("transition");
        // The fatal check comes first because the following lines dereference the pointer.
        ASSERT_TRUE(transition);
        EXPECT_EQ(*transition->attribute("name"), "Slide Remove Left");
        // The duration is written with one decimal. 1.25 is exact in binary and lies half way
        // between 1.2 and 1.3; the expected text is the one with the even digit, 1.2.
        EXPECT_EQ(*transition->attribute("duration"), "1.2");
        ASSERT_TRUE(second.firstChild("transition"));
        // Both elements come from the same transition object, so the uid cannot be a stored
        // property of it: each export makes a new one.
        EXPECT_NE(*transition->attribute("uid"), *second.firstChild("transition")->attribute("uid"));
    }
    // The forward action is the exception: it has no element name in the table because it refuses
    // to be stored.
    EXPECT_FALSE(plat::make<KXForwardAction>()->canBeStoredAsXMLElement());
}

// Feeds hand-built elements to a fresh action per case, so no transition or duration can carry
// over from the case before.
TEST_F(NavigationExchange, ImportingReadsTheTransitionAndWithoutOneGivesAPlainOneOfNoDuration)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes; // empty: no "transition" child
        std::string name;
        double duration;
    };
    // Name and duration fall back separately. An unknown effect becomes the plain transition but
    // keeps its duration of 1.0, while a missing, "nan" or negative duration becomes 0 and leaves
    // the effect "Slide Remove Up" in place.
    const std::vector<Case> cases = {
        { {}, KXNoTransitionName, 0 },
        { { { "name", "Slide Remove Up" }, { "duration", "2.5" } }, "Slide Remove Up", 2.5 },
        { { { "name", "No such effect" }, { "duration", "1.0" } }, KXNoTransitionName, 1.0 },
        { { { "name", "Slide Remove Up" } }, "Slide Remove Up", 0 },
        { { { "name", "Slide Remove Up" }, { "duration", "nan" } }, "Slide Remove Up", 0 },
        { { { "name", "Slide Remove Up" }, { "duration", "-3" } }, "Slide Remove Up", 0 },
    };
    for (const Case& c : cases) {
        KXXMLElement element;
        element.name = "actNextCard";
        if (!c.attributes.empty()) element.children.push_back({ "transition", c.attributes, {} });
        auto action = plat::make<KXNextCardAction>();
        action->importFromXMLElementRepresentationInContext(element, nullptr);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(action->transition()->name(), c.name);
        // Exact comparison works here because 0, 1.0 and 2.5 have exact binary forms. A NaN let
        // through by the import would fail too, since it equals nothing.
        EXPECT_EQ(action->transition()->duration(), c.duration);
        // The element says nothing about events, yet the imported action must end up with exactly
        // one.
        EXPECT_EQ(action->events().size(), 1u);
    }
}

// Round trips: each action is written, then read into a new one, so that a value found there must
// have passed through the XML.
TEST_F(NavigationExchange, StackLinksWriteAndReadTheirStackAndCard)
{
    const std::string other = stackFile("Other.stack");
    auto open = plat::make<KXOpenStackAction>();
    open->setURL(KXURL::fileURLWithPath(other).get());
    KXXMLElement written = open->XMLElementRepresentationInContext(nullptr);
    ASSERT_TRUE(written.firstChild("stackURL"));
    // The element's text is the file URL, not the bare path; reading turns it back into the path
    // checked below.
    EXPECT_EQ(written.firstChild("stackURL")->text, KXFileURLWithPath(other));
    auto read = plat::make<KXOpenStackAction>();
    read->importFromXMLElementRepresentationInContext(written, nullptr);
    ASSERT_TRUE(read->storedURL());
    EXPECT_EQ(read->storedURL()->path(), other);

    // Only file links are read back.
    KXXMLElement remote;
    // The braces fill name, attributes, children and text in that order, so the link is the
    // element's text.
    remote.children.push_back({ "stackURL", {}, {}, "http://127.0.0.1/Remote.stack" });
    auto notRead = plat::make<KXOpenStackAction>();
    notRead->importFromXMLElementRepresentationInContext(remote, nullptr);
    EXPECT_FALSE(notRead->storedURL());

    auto card = plat::make<KXOtherCardAction>();
    // A fresh identifier that belongs to no card of the document. It must still be written and
    // read back, so the exchange does not depend on finding the card.
    plat::Ref<KXUID> destination = KXUID::UID();
    card->setDestinationCardUID(destination.get());
    card->setURL(KXURL::fileURLWithPath(other).get());
    written = card->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(*written.attribute("destinationCardId"), destination->stringValue());
    ASSERT_TRUE(written.firstChild("stackURL"));
    auto readCard = plat::make<KXOtherCardAction>();
    readCard->importFromXMLElementRepresentationInContext(written, nullptr);
    EXPECT_TRUE(KXSameUID(readCard->destinationCardUID(), destination.get()));
    ASSERT_TRUE(readCard->storedURL());
    EXPECT_EQ(readCard->storedURL()->path(), other);

    // A card of this stack writes no stack.
    auto here = plat::make<KXOtherCardAction>();
    here->setDestinationCardUID(destination.get());
    EXPECT_FALSE(here->XMLElementRepresentationInContext(nullptr).firstChild("stackURL"));
}

// The action sits on a card of the exported document, and the table covers one effect the web
// player has and one it lacks.
TEST_F(NavigationExchange, TheWebExportNamesTheEffectAndTheDuration)
{
    struct Case {
        const char* transition;
        const char* effect;
    };
    // Names the web player lacks play as "Fade"; the others keep their name with "_" for blanks.
    for (const Case c : { Case { "Slide Remove Left", "Slide_Remove_Left" }, Case { "Twirl", "Fade" } }) {
        auto next = plat::make<KXNextCardAction>();
        giveToFirstCard(next.get());
        plat::Ref<KXTransition> transition = KXTransition::transitionWithName(c.transition);
        ASSERT_TRUE(transition);
        // One decimal again, this time without a tie: 0.875 is nearer to 0.9 than to 0.8.
        transition->setDuration(0.875);
        next->setTransition(transition.get());
        EXPECT_TRUE(next->canBeExportedToHTML5DocumentType("HTML5"));
        plat::Value exported = next->HTML5DictionaryRepresentationInContext(driver.get());
        ASSERT_TRUE(exported.isDictionary()) << c.transition;
        EXPECT_EQ(exported["type"].asString(), "KXNextCardAction");
        EXPECT_EQ(exported["effect"].asString(), c.effect);
        EXPECT_EQ(exported["duration"].asString(), "0.9");
    }
}

// The destination is stored as an identifier but exported as a position, so the action has to find
// the card in its own stack at export time.
TEST_F(NavigationExchange, AnotherCardOfThisStackIsExportedByItsIndex)
{
    auto other = plat::make<KXOtherCardAction>();
    giveToFirstCard(other.get());
    other->setDestinationCardUID(card(2)->quorUID());
    plat::Value exported = other->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_TRUE(exported.isDictionary());
    // The index counts from 0 and is exported as text: the third card gives "2".
    EXPECT_EQ(exported["goto"].asString(), "2");
    // Unlike the next-card action, this one is not exported under its own class name.
    EXPECT_EQ(exported["type"].asString(), "KXGoToSpecificCardAction");
    EXPECT_FALSE(exported.asDictionary().find("destinationStack"));

    // A card that is gone makes the action invalid: nothing is exported.
    other->setDestinationCardUID(KXUID::UID().get());
    EXPECT_TRUE(other->HTML5DictionaryRepresentationInContext(driver.get()).isNull());
}

TEST_F(NavigationExchange, LinksToOtherStacksUseTheExportsNameAddingTheStackWhenItTakesLinkedStacks)
{
    // The file really exists, so the first empty result below is due to the missing name and not
    // to a broken link.
    const std::string url = KXFileURLWithPath(stackFile("Other.stack"));
    auto open = plat::make<KXOpenStackAction>();
    giveToFirstCard(open.get());
    open->setURL(KXURL::URLWithString(url).get());

    // Neither named nor to be added: left out.
    EXPECT_TRUE(open->HTML5DictionaryRepresentationInContext(driver.get()).isNull());
    // Added by the export, then named.
    driver->addsLinkedStacks = true;
    plat::Value exported = open->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_TRUE(exported.isDictionary());
    // The driver is handed the same URL text that it was asked to name. Both calls must use one
    // spelling, because the names are keyed by that text.
    EXPECT_EQ(driver->added, std::vector<std::string> { url });
    // "linked1" is the driver's name for its first added stack; the action appends "/stack.json".
    EXPECT_EQ(exported["goto"].asString(), "linked1/stack.json");
    // Already named: not added again.
    exported = open->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(exported["goto"].asString(), "linked1/stack.json");
    EXPECT_EQ(driver->added.size(), 1u);

    // A missing stack makes the link invalid.
    open->setURL(KXURL::fileURLWithPath((folder.path / "Gone.stack").string()).get());
    EXPECT_TRUE(open->HTML5DictionaryRepresentationInContext(driver.get()).isNull());
}

// Follows one action through a change of transition and checks both ends of the link: the delegate
// pointers and the notifications sent.
TEST_F(NavigationExchange, TheActionOwnsItsTransitionAndAnnouncesAChange)
{
    auto next = plat::make<KXNextCardAction>();
    giveToFirstCard(next.get());
    KXTransition* first = next->transition();
    // The cast yields the address of the delegate part of the action, which can differ from the
    // address of the action object itself.
    EXPECT_EQ(first->delegate(), static_cast<KXTransitionDelegate*>(next.get()));
    EXPECT_EQ(first->undoManager(), next->undoManager());
    // An editor of the action's transition edits the transition object itself.
    EXPECT_EQ(plat::query<KXTransitionAttributes>(next.get()), static_cast<KXTransitionAttributes*>(first));

    // Declared before the observer whose callback writes to it by reference, so it is destroyed
    // after that observer.
    std::vector<uint32_t> heard;
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { heard.push_back(n->attributeChange()); }, KXAllAttributeChanges,
        &KXTransitionAttribute::protocol(), next.get(), 0.0f);
    plat::Ref<KXTransition> fade = KXTransition::transitionWithName("Fade");
    next->setTransition(fade.get());
    // One change gives exactly one pair, the "will" before the "did".
    EXPECT_EQ(heard, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(fade->delegate(), static_cast<KXTransitionDelegate*>(next.get()));
    // The same transition again changes nothing.
    next->setTransition(fade.get());
    EXPECT_EQ(heard.size(), 2u);
}

// Here the linked stack has to be opened to turn the card's identifier into an index, so the test
// saves a real document rather than the one-word file of stackFile.
TEST_F(NavigationExchange, ACardOfAnotherStackIsFoundInThatStackReadForTheExport)
{
    // A saved stack of three cards; the action leads to its third card.
    auto linked = makeDocument();
    for (int i = 0; i < 2; ++i) linked->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto* third = plat::objectCast<KXCard>(linked->stack()->quorChildAtIndex(2));
    // Goes through the text form, so the action gets an identifier made from the string rather
    // than the card's own object. The match must then be by value.
    plat::Ref<KXUID> destination = KXUID::UIDWithString(third->quorUID()->stringValue());
    const fs::path path = folder.path / "Linked.stack";
    plat::Error error;
    ASSERT_TRUE(linked->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();

    auto other = plat::make<KXOtherCardAction>();
    giveToFirstCard(other.get());
    other->setDestinationCardUID(destination.get());
    other->setURL(KXURL::fileURLWithPath(path.string()).get());
    plat::Ref<KXStack> read = other->destinationStackForContext(driver.get());
    ASSERT_TRUE(read);
    // The stack read from the file is a different object from the fixture's, although both have
    // three cards.
    EXPECT_NE(read.get(), document->stack());
    EXPECT_EQ(read->quorCount(), 3u);

    // Named in advance, because this driver does not take linked stacks and a link without a name
    // would be left out.
    driver->names.set(KXFileURLWithPath(path.string()), "Linked");
    plat::Value exported = other->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_TRUE(exported.isDictionary());
    // The stack and the card travel under separate keys here, whereas the open-stack action puts
    // the stack's name in "goto".
    EXPECT_EQ(exported["destinationStack"].asString(), "Linked/stack.json");
    EXPECT_EQ(exported["goto"].asString(), "2");
    EXPECT_EQ(exported["type"].asString(), "KXGoToSpecificCardAction");
    EXPECT_FALSE(driver->terminated);

    // A linked file that is no stack: nothing to export, and the export goes on.
    std::ofstream(folder.path / "Broken.stack") << "no stack";
    other->setURL(KXURL::fileURLWithPath((folder.path / "Broken.stack").string()).get());
    EXPECT_FALSE(other->destinationStackForContext(driver.get()));
    EXPECT_TRUE(other->HTML5DictionaryRepresentationInContext(driver.get()).isNull());
    EXPECT_FALSE(driver->terminated);
}

// The home stack belongs to a shared controller, so the test changes it for its own use and puts
// the earlier one back at the end.
TEST_F(NavigationExchange, TheHomeStackIsExportedUnderTheExportsNameForIt)
{
    KXHomeStackController* home = KXHomeStackController::sharedHomeStackController();
    plat::Ref<KXURL> before = home->homeStackURL();
    const std::string path = stackFile("Home.stack");
    // False is passed here and again on restoring, so that the temporary path does not go into the
    // defaults.
    home->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath(path).get(), false);
    auto action = plat::make<KXGoToHomeStackAction>();
    giveToFirstCard(action.get());

    EXPECT_TRUE(action->HTML5DictionaryRepresentationInContext(driver.get()).isNull())
        << "no name for it, and the export takes no linked stacks";
    driver->addsLinkedStacks = true;
    plat::Value exported = action->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_TRUE(exported.isDictionary());
    // Once linked stacks are allowed, a missing name no longer suppresses the action: it is
    // exported with an empty "goto". The open-stack action would have asked the driver to add the
    // stack instead.
    EXPECT_EQ(exported["goto"].asString(), "");
    EXPECT_TRUE(driver->added.empty()) << "the home stack is not added by its action";
    driver->names.set(KXFileURLWithPath(path), "Home");
    exported = action->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_TRUE(exported.isDictionary());
    EXPECT_EQ(exported["goto"].asString(), "Home/stack.json");
    EXPECT_EQ(exported["type"].asString(), "KXGoToHomeStackAction");

    // The checks above are non-fatal, so a failed one still lets the test reach this line and
    // restore the shared controller.
    home->setHomeStackURLStoreInDefaults(before.get(), false);
}
