// Cards: titles made unique, the paste counter, which actions a card takes, emptiness and the
// placeholder background, stored keys of the wrong kind, and picture objects whose picture is
// missing (kept and reported, never dropped).
#include "NodeStorageTestSupport.h"
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/ui/Pasteboard.h"

namespace {

// A navigation action: a departure, like going to another card.
class ModelTestGoAction : public KXTakeawayAction {
    // Adds nothing of its own, so the answers a card gives for this kind come from its base,
    // KXTakeawayAction.
    QUOR_OBJECT(ModelTestGoAction, KXTakeawayAction)
};

// A picture object as the image kinds will be: it knows whether its picture was found.
class ModelTestPicture : public KXShadowedObject, public KXImageObjectAttributes {
    // The macro names one base, KXShadowedObject. The picture interface is declared to the runtime
    // separately, by the adopt call in the class definition further down.
    QUOR_OBJECT(ModelTestPicture, KXShadowedObject)
public:
    // Answers from a plain flag, so a test can make a picture count as missing without any image
    // file.
    bool hasQuorImage() override { return pictureFound; }
    // The base's keys are kept and one is added; returning the new key alone would drop what the
    // base stores. The string has to match the key registered with the class below, since that
    // registration holds its getter and setter.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXShadowedObject::keysForExtraStoringWithCodingContext(context);
        keys.push_back("pictureFound");
        return keys;
    }
    // Starts as true, so a missing picture stays missing over a save only if the stored false is
    // really read back.
    bool pictureFound = true;
};

class ModelCard : public ::testing::Test {
protected:
    // With grouping by event off, a test opens and closes its own undo groups, and each group that
    // registers a change is one step.
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // The title is set only when one is given. The card has no support yet at this point, so the
    // title is in place before the document's undo manager can be involved.
    plat::Ref<KXCard> card(const std::string& title = {})
    {
        auto made = KXUserObject::defaultObject<KXCard>();
        if (!title.empty()) made->setTitle(title);
        return made;
    }

    // Declared before the document, so it is destroyed after it: objects autoreleased while the
    // document goes away still find a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
};

} // namespace

// No factory and no keys: the class is only looked up, and no test makes an instance.
QUOR_DEFINE_CLASS(ModelTestGoAction, "ModelTestGoAction")
QUOR_DEFINE_CLASS(ModelTestPicture, "ModelTestPicture", [](plat::Class& c) {
    c.adopt(KXImageObjectAttributes::protocol());
    // The getter and setter behind the extra stored key, which let the flag travel through a saved
    // package.
    c.key<ModelTestPicture>(
        "pictureFound", [](const ModelTestPicture& p) { return p.pictureFound; },
        [](ModelTestPicture& p, bool found) { p.pictureFound = found; });
})

TEST_F(ModelCard, PasteCountsFollowThePasteboardContents)
{
    // The general pasteboard is shared state outside the fixture, so it is cleared first to give
    // the count a known start.
    auto pasteboard = plat::Pasteboard::generalPasteboard();
    pasteboard->clearContents();
    auto target = card();
    // The call returns the count from before it adds one, so three pastes of the same contents
    // give 0, 1 and 2.
    EXPECT_EQ(target->incrementPasteCount(), 0);
    EXPECT_EQ(target->incrementPasteCount(), 1);
    EXPECT_EQ(target->incrementPasteCount(), 2);
    // Nobody tells the card about this change. It has to notice the new contents itself at the
    // next call and start again at 0.
    pasteboard->clearContents();
    EXPECT_EQ(target->incrementPasteCount(), 0);
    EXPECT_EQ(target->incrementPasteCount(), 1);
    // The second way back to 0: an explicit reset while the pasteboard contents stay the same.
    target->resetPasteCount();
    EXPECT_EQ(target->incrementPasteCount(), 0);
}

TEST_F(ModelCard, RefreshingATitleMakesItUniqueAmongTheStacksCardsAsOneStep)
{
    auto first = card("Card");
    auto second = card("Card");
    auto alone = card("Other");
    auto parent = KXNode::nodeWithChildren<KXUserObject>({ first, second, alone });
    // The support is given to the parent alone; the undo checks below depend on the cards reaching
    // the document through it.
    parent->setSupport(document.get());

    undo()->beginUndoGrouping();
    // "Card" is taken by the first card, so the refreshed one becomes "Card 2" while the other
    // keeps its title.
    second->quorRefreshTitle();
    undo()->endUndoGrouping();
    EXPECT_EQ(second->quorTitle(), "Card 2");
    EXPECT_EQ(first->quorTitle(), "Card");
    EXPECT_EQ(undo()->undoActionName(), "Change Title");
    // Undo puts back the old title as it was, although that makes it a duplicate again; it is not
    // made unique a second time.
    undo()->undo();
    EXPECT_EQ(second->quorTitle(), "Card");

    // A title that is already unique stays, and registers nothing.
    ASSERT_FALSE(undo()->canUndo());
    // The only step was undone just above, so the undo stack is empty and a registration made by
    // this call would show in canUndo.
    alone->quorRefreshTitle();
    EXPECT_EQ(alone->quorTitle(), "Other");
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(ModelCard, TitleIsTheNameTemplateAndItsChangeIsAnnouncedOnce)
{
    auto target = card("Intro");
    target->setSupport(document.get());
    EXPECT_EQ(target->quorName(), "Intro");
    auto recorder = plat::make<NodeTestRecorder>();
    // With this mask, one change of title gives a single entry, a KXAttributeDidChange, without
    // one for the coming change.
    target->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, &KXCardTitleAttribute::protocol(), 0);
    undo()->beginUndoGrouping();
    // Setting the title the card already has must announce nothing, so the single entry expected
    // below can come only from "Menu".
    target->setQuorTitle("Intro");
    EXPECT_TRUE(recorder->entries.empty());
    target->setQuorTitle("Menu");
    undo()->endUndoGrouping();
    // An assertion that ends the test, because the next line reads the first entry.
    ASSERT_EQ(recorder->entries.size(), 1u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeDidChange);
    EXPECT_EQ(target->quorName(), "Menu");
}

TEST_F(ModelCard, DeparturesAreRefusedOnLeavingOnly)
{
    auto target = card();
    // The result is not used. The cases below name the class by a string, so the runtime has to
    // know it before the card is asked.
    ModelTestGoAction::classObject();
    // Read the rows against each other: a departure is refused for the leave event but taken for
    // arrive, and a plain KXAction is taken for leave, so type and event decide together. The two
    // deprecated events are refused even for a plain KXAction. The first row shows that a subclass
    // is judged like its base.
    const struct {
        const char* type;
        const char* event;
        bool supported;
    } cases[] = {
        { "ModelTestGoAction", kKXLeaveActionEventType, false },
        { "KXTakeawayAction", kKXLeaveActionEventType, false },
        { "ModelTestGoAction", kKXArriveActionEventType, true },
        { "KXAction", kKXLeaveActionEventType, true },
        { "KXAction", kKXDeprecatedMouseOverActionEventType, false },
        { "KXAction", kKXDeprecatedDropOffActionEventType, false },
        { "KXAction", kKXClickActionEventType, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(target->supportsActionTypeForEvent(c.type, c.event), c.supported) << c.type << " " << c.event;
}

TEST_F(ModelCard, ANewCardIsEmptyUntilItHoldsSomethingOrItsBackgroundIsPainted)
{
    auto target = card();
    // A size is not content: the card still counts as empty. It is set before the placeholder is
    // fetched because the placeholder reports the card's size.
    plat::query<KXMutableSizeAttributes>(target.get())->setSize({ 400, 200 });
    EXPECT_TRUE(target->isEmpty());
    // The cast checks that a card nobody painted answers with its placeholder and not with null.
    auto* placeholder = plat::objectCast<KXCard_KXDefaultBackgroundImage>(target->backgroundImage());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->imageSize(), plat::Size(400, 200));
    // The edges are half open: with a width of 400, x = 399 has a colour, while 400 and −1 have
    // none.
    ASSERT_TRUE(placeholder->colorAtPoint({ 399, 0 }));
    EXPECT_FALSE(placeholder->colorAtPoint({ 400, 0 }));
    EXPECT_FALSE(placeholder->colorAtPoint({ -1, 10 }));

    // A child with nothing but its defaults is enough to end the emptiness.
    target->addChild(KXUserObject::defaultObject<KXShadowedObject>().get());
    EXPECT_FALSE(target->isEmpty());

    // A new card is needed here, since the first one already holds a child and would not show the
    // effect of the background alone.
    auto painted = card();
    // The object is no image at all: having a background set is what counts, not what kind it is.
    painted->setBackgroundImage(plat::make<plat::Object>().get());
    EXPECT_FALSE(painted->isEmpty());
}

TEST_F(ModelCard, StoredValuesOfTheWrongKindLeaveTheDefaults)
{
    auto target = card("Kept");
    // Set as a number but stored as text under another key, so 12 is expected as "12" below.
    target->setCardIdOldFileFormat(12);
    plat::Value stored = extraDictionaryRepresentation(target.get());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored.asDictionary().find("cardIdOldFileFormatAsString")->asString(), "12");
    EXPECT_EQ(stored.asDictionary().find("_title")->asString(), "Kept");

    // Starts from a good dictionary and spoils five entries, so the reading goes through a
    // complete card and meets the bad values together.
    plat::Dictionary bad = stored.asDictionary();
    bad.set("_title", plat::Value(int64_t(42)));
    bad.set("markedCard", plat::Value("yes"));
    bad.set("cardGroupUID", plat::Value("not a UID"));
    // The right kind of value this time, a string, but with no number in it: the id reads as 0 and
    // the 7 is not picked out.
    bad.set("cardIdOldFileFormatAsString", plat::Value("x7"));
    bad.set("_layoutGrid", plat::Value(plat::Dictionary {}));
    plat::Ref<KXNode> read = KXNode::nodeWithDictionary(KXCard::classObject(), plat::Value(bad));
    auto* loaded = plat::objectCast<KXCard>(read.get());
    ASSERT_TRUE(loaded);
    // The title is absent, neither "42" nor "Kept": a value of the wrong kind is not converted.
    EXPECT_FALSE(loaded->title());
    EXPECT_FALSE(loaded->isMarkedCard());
    EXPECT_FALSE(loaded->isGroupCard());
    EXPECT_EQ(loaded->cardIdOldFileFormat(), 0);
    // This setting was not spoiled, and bad entries beside it must not disturb it.
    EXPECT_TRUE(loaded->isMenuBarVisible());
}

TEST_F(ModelCard, APictureObjectWhosePictureIsMissingIsKeptAndReported)
{
    StorageTestFolder folder;
    // The counterpart to the missing one: since exactly one problem is expected, a picture that
    // was found must not be reported.
    auto found = KXUserObject::defaultObject<ModelTestPicture>();
    auto missing = KXUserObject::defaultObject<ModelTestPicture>();
    missing->pictureFound = false;
    // The name is how the report tells the user which object is meant, so it is looked for in the
    // description below.
    missing->setName("Logo");
    auto stored = card("Title page");
    stored->addChild(found.get());
    stored->addChild(missing.get());

    const std::string path = folder / "Card.kxcard";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stored.get(), path, &error)) << error.description();
    // The second round reads what the first one wrote, which shows that the object and its flag
    // outlive being saved while the picture is missing.
    for (int round = 0; round < 2; ++round) {
        plat::Ref<KXNode> read = KXNodePackage::openRootNodeAtPath(KXCard::classObject(), path, nullptr, &error);
        ASSERT_TRUE(read) << error.description();
        ASSERT_EQ(read->quorCount(), 2u) << "round " << round;
        std::vector<plat::Error> problems = KXNodePackage::readingProblemsInTree(read.get());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].description().find("\"Logo\""), std::string::npos) << problems[0].description();
        EXPECT_TRUE(problems[0].userInfo.find("KXRecoverable"));
        // Saving again keeps the object for a later reading to find its picture.
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(read.get(), path, &error)) << error.description();
    }
}

TEST_F(ModelCard, ACardsFillChangesAsOneUndoableStepAndIsStored)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto target = card("Filled");
    stack->addChild(target.get());
    stack->setSupport(document.get());
    undo()->beginUndoGrouping();
    // Set on the stack but checked on the card: the new size has to reach the children, with the
    // background starting at the origin.
    stack->setQuorCardSize({ 400, 300 });
    undo()->endUndoGrouping();
    EXPECT_EQ(target->backgroundBounds(), plat::Rect(plat::Point(), plat::Size(400, 300)));

    auto picture = plat::make<KXImage>();
    picture->setQuorImage(plat::PlatformImage::create({ 8, 8 }).get());
    undo()->beginUndoGrouping();
    target->setBackgroundGraphics(picture.get());
    undo()->endUndoGrouping();
    // Becoming a card's fill makes the card the owner. The checks after the undo rely on this link
    // being moved along with the fill.
    EXPECT_EQ(picture->owner(), target.get());

    // Asking for the colour interface puts a colour in place of the picture, as one step.
    KXGraphics* color = nullptr;
    undo()->beginUndoGrouping();
    // This query can change the card: the fill is a picture, which does not offer the colour
    // interface, so it is replaced. That is why the call sits inside an undo group.
    color = target->queryBackgroundGraphicsInterface(&KXColorInterface());
    undo()->endUndoGrouping();
    ASSERT_TRUE(plat::objectCast<KXColor>(color));
    // The caller gets the card's own fill and not a copy, so changing the returned object changes
    // the card.
    EXPECT_EQ(target->backgroundGraphics(), color);
    EXPECT_EQ(color->owner(), target.get());
    EXPECT_EQ(undo()->undoActionName(), "Change Filling");

    // Stored with the card, and read back as the same fill.
    const plat::Value stored = extraDictionaryRepresentation(target.get());
    ASSERT_TRUE(stored["backgroundGraphics"].isDictionary());
    plat::Ref<KXNode> read = KXNode::nodeWithDictionary(KXCard::classObject(), stored);
    auto* back = plat::objectCast<KXCard>(read.get());
    ASSERT_TRUE(back && back->backgroundGraphics());
    // The fill read back is a new object, so it is compared by value, and its owner is the card
    // that was read.
    EXPECT_TRUE(back->backgroundGraphics()->isEqual(color));
    EXPECT_EQ(back->backgroundGraphics()->owner(), back);

    // Equal graphics register nothing; undo brings back the very picture.
    const size_t steps = undo()->undoGroupCount();
    undo()->beginUndoGrouping();
    // A copy is equal but not identical, so the card has to compare by value to see that nothing
    // changes. The group around it stays empty and adds no step.
    target->setBackgroundGraphics(plat::objectCast<KXGraphics>(color->copyObject().get()));
    undo()->endUndoGrouping();
    EXPECT_EQ(undo()->undoGroupCount(), steps);
    // Takes back the colour, the last step that registered anything. Ownership goes back too: the
    // picture belongs to the card again and the colour to nobody.
    undo()->undo();
    EXPECT_EQ(target->backgroundGraphics(), picture.get());
    EXPECT_EQ(picture->owner(), target.get());
    EXPECT_EQ(color->owner(), nullptr);
}

TEST_F(ModelCard, ACardIsReadFromItsCopiedTreeAndAnythingElseGivesNone)
{
    StorageTestFolder folder;
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto copied = card("Copied");
    auto object = KXUserObject::defaultObject<KXShadowedObject>();
    object->setName("On it");
    copied->addChild(object.get());
    stack->addChild(copied.get());
    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    // The lambda returns a value, so it uses EXPECT and not ASSERT, which needs a void function.
    // An unreadable path is reported and gives empty data.
    auto serialized = [](const std::string& at) {
        plat::Ref<plat::FileWrapper> tree = plat::FileWrapper::readFromPath(at);
        EXPECT_TRUE(tree);
        return tree ? tree->serializedRepresentation().value_or(plat::Data()) : plat::Data();
    };

    // The card is taken from inside the saved stack, where it has a folder of its own, much as if
    // that folder had been copied.
    const plat::Data cardTree = serialized(path + "/Card.kxcard");
    plat::Ref<KXCard> read = KXCard::cardWithDataPasteboard(cardTree.span());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->quorTitle(), "Copied");
    // The objects on the card come along with it, not just its title.
    ASSERT_EQ(read->quorCount(), 1u);
    EXPECT_EQ(plat::objectCast<KXShadowedObject>(read->quorChildAtIndex(0))->quorName(), "On it");

    // The refused inputs go from empty and random bytes, through a good tree cut in half, to
    // well-formed trees whose root is no card.
    const std::string noise = "not a serialized tree";
    const plat::Data objectFile = serialized(path + "/Card.kxcard/Object.kxobject");
    const plat::Data stackTree = serialized(path);
    EXPECT_FALSE(KXCard::cardWithDataPasteboard({}));
    EXPECT_FALSE(KXCard::cardWithDataPasteboard(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(noise.data()), noise.size())));
    EXPECT_FALSE(KXCard::cardWithDataPasteboard(cardTree.span().first(cardTree.size() / 2)));
    EXPECT_FALSE(KXCard::cardWithDataPasteboard(objectFile.span()));
    // The stack does contain a card, but the root decides: the reader does not search inside for
    // one.
    EXPECT_FALSE(KXCard::cardWithDataPasteboard(stackTree.span()));
}
