// Text objects: the default fonts of new texts, the class answers, vertical alignment and opacity
// as undoable steps, the sizing flags, automatic sizing anchored on the text's side and laid out
// within the card, replacing text in ranges, and the stored keys.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroup.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/DocumentController.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test starts with a 100 by 40 text object supported by a fresh document. Changes run through
// act() to see whether they make an undo step, through quietly() to leave none, and inside heard()
// to collect the announcements they cause. Later tests put the object into cards and stacks, store
// it, and read it back through load(), where the stored form returns as a text view sharing the
// object's state.
class TextObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->undoManager()->setGroupsByEvent(false);
        // Several tests count on this size: the visible bounds are 100 by 40, and a width fixed by
        // the user is handed to layout as 100.
        geometry()->setSize({ 100, 40 });
        object->setSupport(document.get());
    }
    void TearDown() override
    {
        object->setSupport(nullptr);
        // The standard defaults outlive the fixture. Without the reset, a font size or face
        // registered by one test would reach the texts created in the next.
        plat::UserDefaults::resetStandardUserDefaults();
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    KXMutableGeometryAttributes* geometry() { return plat::query<KXMutableGeometryAttributes>(object.get()); }
    // One user action; answers whether it made an undo step.
    bool act(const std::function<void()>& change)
    {
        // With the earlier actions gone, canUndo() afterwards can be true for this change alone.
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    // A change outside any undo step (set-up).
    void quietly(const std::function<void()>& change)
    {
        undo()->disableUndoRegistration();
        change();
        undo()->enableUndoRegistration();
    }
    // The change kinds announced of `attribute` on the object while `change` runs.
    std::vector<uint32_t> heard(const plat::Protocol& attribute, const std::function<void()>& change)
    {
        std::vector<uint32_t> kinds;
        auto watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [&](KXAttributeNotification* n) { kinds.push_back(n->attributeChange()); }, KXActualAttributeChanges,
            &attribute, object.get(), 0);
        change();
        // The callback pushes into the local vector by reference, so it must be cut off before the
        // function returns.
        watch->invalidate();
        return kinds;
    }

    // As the first member it is destroyed last, after the object and the document.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXTextObject> object = KXUserObject::defaultObject<KXTextObject>();
};

// A store holding `text` in DejaVu Sans 12 at the platform alignment `alignment`.
plat::Ref<KXCoreText> storeWithText(const std::string& text, int64_t alignment)
{
    // Font and alignment are both given explicitly, so the widths measured from this store do not
    // hang on the default font.
    auto style = plat::MutableParagraphStyle::create();
    style->setAlignment(alignment);
    plat::Dictionary attributes { { plat::FontAttributeName,
                                      plat::Value(plat::Font::createWithName("DejaVuSans", 12)) },
        { plat::ParagraphStyleAttributeName, plat::Value(style->copyObject()) } };
    return KXCoreText::createWithAttributedString(*plat::AttributedString::createWithUTF8(text, attributes));
}

} // namespace

TEST_F(TextObject, DefaultFontsFollowTheUserDefaults)
{
    // A null size or face means that the key is not registered at all, which differs from a
    // registered value of the wrong kind. Both have to end at 12 points in the user's font.
    const struct {
        const char* name;
        plat::Value size, face;
        double points;
        const char* fontName; // empty: the user font's
    } cases[] = {
        { "unset", {}, {}, 12, "" },
        { "a number, truncated", plat::Value(14.7), {}, 14, "" },
        { "a numeric text, truncated", plat::Value("14.7"), {}, 14, "" },
        { "an integer", plat::Value(int64_t(20)), {}, 20, "" },
        { "a text that is no number", plat::Value("large"), {}, 12, "" },
        { "a non-finite text", plat::Value("nan"), {}, 12, "" },
        { "a flag", plat::Value(true), {}, 12, "" },
        { "an installed face", {}, plat::Value("DejaVuSerif"), 12, "DejaVuSerif" },
        { "a face not installed", {}, plat::Value("NoSuchFace-Bold"), 12, "" },
        { "a face that is no text", {}, plat::Value(int64_t(3)), 12, "" },
    };
    // Looked up instead of written down, because the user font depends on the machine the test
    // runs on.
    const std::string userFont = plat::FontManager::shared().userFontOfSize(12)->fontName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the row before registered. Otherwise the row with an installed face, which
        // has no size of its own, would still find the flag registered as the size just before it.
        plat::UserDefaults::resetStandardUserDefaults();
        plat::Dictionary registered;
        if (!c.size.isNull()) registered.set("KXDefaultFontSize", c.size);
        if (!c.face.isNull()) registered.set("KXDefaultFontName", c.face);
        plat::UserDefaults::standardUserDefaults()->registerDefaults(registered);
        const std::string expectedName = *c.fontName ? c.fontName : userFont;
        plat::Ref<plat::Font> font = KXUserObjectDefaultAttributesProvider::defaultFontForNewlyCreatedTextObjects();
        ASSERT_TRUE(font);
        // 14.7 has to give 14 both as a number and as text; rounding to the nearest would give 15.
        EXPECT_EQ(font->size(), c.points);
        EXPECT_EQ(font->fontName(), expectedName);
        plat::Ref<plat::Font> rotatable
            = KXUserObjectDefaultAttributesProvider::defaultFontForNewlyCreatedRotatableTextObjects();
        ASSERT_TRUE(rotatable);
        // The rotatable text takes its face from the defaults but not its size: it is 24 points in
        // each row, even where 20 is registered.
        EXPECT_EQ(rotatable->size(), 24);
        EXPECT_EQ(rotatable->fontName(), expectedName);
    }
}

TEST_F(TextObject, AnswersItsClassFacts)
{
    EXPECT_EQ(object->defaultSize(), (plat::Size { 87, 40 }));
    EXPECT_TRUE(object->canRotate() && object->canFlipHorizontally() && object->prefersResizingToScaling());
    // Joined with "or" under a false expectation, so a single true answer among the three fails
    // the test.
    EXPECT_FALSE(object->canSkew() || object->canScaleHorizontally() || object->canBreakSizeScaleAspectRatio());
    // Compares addresses: both calls must hand out the same set, not equal ones built anew.
    EXPECT_EQ(&KXTextObject::textImplementationInterfaces(), &KXTextObject::textImplementationInterfaces());
    // The container width is rounded up, so 100.2 gives 101; rounding to the nearest would give
    // 100 and leave the text less room than its frame.
    EXPECT_EQ(KXTextObject::widthOfTextContainerForTextObjectWithSize({ 100.2, 5 }), 101);
    // An empty text: its blank in the storage, no name template, empty.
    EXPECT_TRUE(object->isEmpty());
    EXPECT_EQ(object->quorStringValue(), " ");
    EXPECT_EQ(object->nameBaseTemplates(), std::vector<std::string> { "" });
    EXPECT_EQ(object->maximumVisibleBoundsForText(), (plat::Rect { 0, 0, 100, 40 }));
}

TEST_F(TextObject, VerticalAlignmentAndOpacityAreUndoableStepsAndTheSameValueIsNone)
{
    // The alignment is 0 already, so setting 0 must neither leave an undo step nor announce
    // anything.
    std::vector<uint32_t> kinds = heard(KXTextObjectVerticalAlignmentAttribute::protocol(),
        [&] { EXPECT_FALSE(act([&] { object->setTextBlockVerticalAlignment(0); })); });
    EXPECT_TRUE(kinds.empty());
    // This listens for the text layout attribute, not for vertical alignment itself: whoever
    // watches the layout must hear of the change as well, once before and once after it.
    kinds = heard(KXTextLayoutAttribute::protocol(),
        [&] { EXPECT_TRUE(act([&] { object->setTextBlockVerticalAlignment(2); })); });
    EXPECT_EQ(kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(undo()->undoActionName(), "Change Vertical Alignment");
    undo()->undo();
    EXPECT_EQ(object->textBlockVerticalAlignment(), 0);

    object->setOpacity(0.5f);
    // 0.50002 is 0.00002 away from the present 0.5 and counts as the same value, while the 0.6
    // that follows is a real change.
    EXPECT_FALSE(act([&] { object->setQuorOpacity(0.50002f); }));
    EXPECT_TRUE(act([&] { object->setQuorOpacity(0.6f); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Opacity");
    undo()->undo();
    // An exact comparison works, since 0.5 has an exact binary form and the undo has to bring back
    // the earlier value itself.
    EXPECT_EQ(object->quorOpacity(), 0.5f);
}

TEST_F(TextObject, AFixedHeightComesWithAFixedWidth)
{
    // The mode adds 1 for a fixed width and 2 for a fixed height, so 0 means both are free and 3
    // means both are fixed.
    EXPECT_EQ(object->quorAutoresizingMode(), 0);
    EXPECT_TRUE(act([&] { object->setQuorHeightSetByUser(true); }));
    EXPECT_EQ(object->quorAutoresizingMode(), 3);
    undo()->undo(); // both flags in the one step
    EXPECT_EQ(object->quorAutoresizingMode(), 0);

    // Each step starts from the mode the last one left: 0 becomes 3, then 1, 0 and 2. Reordering
    // the rows changes what they should give. The last row uses the primitive setter, which does
    // not bring the width along, hence 2 and not 3.
    const struct {
        const char* name;
        std::function<void()> change;
        int32_t mode;
    } steps[] = {
        { "height fixed", [&] { object->setQuorHeightSetByUser(true); }, 3 },
        { "height freed: the width stays fixed", [&] { object->setQuorHeightSetByUser(false); }, 1 },
        { "width freed", [&] { object->setQuorWidthSetByUser(false); }, 0 },
        { "the height alone", [&] { object->setPrimitiveHeightSetByUser(true); }, 2 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        quietly([&] { s.change(); });
        EXPECT_EQ(object->quorAutoresizingMode(), s.mode);
    }
    // The height is already fixed by the last row, so the same value again makes no undo step.
    EXPECT_FALSE(act([&] { object->setPrimitiveHeightSetByUser(true); }));
}

TEST_F(TextObject, GrowingKeepsTheSideOfTheAlignmentFoundAtTheFirstSizing)
{
    const struct {
        const char* name;
        int64_t alignment; // the platform's: 0 left, 1 right, 2 centre; -1 mixed
        double keptFraction; // of the frame's width: the point that stays put
    } cases[] = {
        { "left", 0, 0 },
        { "right keeps the right edge", 1, 1 },
        { "centred keeps the centre", 2, 0.5 },
        { "mixed keeps the left edge", -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::AutoreleasePool inner;
        plat::Ref<KXTextObject> text = KXUserObject::defaultObject<KXTextObject>();
        auto* frame = plat::query<KXMutableGeometryAttributes>(text.get());
        // No rotation or scaling, with the left edge at 100. A width of 300 is far more than the
        // short lines need, so the first sizing has to shrink the frame.
        frame->setSizeAffineTransform({ 300, 40 }, { 1, 0, 0, 1, 100, 50 });
        // -1 is no platform alignment but this table's mark for a mix; the store then starts out
        // left-aligned and gets its second alignment below.
        plat::Ref<KXCoreText> store = storeWithText("Short\nline", c.alignment < 0 ? 0 : c.alignment);
        if (c.alignment < 0) {
            // The second paragraph right-aligned: the alignments mix.
            auto right = plat::MutableParagraphStyle::create();
            right->setAlignment(1);
            // "Short" and its line break take six characters, so the second paragraph starts at 6
            // and "line" is four long.
            store->textStorage()->addAttribute(
                plat::ParagraphStyleAttributeName, plat::Value(right->copyObject()), { 6, 4 });
        }
        text->setText(store.get());
        // The frame's left edge on the card (no rotation: the transform's translation) and width.
        auto place = [&] { return std::pair { frame->affineTransform().tx, frame->size().width }; };
        // The point that must not move, as a place on the card: with the left edge at 100 and a
        // width of 300 it is 100 for left, 400 for right and 250 for centred.
        auto kept = [&](std::pair<double, double> p) { return p.first + c.keptFraction * p.second; };
        const auto before = place();
        text->quorAutoSizeToFitText();
        const auto after = place();
        // Asserted first, because in a frame that kept its width each of these points would stay
        // put anyway and the next check would prove nothing.
        ASSERT_LT(after.second, before.second);
        EXPECT_NEAR(kept(after), kept(before), 1e-3);
        EXPECT_NEAR(frame->affineTransform().ty, 50, 1e-3);

        // The side stays the one found first, whatever the alignment becomes.
        store->setQuorTextAlignmentUndoActionName(c.alignment == 1 ? 0 : 1, {});
        // Taken after the alignment was switched, so the comparison below covers the growth alone
        // and not what the switch itself may have done to the frame.
        const auto anchored = place();
        // The change is made on the store and nobody asks for a sizing here: the text object has
        // to notice it and widen its own frame.
        store->quorReplaceTextWithStringUndoActionName("A longer line than before", {});
        const auto grown = place();
        ASSERT_GT(grown.second, anchored.second);
        EXPECT_NEAR(kept(grown), kept(anchored), 1e-3);
    }
}

TEST_F(TextObject, AFreeWidthIsLaidOutWithinTheCardAndFixedSizesStay)
{
    // Outside any stack the width handed to the store is 0.
    EXPECT_EQ(object->quorParentSize(), (plat::Size {}));
    EXPECT_EQ(object->quorAutoresizingOptions().width, 0);

    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    stack->setQuorCardSize({ 640, 480 });
    stack->addChild(card.get());
    object->setSupport(nullptr);
    card->addChild(object.get());
    const KXTextObjectAutoresizingOptions options = object->quorAutoresizingOptions();
    // With both sizes free, layout gets the card's size as its limit, not the object's own 100 by
    // 40.
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.height, 480);
    EXPECT_FALSE(options.fixedWidth || options.fixedHeight);
    // A fixed width replaces the card's 640 with the object's own 100, while the height, still
    // free, keeps the card's 480.
    object->setQuorWidthSetByUser(true);
    EXPECT_EQ(object->quorAutoresizingOptions().width, 100);
    EXPECT_EQ(object->quorAutoresizingOptions().height, 480);
    card->removeChild(object.get());

    // A fixed height keeps the box, with or without a fixed width.
    for (bool widthFixed : { false, true }) {
        SCOPED_TRACE(widthFixed ? "both fixed" : "height alone");
        // The fraction is deliberate: a frame written back from the rounded-up container width
        // would come out as 101 and fail the check below.
        geometry()->setSize({ 100.4, 40 });
        // Set in both rounds, since the width was fixed further up and would otherwise still be so
        // in the round meant for the height alone.
        object->setWidthSetByUser(widthFixed);
        object->setHeightSetByUser(true);
        quietly([&] {
            // The line is much too long for the box, so a frame that still followed its text would
            // change size here.
            object->text()->quorReplaceTextWithStringUndoActionName("A text that needs far more room than this", {});
        });
        EXPECT_NEAR(geometry()->size().width, 100.4, 1e-4);
        EXPECT_EQ(geometry()->size().height, 40);
    }
}

TEST_F(TextObject, ReplacingInRangesIsOneChangeTextStepWhateverTheRanges)
{
    quietly([&] { object->text()->quorReplaceTextWithStringUndoActionName("abcdef", {}); });
    // In the second row { 0, 1 } makes "Xbcdef" and { 1, 1 } then makes "XXcdef". { 4, 100 } is
    // cut to the two characters left, and { 7, 1 } starts beyond the six there are, so { 0, 0 }
    // alone inserts its X. In the last row 2 plus the length is exactly 2^64, which wraps to 0 in
    // 64 bits, so an end found by plain addition would lie before the start.
    const struct {
        const char* name;
        std::vector<plat::Range> ranges;
        const char* expected;
    } cases[] = {
        { "no ranges", {}, "abcdef" },
        { "in order, each on the text the last one left", { { 0, 1 }, { 1, 1 } }, "XXcdef" },
        { "running past the end is cut there", { { 4, 100 } }, "abcdX" },
        { "starting past the end is skipped", { { 7, 1 }, { 0, 0 } }, "Xabcdef" },
        { "a length near 2^64", { { 2, UINT64_MAX - 1 } }, "abX" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quietly([&] { object->text()->quorReplaceTextWithStringUndoActionName("abcdef", {}); });
        // This holds for the empty list too: the text stays as it was, yet the call still leaves a
        // named step.
        EXPECT_TRUE(act([&] { object->replaceObjectStringInRanges("X", c.ranges); }));
        EXPECT_EQ(undo()->undoActionName(), "Change Text");
        EXPECT_EQ(object->objectString(), c.expected);
    }
    // Both checks read what the last row left, "abX"; a row added after it would change them.
    // Unlike the empty text, this one serves as its own name template.
    EXPECT_EQ(object->nameBaseTemplates(), std::vector<std::string> { "abX" });
    EXPECT_EQ(object->valuesForMDAttribute("kMDItemTextContent").back().asString(), "abX");
}

TEST_F(TextObject, StoresItsTextAndFlagsAndAStyleCopyCarriesTheTextAttributes)
{
    quietly([&] { object->text()->quorReplaceTextWithStringUndoActionName("Stored", {}); });
    object->setWidthSetByUser(true);
    quietly([&] { object->setTextBlockVerticalAlignment(1); });
    plat::Ref<EXCodingContext> style
        = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false, {});
    const std::vector<std::string> styleKeys = object->keysForExtraStoringWithCodingContext(style.get());
    EXPECT_NE(std::find(styleKeys.begin(), styleKeys.end(), "textStyleAttributes"), styleKeys.end());

    // A local copy (class substitution off) comes back as a text object with the same state.
    plat::Dictionary options { { KXDisableClassSubstitutionCodingKey, plat::Value(true) } };
    plat::Ref<EXCodingContext> local
        = EXCodingContext::codingContextWithOperation(EXDefaultCodingOperation, false, std::move(options));
    plat::Value stored = object->extraDictionaryRepresentationWithCodingContext(local.get());
    // The cast is part of the check: with substitution on, the same stored form comes back as a
    // text view and the copy would be null.
    auto copy = plat::objectCast<KXTextObject>(
        objectWithExtraDictionaryCodingContext(KXTextObject::classObject(), stored, local.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objectString(), "Stored");
    EXPECT_TRUE(copy->quorWidthSetByUser());
    EXPECT_EQ(copy->textBlockVerticalAlignment(), 1);

    // Older forms kept keys on the object; values of the wrong kind change nothing.
    auto older = KXUserObject::defaultObject<KXTextObject>();
    // The keys are loaded into an object that already exists, so what they do not mention keeps
    // its default.
    loadExtraDictionaryRepresentation(older.get(),
        plat::Value(plat::Dictionary { { "text", plat::Value("older") },
            { "verticalAlignment", plat::Value(int64_t(2)) }, { "widthSetByUser", plat::Value(true) } }));
    EXPECT_EQ(older->objectString(), "older");
    EXPECT_EQ(older->textBlockVerticalAlignment(), 2);
    loadExtraDictionaryRepresentation(older.get(),
        plat::Value(plat::Dictionary { { "text", plat::Value(plat::Array { plat::Value(int64_t(1)) }) },
            { "serializedText", plat::Value(int64_t(7)) } }));
    EXPECT_EQ(older->objectString(), "older");
    // Handed-over styled text becomes the store at its next use.
    older->setSerializedText(plat::AttributedString::createWithUTF8("handed over").get());
    EXPECT_EQ(older->objectString(), "handed over");
}

namespace {

// A stored text object read back the way a card reads its objects.
plat::Ref<plat::Object> load(const plat::Value& stored, plat::Object* provider = nullptr)
{
    plat::Value dictionary = stored;
    // Without a provider the key is left out altogether, and the object loads as one that belongs
    // to no card group.
    if (provider)
        dictionary.mutableDictionary().set(
            KXExplicitNodeDataProviderKey, plat::Value(plat::Ref<plat::Object>(provider)));
    // The default context leaves class substitution on. The text object class is asked for but
    // another may come back, so the result is a plain object that the tests cast themselves.
    return objectWithExtraDictionaryCodingContext(
        KXTextObject::classObject(), dictionary, EXCodingContext::defaultCodingContext());
}

} // namespace

TEST_F(TextObject, AStoredTextObjectLoadsAsARotatableTextViewWithItsShareOfTheState)
{
    auto* frame = geometry();
    quietly([&] { frame->setSizeAffineTransform({ 120, 30 }, { 1, 0, 0, 1, 40, 60 }); });
    quietly([&] { object->text()->quorReplaceTextWithStringUndoActionName("Carried over", {}); });
    quietly([&] { object->text()->setQuorSpaceBetweenCharactersUndoActionName(1.5f, {}); });
    object->setShadowEnabled(true);
    // The view tells its shadow by distance instead of offset: 3 and -4 give the square root of 9
    // + 16, the 5 expected below.
    object->shadow()->setShadowOffset({ 3, -4 });
    object->shadow()->setShadowBlurRadius(6);
    quietly([&] { object->setLocked(true); });
    object->setOpacity(0.25f);
    // A card orders its children by weight: the view keeps the object's place.
    object->setQuorOrderWeight("0.25");
    const plat::Value stored
        = object->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());

    plat::Ref<plat::Object> loaded = load(stored);
    // Null unless the text object was replaced by the text view while loading, so this cast checks
    // the substitution itself.
    auto* view = plat::objectCast<KXSystemTextView>(loaded.get());
    ASSERT_TRUE(view);
    // The view takes over the identity as well, so anything that refers to the object by its UID
    // finds the view.
    EXPECT_EQ(view->quorUID()->stringValue(), object->quorUID()->stringValue());
    EXPECT_EQ(view->quorOrderWeight(), "0.25");
    auto* viewFrame = plat::query<KXGeometryAttributes>(view);
    ASSERT_TRUE(viewFrame);
    EXPECT_EQ(viewFrame->affineTransform().tx, 40);
    EXPECT_EQ(viewFrame->affineTransform().ty, 60);
    EXPECT_TRUE(view->isLocked());

    // Text, shadow and spacing reach the text-view object through its text interfaces.
    auto* text = plat::query<KXTextAttributes>(view);
    auto* traits = plat::query<KXSystemTextViewFontTraitsAttributes>(view);
    ASSERT_TRUE(text && traits) << "the text view answers its text interfaces";
    EXPECT_EQ(text->quorPlainText(), "Carried over");
    EXPECT_TRUE(traits->isQuorShadowEnabled());
    EXPECT_NEAR(traits->quorShadowDistance(), 5, 1e-3);
    EXPECT_NEAR(traits->quorShadowBlurRadius(), 6, 1e-3);
    EXPECT_NEAR(traits->quorSpaceBetweenCharacters(), 1.5, 1e-3);
}

TEST_F(TextObject, ACardGroupsTextObjectsHandTheirSharedDataOverOnce)
{
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    auto first = KXUserObject::defaultObject<KXCard>();
    stack->addChild(first.get());
    stack->setSupport(document.get());
    document->setCardGroupController(stack->groupController());
    object->setSupport(nullptr);
    // Flagged before the group card is made, because that step gives the new card its counterpart
    // of the object, sharing the same data.
    object->cardObjectData()->setGroupObjectFlag(true);
    // Used here for the undo group it opens around the two changes; whether they can be undone
    // does not matter.
    act([&] {
        first->addChild(object.get());
        first->makeNewGroupCard();
    });
    // The new group card stands second in the stack, and its first child is the counterpart of the
    // object.
    auto* second
        = plat::objectCast<KXTextObject>(plat::objectCast<KXCard>(stack->quorChildAtIndex(1))->quorChildAtIndex(0));
    ASSERT_TRUE(second);
    plat::Ref<KXUID> shared(object->sharedNodeDataUID());
    ASSERT_TRUE(shared);
    // Both objects are stored before either is loaded, so the second form cannot be touched by the
    // handing over that the first load sets off.
    const plat::Value storedFirst
        = object->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    const plat::Value storedSecond
        = second->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());

    plat::DocumentController* documents = plat::DocumentController::sharedDocumentController();
    documents->addDocument(document.get());
    KXCardGroupController* groups = stack->groupController();
    plat::Ref<plat::Object> one = load(storedFirst, groups);
    auto* view = plat::objectCast<KXSystemTextView>(one.get());
    ASSERT_TRUE(view);
    // Asserted before the lookup, since the index operator on a map would add an empty entry for a
    // missing key and hide the failure.
    ASSERT_EQ(groups->oldUIDsToNewUIDsMap().count(shared->stringValue()), 1u);
    const std::string handedTo = groups->oldUIDsToNewUIDsMap()[shared->stringValue()];
    EXPECT_EQ(view->sharedNodeDataUID()->stringValue(), shared->stringValue());
    bool kept = false;
    // The map tells which UID the old data was handed to; one of the controller's groups must also
    // hold node data under that UID, or the entry would point at nothing.
    for (const auto& group : groups->groups())
        for (const auto& old : group->nodeDataForOldVersionsSupport())
            kept |= old->nodeDataUID()->stringValue() == handedTo;
    EXPECT_TRUE(kept);

    plat::Ref<plat::Object> two = load(storedSecond, groups);
    auto* secondView = plat::objectCast<KXSystemTextView>(two.get());
    ASSERT_TRUE(secondView);
    EXPECT_EQ(secondView->sharedNodeDataUID()->stringValue(), shared->stringValue());
    // Both views must end up with the very same data. A second handing over would give the later
    // view data of its own, and edits would no longer show on both cards.
    EXPECT_EQ(secondView->nodeData(), view->nodeData());
    // The shared controller outlives the test and would go on listing the document.
    documents->removeDocument(document.get());
    // TearDown() detaches the text object but knows nothing of this stack, so the stack lets go of
    // the document here.
    stack->setSupport(nullptr);
}
