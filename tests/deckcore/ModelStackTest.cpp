// The stack: its card size (unset, stored, bad text), resizing cards with their objects in
// proportion, the actions it takes, the password lock wired to its announcements and its
// document, and a stack of cards saved as a package and read back.
#include "NodeStorageTestSupport.h"
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXDesktopCoverImage.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/NSObject+KXValueConstraints.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <cmath>

namespace {

// A shaped object with text, as the text kinds will be: free geometry and a font size.
class ModelTestShape : public KXShadowedObject,
                       public KXResizingBehaviorSubattributes,
                       public KXGeometryBehaviorSubattributes,
                       public KXGenericFontAttributes {
    QUOR_OBJECT(ModelTestShape, KXShadowedObject)
public:
    // Names one unit class for each role. Size and transform are reached through the geometry
    // interfaces that place and centreOf query, while the shape itself answers the permission
    // questions below.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    // Every permission is granted, so no limit of the shape's own holds back the resizing of a
    // card.
    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return true; }
    // Asks for a new size in preference to a scaled transform; the proportion test reads its
    // result from size().
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
    // The font size is a plain field without undo or announcement, so a test can set the start
    // value directly and read back exactly what resizing stored.
    float quorFontSize() override { return fontSize; }
    void setQuorFontSize(float size) override { fontSize = size; }
    float fontSize = 13;
};

// Adds nothing to its base, so whatever the stack decides about it comes from its being a
// KXTakeawayAction. It is registered under the name "ModelStackTestGoAction", which is the one to
// pass to the stack.
class ModelTestGoAction : public KXTakeawayAction {
    QUOR_OBJECT(ModelTestGoAction, KXTakeawayAction)
};

// Holds the document the stacks are attached to. Undo recording stays on here, so tests that
// change card size, cover or presentation flags through the undoable setters open and close a
// group themselves.
class ModelStack : public ::testing::Test {
protected:
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // The cards are added before the stack gets its document, so building the stack leaves nothing
    // in that document's undo manager or change count.
    plat::Ref<KXStack> stackOf(std::vector<plat::Ref<KXCard>> cards)
    {
        auto stack = KXUserObject::defaultObject<KXStack>();
        for (const auto& card : cards) stack->addChild(card.get());
        stack->setSupport(document.get());
        return stack;
    }
    // Places `shape` with its centre at `centre`.
    static void place(ModelTestShape* shape, plat::Size size, plat::Point centre)
    {
        // The shape's own space starts at its corner, so the translation is the centre less half
        // the size. A size of 100 by 50 centred at (200, 100) gives a translation of (150, 75).
        auto* geometry = plat::query<KXMutableGeometryAttributes>(shape);
        geometry->setSize(size);
        geometry->setAffineTransform(
            plat::AffineTransform { 1, 0, 0, 1, centre.x - size.width / 2, centre.y - size.height / 2 });
    }
    // Sends the middle of the shape through the whole matrix, so the answer holds for a scaled or
    // turned shape as well. A size of 200 by 100 with a plain translation of (300, 150) gives
    // (400, 200).
    static plat::Point centreOf(ModelTestShape* shape)
    {
        auto* geometry = plat::query<KXGeometryAttributes>(shape);
        const plat::AffineTransform t = geometry->affineTransform();
        const plat::Size s = geometry->size();
        return plat::Point(
            t.a * s.width / 2 + t.c * s.height / 2 + t.tx, t.b * s.width / 2 + t.d * s.height / 2 + t.ty);
    }

    // Declared before the document, so the pool is destroyed after it.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
};

} // namespace

// Tells the runtime class about the three protocols that the shape has as C++ bases. The two lists
// have to agree: a base added above needs its adopt line here.
QUOR_DEFINE_CLASS(ModelTestShape, "ModelTestShape", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXGenericFontAttributes::protocol());
})
QUOR_DEFINE_CLASS(ModelTestGoAction, "ModelStackTestGoAction")

TEST_F(ModelStack, CardSizeUnsetOrUnreadableIsTheDefaultAndIsStored)
{
    // A zero size, text without numbers, empty text and a width too large for a float. In the last
    // one the usable height of 5 is not kept either: one bad part makes the whole size unset.
    for (const char* text : { "{0, 0}", "{abc}", "", "{1e40, 5}" }) {
        auto stack = KXUserObject::defaultObject<KXStack>();
        stack->setCardSizeAsString(text);
        EXPECT_EQ(stack->quorCardSize(), plat::Size(640, 480)) << text;
        // The text form gives the default in full, not the bad input, so a stack saved in this
        // state stores a proper size.
        EXPECT_EQ(stack->cardSizeAsString(), "{640, 480}") << text;
    }
    // Read from a dictionary too, with a number where text belongs.
    for (const plat::Value& stored : { plat::Value("{abc}"), plat::Value(int64_t(7)) }) {
        // Both the size and the title may hold a number instead of text. The stack must still be
        // made, with the default size.
        plat::Dictionary dictionary { { "EXClassName", "KXStack" }, { "cardSizeAsString", stored },
            { "_title", plat::Value(int64_t(3)) } };
        plat::Ref<KXNode> read = KXNode::nodeWithDictionary(KXStack::classObject(), plat::Value(dictionary));
        auto* stack = plat::objectCast<KXStack>(read.get());
        ASSERT_TRUE(stack);
        EXPECT_EQ(stack->quorCardSize(), plat::Size(640, 480));
    }

    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setCardSizeAsString("{800.5, 599.4}");
    // Each side is rounded to a whole number by itself: 800.5 goes up to 801 and 599.4 down to
    // 599.
    EXPECT_EQ(stack->cardSizeAsString(), "{801, 599}");

    // This size belongs to the class, not to one stack, so it applies to each stack made from here
    // on.
    KXStack::setNewStackCardSize({ 800, 600 });
    EXPECT_EQ(KXUserObject::defaultObject<KXStack>()->quorCardSize(), plat::Size(800, 600));
    // Zero counts as unset. It puts the shared setting back, so that stacks in later tests start
    // at 640 by 480 again.
    KXStack::setNewStackCardSize({ 0, 0 });
}

TEST_F(ModelStack, ResizingCardsScalesTheirObjectsInProportionOnce)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    auto shape = KXUserObject::defaultObject<ModelTestShape>();
    auto sharer = KXUserObject::defaultObject<ModelTestShape>();
    card->addChild(shape.get());
    card->addChild(sharer.get());
    auto stack = stackOf({ card });

    undo()->beginUndoGrouping();
    // The shapes are placed after this first resize, so it cannot scale them and the second one
    // starts from known values.
    stack->setQuorCardSize({ 400, 200 });
    place(shape.get(), { 100, 50 }, { 200, 100 });
    place(sharer.get(), { 100, 50 }, { 200, 100 });
    undo()->endUndoGrouping();
    EXPECT_EQ(card->cardSize(), plat::Size(400, 200));
    // The sharer is the same object for the card group: it must not be scaled twice.
    sharer->setNodeData(shape->nodeData());

    undo()->beginUndoGrouping();
    // Both sides double (400 to 800, 200 to 400), so the size goes from 100 by 50 to 200 by 100
    // and the centre from (200, 100) to (400, 200).
    stack->setQuorCardSize({ 800, 400 });
    undo()->endUndoGrouping();
    EXPECT_EQ(card->cardSize(), plat::Size(800, 400));
    const plat::Size size = plat::query<KXGeometryAttributes>(shape.get())->size();
    EXPECT_NEAR(size.width, 200, 1e-3);
    EXPECT_NEAR(size.height, 100, 1e-3);
    EXPECT_NEAR(centreOf(shape.get()).x, 400, 1e-3);
    EXPECT_NEAR(centreOf(shape.get()).y, 200, 1e-3);
    // Its node data was already met in the first shape, so the sharer is passed over, and its own
    // geometry still reads 100 by 50.
    EXPECT_EQ(plat::query<KXGeometryAttributes>(sharer.get())->size(), plat::Size(100, 50));
    EXPECT_EQ(undo()->undoActionName(), "Change Card Size");

    // The same size again: nothing to undo.
    undo()->undo();
    // One undo brings back the stack and its cards together; a stack at 400 by 200 with a card at
    // 800 by 400 would break the rule that both have one size.
    EXPECT_EQ(stack->quorCardSize(), plat::Size(400, 200));
    EXPECT_EQ(card->cardSize(), plat::Size(400, 200));
    // A newly registered change would clear the redo stack. That redo is as possible after the
    // call as before it shows that setting the same size registers nothing.
    const bool redoable = undo()->canRedo();
    stack->setQuorCardSize({ 400, 200 });
    EXPECT_EQ(undo()->canRedo(), redoable);
}

TEST_F(ModelStack, FontSizesFollowTheSmallerFactorToAWholeNumber)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    auto shape = KXUserObject::defaultObject<ModelTestShape>();
    card->addChild(shape.get());
    auto stack = stackOf({ card });
    undo()->beginUndoGrouping();
    stack->setQuorCardSize({ 400, 200 });
    undo()->endUndoGrouping();
    // The first resize, from 640 by 480 to 400 by 200, has already scaled the text, so the start
    // value is set again here.
    shape->fontSize = 13;
    undo()->beginUndoGrouping();
    // The factors are 600 / 400 = 1.5 across and 400 / 200 = 2 up; the smaller one is used for
    // text.
    stack->setQuorCardSize({ 600, 400 });
    undo()->endUndoGrouping();
    // 1.5 x 13 = 19.5: halves go away from zero.
    EXPECT_EQ(shape->fontSize, 20);
}

TEST_F(ModelStack, DeparturesAreRefusedOnLeavingOnly)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    // The stack is handed just a class name. Asking for the class object first makes sure the
    // class is registered when that name is looked up.
    ModelTestGoAction::classObject();
    // The same action is refused on leaving and accepted on arriving. A plain KXAction may run on
    // leaving, so the refusal depends on the kind of action and the event together.
    EXPECT_FALSE(stack->supportsActionTypeForEvent("ModelStackTestGoAction", kKXLeaveActionEventType));
    EXPECT_TRUE(stack->supportsActionTypeForEvent("ModelStackTestGoAction", kKXArriveActionEventType));
    EXPECT_TRUE(stack->supportsActionTypeForEvent("KXAction", kKXLeaveActionEventType));
    // This event is not supported by a stack even for the plain action that was accepted above.
    EXPECT_FALSE(stack->supportsActionTypeForEvent("KXAction", kKXDeprecatedMouseOverActionEventType));
}

TEST_F(ModelStack, APasswordIsAnnouncedCountedAndRefusesTheEmptyOne)
{
    auto stack = stackOf({});
    auto recorder = plat::make<NodeTestRecorder>();
    // Asks for the announcements before and after a change, which is why one password gives two
    // entries.
    stack->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXActualAttributeChanges, &KXStackPasswordAttribute::protocol(), 0);

    stack->setQuorPassword(std::string("secret"));
    EXPECT_TRUE(stack->isStackProtected());
    // Setting a password counts as one change of the document, although no undo group is open
    // here.
    EXPECT_EQ(document->changeCount(), 1);
    // Exactly one pair is expected, and the order matters: an observer hears of the change before
    // it happens and again once it is done. The count is asserted because the next lines index the
    // entries.
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
    EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);
    // On a protected stack both an empty password and a missing one are refused, as any wrong one
    // is.
    EXPECT_FALSE(stack->isPasswordCorrect(std::string("")));
    EXPECT_FALSE(stack->isPasswordCorrect(std::nullopt));
    EXPECT_TRUE(stack->isPasswordCorrect(std::string("secret")));

    // The digest and flag travel with the file; the password itself never does.
    plat::Value stored = extraDictionaryRepresentation(stack.get());
    // Written out as text so that one search covers the whole stored form, whichever entry the
    // password might have ended up in.
    const std::string text = plat::PropertyList::writeOpenStep(stored);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    plat::Ref<KXNode> read = KXNode::nodeWithDictionary(KXStack::classObject(), stored);
    auto* reopened = plat::objectCast<KXStack>(read.get());
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->isStackProtected());
    EXPECT_FALSE(reopened->isPasswordCorrect(std::string("")));
    // The reopened stack has no password to compare with, so the answer comes from the stored
    // digest.
    EXPECT_TRUE(reopened->isPasswordCorrect(std::string("secret")));
}

TEST_F(ModelStack, AStackOfCardsSavedAsAPackageReadsBackEqual)
{
    StorageTestFolder folder;
    std::vector<plat::Ref<KXCard>> cards;
    // Each card and each object gets its own name, so children read back in the wrong order would
    // be noticed.
    for (const char* title : { "Welcome", "Map", "End" }) {
        auto card = KXUserObject::defaultObject<KXCard>();
        card->setTitle(title);
        auto shadowed = KXUserObject::defaultObject<KXShadowedObject>();
        shadowed->setShadowEnabled(true);
        shadowed->setName(std::string(title) + " picture");
        card->addChild(shadowed.get());
        cards.push_back(card);
    }
    // Just the middle card is marked; the loop below expects the mark at index 1 and at no other.
    cards[1]->storeMarkedCard(true);
    auto stack = stackOf(cards);
    undo()->beginUndoGrouping();
    // Differs from the default of 640 by 480, so a size lost on the way to disk cannot pass for
    // one that was read.
    stack->setQuorCardSize({ 800, 600 });
    undo()->endUndoGrouping();
    stack->storePresentationFlag(KXStack::CoverDesktop, true);

    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    plat::Ref<KXNode> read = KXNodePackage::openRootNodeAtPath(KXStack::classObject(), path, nullptr, &error);
    auto* reopened = plat::objectCast<KXStack>(read.get());
    // A failed opening gives a null node, the cast then gives null as well, and the error text
    // says why.
    ASSERT_TRUE(reopened) << error.description();
    EXPECT_EQ(reopened->quorCardSize(), plat::Size(800, 600));
    EXPECT_TRUE(reopened->isPresentationCoveringDesktopMode());
    ASSERT_EQ(reopened->quorCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto* card = plat::objectCast<KXCard>(reopened->quorChildAtIndex(i));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->quorTitle(), cards[i]->quorTitle());
        // The cards must come back with the size of the stack, not just the stack itself.
        EXPECT_EQ(card->cardSize(), plat::Size(800, 600));
        EXPECT_EQ(card->isMarkedCard(), i == 1);
        ASSERT_EQ(card->quorCount(), 1u);
        auto* shadowed = plat::objectCast<KXShadowedObject>(card->quorChildAtIndex(0));
        ASSERT_TRUE(shadowed);
        EXPECT_TRUE(shadowed->isShadowEnabled());
        EXPECT_EQ(shadowed->quorName(), plat::objectCast<KXShadowedObject>(cards[i]->quorChildAtIndex(0))->quorName());
        // Comparing the complete stored forms also catches a difference in fields not named above,
        // for the object here and for the card below.
        EXPECT_EQ(
            extraDictionaryRepresentation(shadowed), extraDictionaryRepresentation(cards[i]->quorChildAtIndex(0)));
        EXPECT_EQ(extraDictionaryRepresentation(card), extraDictionaryRepresentation(cards[i].get()));
    }
    // Problems met while reading are collected in the tree instead of stopping it, so a successful
    // opening alone does not show that each file was read without trouble.
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(reopened).empty());
}

TEST_F(ModelStack, EveryNodeFileOfASavedStackIsAPropertyListToPython)
{
    // Checked first, since the whole test rests on Python reading the files.
    if (!pythonWithPlistlib()) GTEST_SKIP() << "Python with plistlib is not available";
    StorageTestFolder folder;
    auto card = KXUserObject::defaultObject<KXCard>();
    card->setTitle("Only");
    card->addChild(KXUserObject::defaultObject<KXShadowedObject>().get());
    auto stack = stackOf({ card });
    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    // Visits the folders in sorted order, so a parent folder comes before those inside it, and
    // prints one line per file with "-" for an entry the file lacks.
    std::vector<std::string> arguments = { "-c",
        "import plistlib, sys, os\n"
        "for root, dirs, files in sorted(os.walk(sys.argv[1])):\n"
        "    for name in sorted(files):\n"
        "        with open(os.path.join(root, name), 'rb') as f: d = plistlib.load(f)\n"
        "        print(d['EXClassName'], d.get('_title', '-'), d.get('cardSizeAsString', '-'))\n",
        path };
    std::optional<std::string> out = testsupport::runPython(arguments);
    ASSERT_TRUE(out);
    // One file for each node, from the stack inward. The size is stored by the stack and not by
    // the card, and the untitled nodes show "-".
    EXPECT_EQ(*out, "KXStack - {640, 480}\nKXCard Only -\nKXShadowedObject - -\n");
}

TEST_F(ModelStack, TheDesktopCoverChangesAsOneUndoableStepAndIsStored)
{
    auto stack = stackOf({});
    KXGraphics* cover = nullptr;
    undo()->beginUndoGrouping();
    // The stack has no background yet, so asking for this interface makes one that offers it and
    // installs it as an undoable change.
    cover = stack->queryBackgroundGraphicsInterface(&KXDesktopCoverImageInterface());
    undo()->endUndoGrouping();
    ASSERT_TRUE(plat::objectCast<KXDesktopCoverImage>(cover));
    EXPECT_EQ(stack->backgroundGraphics(), cover);
    // The cover points back to its stack; setting and clearing this link belongs to the same step
    // as installing and removing the cover.
    EXPECT_EQ(cover->owner(), stack.get());
    EXPECT_EQ(undo()->undoActionName(), "Change Filling");
    EXPECT_EQ(stack->backgroundBounds(), plat::Rect());

    // Stored with the stack; a file that has a cover but no word on covering the desktop covers it.
    plat::Value stored = extraDictionaryRepresentation(stack.get());
    ASSERT_TRUE(stored["backgroundGraphics"].isDictionary());
    // Taking the entry out imitates a file written without the setting. The cover that is still in
    // the dictionary then decides.
    stored.mutableDictionary().remove("presentationCoveringDesktopMode");
    auto read = KXUserObject::defaultObject<KXStack>();
    read->loadExtraDictionaryRepresentationWithCodingContext(stored, nullptr);
    KXStack* back = read.get();
    ASSERT_TRUE(plat::objectCast<KXDesktopCoverImage>(back->backgroundGraphics()));
    // The loaded cover must belong to the stack that read it, not to the one that was stored.
    EXPECT_EQ(back->backgroundGraphics()->owner(), back);
    EXPECT_TRUE(back->isPresentationCoveringDesktopMode());

    undo()->undo();
    EXPECT_EQ(stack->backgroundGraphics(), nullptr);
    // The plain pointer is read after the stack has let go of the cover, so the test counts on the
    // cover living on past the undo. Its link to the stack has to be cleared by then.
    EXPECT_EQ(cover->owner(), nullptr);
}

// Older files are read by the same rules whichever way the stack comes from them: made from the
// dictionary (as package reading and copies do) or loading it into a stack that exists.
TEST_F(ModelStack, AnOlderStackDictionaryReadsTheSameMadeOrLoaded)
{
    auto stack = stackOf({});
    undo()->beginUndoGrouping();
    ASSERT_TRUE(stack->queryBackgroundGraphicsInterface(&KXDesktopCoverImageInterface()));
    undo()->endUndoGrouping();
    stack->storePresentationFlag(KXStack::FullScreen, true);
    plat::Value older = extraDictionaryRepresentation(stack.get());
    // Before the setting: desktop graphics and no word on covering the desktop.
    older.mutableDictionary().remove("presentationCoveringDesktopMode");
    older.mutableDictionary().set("cardObjectsHidden", plat::Value(int64_t(1)));
    // A separate copy, so the edits below leave the older form as it is.
    plat::Value newer = older;
    // A stored "no" wins over the presence of a cover; the cover decides when the entry is
    // missing, and not otherwise.
    newer.mutableDictionary().set("presentationCoveringDesktopMode", plat::Value(false));
    // Without this entry the stack must read as not playing in full screen.
    newer.mutableDictionary().remove("shouldPlayInFullScreen");

    const struct {
        const plat::Value* stored;
        bool covers;
        bool fullScreen;
    } cases[] = { { &older, true, true }, { &newer, false, false } };
    for (const auto& c : cases) {
        plat::Ref<KXNode> made = KXNode::nodeWithDictionary(KXStack::classObject(), *c.stored);
        auto* fromDictionary = plat::objectCast<KXStack>(made.get());
        ASSERT_TRUE(fromDictionary);
        auto loaded = KXUserObject::defaultObject<KXStack>();
        // Switched on beforehand so that the newer form, which lacks the entry, has something to
        // reset. If loading skipped missing entries, this stack would stay in full screen and
        // differ from one made from the dictionary.
        loaded->storePresentationFlag(KXStack::FullScreen, true);
        loaded->loadExtraDictionaryRepresentationWithCodingContext(*c.stored, nullptr);
        for (KXStack* read : { fromDictionary, loaded.get() }) {
            EXPECT_EQ(read->isPresentationCoveringDesktopMode(), c.covers);
            EXPECT_EQ(read->shouldPlayInFullScreen(), c.fullScreen);
            // The cover is read in both cases, also when the desktop is not to be covered.
            EXPECT_TRUE(plat::objectCast<KXDesktopCoverImage>(read->backgroundGraphics()));
        }
    }

    // A package of the older form reads the same.
    StorageTestFolder folder;
    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    // The stack's own entries lie in a file inside the package folder that has the same name as
    // the folder.
    const std::string file = path + "/Stack.kxstack";
    plat::Value stored = plat::PropertyList::readFile(file, nullptr, &error);
    ASSERT_TRUE(stored.isDictionary()) << error.description();
    // The saved file is changed on disk and written back, so the reading below goes through the
    // package reader and not through the dictionary calls tested above.
    stored.mutableDictionary().remove("presentationCoveringDesktopMode");
    ASSERT_TRUE(plat::PropertyList::writeFile(stored, file, plat::PropertyListFormat::XML, &error));
    plat::Ref<KXNode> read = KXNodePackage::openRootNodeAtPath(KXStack::classObject(), path, nullptr, &error);
    auto* reopened = plat::objectCast<KXStack>(read.get());
    ASSERT_TRUE(reopened) << error.description();
    EXPECT_TRUE(reopened->isPresentationCoveringDesktopMode());
}

TEST_F(ModelStack, CommentsJoinTheStacksAndTheCardsOnSeparateLines)
{
    // Gives a card that differs from a default one in its comments alone.
    auto card = [](const char* comments) {
        auto made = KXUserObject::defaultObject<KXCard>();
        made->setComments(comments);
        return made;
    };
    // Rows of the stack's own comments, those of its cards, and the two expected texts. Empty
    // comments add no line, and a break is put between two texts where the first does not already
    // end in one: "Two\n" gets no second break. The joined cards end without a break, but a
    // stack's own text keeps one even with no card after it, so "Stack" alone gives "Stack\n".
    const struct {
        const char* own;
        std::vector<const char*> cards;
        const char* children;
        const char* deep;
    } cases[] = {
        { "", {}, "", "" },
        { "", { "", "" }, "", "" },
        { "Stack", {}, "", "Stack\n" },
        { "", { "One", "", "Two\n", "Three" }, "One\nTwo\nThree", "One\nTwo\nThree" },
        { "Stack\n", { "One" }, "One", "Stack\nOne" },
        { "Stack", { "One", "Two" }, "One\nTwo", "Stack\nOne\nTwo" },
    };
    for (const auto& c : cases) {
        std::vector<plat::Ref<KXCard>> cards;
        for (const char* comments : c.cards) cards.push_back(card(comments));
        // A new stack for each row, so no comments carry over.
        auto stack = stackOf(cards);
        stack->setComments(c.own);
        EXPECT_EQ(stack->childrenComments(), c.children) << c.own;
        // The format of the core's table ("%@") shows the text as it is.
        EXPECT_EQ(stack->deepComments(), c.deep) << c.own;
    }
}

TEST_F(ModelStack, TheCardCountLimitsAndThePresentationAliases)
{
    auto stack = stackOf({});
    // The stack here is empty, so the minimum of 1 is a limit that can be asked for, not one that
    // building a stack enforces.
    EXPECT_EQ(quorConstraintValueForAttribute(stack.get(), "Min", "quorCount").asInt(), 1);
    // The largest signed 32-bit number, so in practice the count has no upper limit.
    EXPECT_EQ(quorConstraintValueForAttribute(stack.get(), "Max", "quorCount").asInt(), 2147483647);

    // The stored name of the title-bar flag is an alias of it; the basic window mode is always on.
    undo()->beginUndoGrouping();
    // In spite of its name this setter changes the title-bar flag. The real full-screen flag has
    // to stay off, as the check on shouldPlayInFullScreen shows.
    stack->setPresentationPlaysInFullScreen(true);
    EXPECT_TRUE(stack->isPresentationPlaysWithoutTitleBar());
    EXPECT_FALSE(stack->shouldPlayInFullScreen());
    // The alias works both ways: clearing the flag under one name clears it under the other.
    stack->setPresentationPlaysWithoutTitleBar(false);
    EXPECT_FALSE(stack->isPresentationPlaysInFullScreen());
    // Switching the basic mode off has no effect, so the getter still answers true.
    stack->setPresentationBasicWindowMode(false);
    EXPECT_TRUE(stack->isPresentationBasicWindowMode());
    undo()->endUndoGrouping();

    EXPECT_FALSE(stack->containsWebCams());
    // A document no window shows gives its stack no window.
    EXPECT_EQ(stack->currentWindow(), nullptr);
}
