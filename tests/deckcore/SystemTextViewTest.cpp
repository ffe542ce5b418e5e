// The text-view object, model half: its two kinds' answers, the settings written to the node
// data (editable and selectable together, transparency putting the colour aside), the text
// setters that keep an emptied text's style, the stored form (old documents, wrong kinds, typing
// attributes that come back whole) and the sizing answers.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises the settings, text and stored form of one non-rotatable view per test. An observer
// gathers the did-changes posted for that view, so tests can count them by attribute. Undo is off
// until a test attaches the document with `withUndo`; from then on every change wrapped in `act`
// is one step for `undo`. Tests of the stored form write the full dictionary, alter it where
// needed and build a new object from it, so nothing can survive by staying in memory.
class SystemTextView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With grouping by event off, the groups are those that `act` opens, and one `undo` takes
        // back exactly one `act`.
        document->undoManager()->setGroupsByEvent(false);
        // Sized before the observer exists, so this change is not among the recorded ones. The
        // picture test below relies on 120 × 80.
        plat::query<KXMutableGeometryAttributes>(view.get())->setSize({ 120, 80 });
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                // Notifications of other phases, or without an attribute set, are skipped. The
                // reference taken below keeps the set alive after the callback returns.
                if (n->attributeChange() == KXAttributeDidChange && n->attributeProtocolSet())
                    didChanges.push_back(plat::Ref<NSEProtocolSet>(n->attributeProtocolSet()));
            },
            KXActualAttributeChanges, nullptr, view.get(), 0);
    }
    void TearDown() override
    {
        // The callback writes to `didChanges`, which is destroyed before the view, so observing
        // has to stop here. Stopping first also keeps whatever the next line posts out of the
        // record.
        watch->invalidate();
        // Parts the view from the document while both still exist.
        view->setSupport(nullptr);
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Changes from here on are undoable: each goes through `act`.
    void withUndo() { view->setSupport(document.get()); }
    void act(const std::function<void()>& change)
    {
        // Everything `change` registers falls into this one group and is undone together.
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    // Did-changes posted of `attribute` (alone or among others).
    int didChangesOf(const plat::Protocol& attribute) const
    {
        int count = 0;
        for (const auto& attributes : didChanges)
            if (attributes->containsProtocol(&attribute)) ++count;
        return count;
    }
    plat::Ref<KXSystemTextView> textView()
    {
        plat::Ref<KXSystemTextView> v = KXSystemTextView::defaultObject();
        v->setRotatableText(false);
        return v;
    }

    // The order of these members matters. They are destroyed from last to first: the view goes
    // before its document, and the pool goes last. `textView()` runs while the fixture is still
    // being built, before `watch` and `didChanges` exist, so it must not use them.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXSystemTextView> view = textView();
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<plat::Ref<NSEProtocolSet>> didChanges;
};

plat::Ref<plat::Font> font(double size) { return plat::FontManager::shared().userFontOfSize(size); }

} // namespace

TEST_F(SystemTextView, TheDefaultObjectIsAnEmptyRotatableText)
{
    // A new object is needed because the fixture's view has already been switched to the other
    // kind.
    plat::Ref<KXSystemTextView> fresh = KXSystemTextView::defaultObject();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isRotatableText());
    EXPECT_TRUE(fresh->isTransparent());
    EXPECT_EQ(fresh->borderType(), 0u);
    EXPECT_FALSE(fresh->isEditable());
    EXPECT_FALSE(fresh->isSelectable());
    EXPECT_FALSE(fresh->isScrollable());
    EXPECT_FALSE(fresh->hasVerticalScroller());
    EXPECT_TRUE(fresh->isEmpty());
    EXPECT_EQ(fresh->quorText()->length(), 0u);
    EXPECT_EQ(fresh->quorAlignment(), 0);
    EXPECT_TRUE(fresh->canRotate());
    EXPECT_TRUE(fresh->canFlipHorizontally());
}

TEST_F(SystemTextView, SelectableAndEditableAreWrittenTogether)
{
    withUndo();
    act([&] { view->setEditable(false); });
    ASSERT_FALSE(view->isEditable());
    // Selecting cannot be turned on by itself: with editing off, this leaves both answers false.
    // Turning editing on below brings both.
    act([&] { view->setSelectable(true); });
    EXPECT_FALSE(view->isSelectable());
    EXPECT_FALSE(view->isEditable());

    // Dropped so that the counts below cover the next change alone.
    didChanges.clear();
    act([&] { view->setEditable(true); });
    EXPECT_TRUE(view->isEditable());
    EXPECT_TRUE(view->isSelectable());
    EXPECT_EQ(undo()->undoActionName(), "Change Editabling");
    // Editable views can no longer be dragged, resized or rotated: one did-change of each.
    EXPECT_FALSE(view->canBeDraggable());
    // Exactly one is expected: none would leave observers with the old answer, and two would mean
    // the same change was posted twice.
    EXPECT_EQ(didChangesOf(KXCardObjectDraggableAttribute::protocol()), 1);
    EXPECT_EQ(didChangesOf(KXCardObjectResizableAttribute::protocol()), 1);
    EXPECT_EQ(didChangesOf(KXCardObjectRotatableAttribute::protocol()), 1);

    // The rotatable kind answers "not editable" but keeps the flags for the way back.
    act([&] { view->setRotatableText(true); });
    EXPECT_FALSE(view->isEditable());
    act([&] { view->setRotatableText(false); });
    EXPECT_TRUE(view->isEditable());

    act([&] { view->setEditable(false); });
    EXPECT_FALSE(view->isEditable());
    EXPECT_FALSE(view->isSelectable());
    // Takes back the last `act`, which turned editing off. Both flags return in this one step
    // because they were written together.
    undo()->undo();
    EXPECT_TRUE(view->isEditable());
    EXPECT_TRUE(view->isSelectable());
}

TEST_F(SystemTextView, TransparencyPutsTheColourAsideAndBringsItBack)
{
    withUndo();
    plat::Ref<plat::Color> red = plat::Color::createSRGB(1, 0, 0, 1);
    act([&] { view->setBackgroundColor(red.get()); });
    EXPECT_FALSE(view->isTransparent());

    act([&] { view->setTransparent(true); });
    EXPECT_TRUE(view->isTransparent());
    // Transparency is undone under the name of a colour change, since it works by replacing the
    // background colour.
    EXPECT_EQ(undo()->undoActionName(), "Setting Background Color");
    act([&] { view->setTransparent(false); });
    EXPECT_TRUE(view->backgroundColor()->isEqual(red.get()));

    // One undo step gives back the transparent colour and the colour put aside together.
    undo()->undo();
    EXPECT_TRUE(view->isTransparent());
    undo()->undo();
    EXPECT_TRUE(view->backgroundColor()->isEqual(red.get()));

    // No colour is stored as white at 0.57.
    act([&] { view->setBackgroundColor(nullptr); });
    ASSERT_TRUE(view->backgroundColor());
    EXPECT_NEAR(view->backgroundColor()->alpha(), 0.57, 1e-9);
    EXPECT_NEAR(view->backgroundColor()->rgba().red, 1, 1e-9);
}

TEST_F(SystemTextView, AnEmptiedTextKeepsItsStyleAndAttributesApplyOnlyWhileEmpty)
{
    plat::Ref<plat::Color> red = plat::Color::createSRGB(1, 0, 0, 1);
    // Applied while the view is empty, so it becomes the typing style. The text set next is built
    // with `quorTextAttributes()` and carries the same 24 points and red.
    view->applyQuorTextAttributesDictionary(plat::Dictionary {
        { plat::FontAttributeName, plat::Value(font(24)) }, { plat::ForegroundColorAttributeName, plat::Value(red) } });
    view->setQuorText(*plat::AttributedString::createWithUTF8("Hello", view->quorTextAttributes()));
    EXPECT_FALSE(view->isEmpty());

    // The empty string brings no attributes with it, so the size and colour found below must have
    // been kept by the view.
    view->setQuorText(*plat::AttributedString::create());
    EXPECT_TRUE(view->isEmpty());
    EXPECT_EQ(view->quorText()->length(), 0u);
    EXPECT_FLOAT_EQ(view->quorFontSize(), 24);
    plat::Ref<plat::Color> colour = view->textColor();
    ASSERT_TRUE(colour);
    EXPECT_TRUE(colour->isEqual(red.get()));

    // Attributes set for the stored typing style apply only to an empty view.
    view->setQuorText(*plat::AttributedString::createWithUTF8("Kept", view->quorTextAttributes()));
    // The view has text here, so the 9 points are ignored and the size stays 24.
    view->setQuorTextAttributes(plat::Dictionary { { plat::FontAttributeName, plat::Value(font(9)) } });
    EXPECT_FLOAT_EQ(view->quorFontSize(), 24);
}

TEST_F(SystemTextView, ReplacingRangesAppliesEachToTheTextTheLastOneLeft)
{
    view->setQuorPlainText("abcdef");
    // "xbcdef" -> "xbxdef"; the third range runs past the end and is cut; the fourth starts past it.
    view->replaceObjectStringInRanges("x", { { 0, 1 }, { 2, 1 }, { 4, 100 }, { 40, 2 } });
    EXPECT_EQ(view->quorPlainText(), "xbxdx");
}

TEST_F(SystemTextView, SizingAnswersFollowTheSizeAndTheAlignment)
{
    plat::query<KXMutableGeometryAttributes>(view.get())->setSize({ 100.2, 50 });
    const KXTextObjectAutoresizingOptions options = view->quorAutoresizingOptions();
    // The width is rounded up, 100.2 to 101, while the whole height of 50 stays as it is.
    EXPECT_EQ(options.width, 101);
    EXPECT_EQ(options.height, 50);
    EXPECT_FALSE(options.fixedWidth);
    EXPECT_FALSE(options.fixedHeight);
    // The default size does not follow the size set above.
    EXPECT_EQ(view->defaultSize(), (plat::Size { 89, 97 }));
    view->setQuorPlainText("text");
    // Pairs of alignment and expected side: alignments 1 and 2 have sides of their own, 2 and 4,
    // and the others answer 0.
    const std::pair<int64_t, int64_t> cases[] = { { 0, 0 }, { 1, 2 }, { 2, 4 }, { 3, 0 }, { 4, 0 } };
    for (auto [alignment, side] : cases) {
        view->setQuorAlignment(alignment);
        EXPECT_EQ(view->stickyHorizontalSideForAutoresizing(), side) << alignment;
    }
}

TEST_F(SystemTextView, ASearchIndexAskingThroughTheBaseGetsTheText)
{
    view->setQuorName("Notes");
    view->setQuorPlainText("Some words");
    // Asked through a base pointer, so the answers must come from virtual overrides; a method that
    // only hid the base's would not be reached.
    KXUserObject* object = view.get();
    const std::vector<std::string> supported = object->supportedMDAttributes();
    // Exactly one: the attribute must be neither missing nor added twice to the list.
    EXPECT_EQ(std::count(supported.begin(), supported.end(), "kMDItemTextContent"), 1);
    // The order counts too: the name comes first, then the text.
    EXPECT_EQ(object->valuesForMDAttribute("kMDItemTextContent"),
        (plat::Array { plat::Value("Notes"), plat::Value("Some words") }));
    EXPECT_TRUE(object->valuesForMDAttribute("kMDItemAuthors").empty());
}

TEST_F(SystemTextView, EmptyObjectsAreEqualWhateverTheirTypingStyle)
{
    // Built from the view's own dictionary, so the typing style changed next is the difference
    // under test.
    plat::Ref<KXSystemTextView> other = plat::objectCast<KXSystemTextView>(
        KXNode::nodeWithDictionary(KXSystemTextView::classObject(), view->fullDictionaryRepresentation()));
    ASSERT_TRUE(other);
    other->applyQuorTextAttributesDictionary(plat::Dictionary { { plat::FontAttributeName, plat::Value(font(30)) } });
    EXPECT_TRUE(view->isQuorEqual(other.get()));
    // Once one side has text, the two objects no longer count as equal.
    other->setQuorText(*plat::AttributedString::createWithUTF8("different"));
    EXPECT_FALSE(view->isQuorEqual(other.get()));
}

TEST_F(SystemTextView, AnEmptiedViewStoredAndReadKeepsItsWholeTypingStyle)
{
    plat::Ref<plat::Color> blue = plat::Color::createSRGB(0, 0, 1, 1);
    // The values are chosen to show loss: a whole number, a fraction and a negative width must
    // each come back with kind and sign intact.
    view->applyQuorTextAttributesDictionary(plat::Dictionary { { plat::FontAttributeName, plat::Value(font(18)) },
        { plat::ForegroundColorAttributeName, plat::Value(blue) },
        { plat::UnderlineStyleAttributeName, plat::Value(1) }, { plat::KernAttributeName, plat::Value(2.5) },
        { plat::StrokeWidthAttributeName, plat::Value(-3.0) } });
    view->setQuorText(*plat::AttributedString::create());

    plat::Value stored = view->fullDictionaryRepresentation();
    // A default object is rotatable, so the "not rotatable" answer at the end also has to come
    // from the dictionary.
    auto read = plat::objectCast<KXSystemTextView>(KXNode::nodeWithDictionary(KXSystemTextView::classObject(), stored));
    ASSERT_TRUE(read);
    const plat::Dictionary typing = read->quorTextAttributes();
    // Presence is asserted first because `find` gives a pointer, null for a missing key, that the
    // next line follows.
    ASSERT_TRUE(typing.contains(plat::UnderlineStyleAttributeName));
    EXPECT_EQ(typing.find(plat::UnderlineStyleAttributeName)->asInt(), 1);
    ASSERT_TRUE(typing.contains(plat::KernAttributeName));
    EXPECT_DOUBLE_EQ(typing.find(plat::KernAttributeName)->asDouble(), 2.5);
    ASSERT_TRUE(typing.contains(plat::StrokeWidthAttributeName));
    EXPECT_DOUBLE_EQ(typing.find(plat::StrokeWidthAttributeName)->asDouble(), -3.0);
    EXPECT_FLOAT_EQ(read->quorFontSize(), 18);
    EXPECT_TRUE(read->isEmpty());
    EXPECT_FALSE(read->isRotatableText());
}

TEST_F(SystemTextView, OlderAndDamagedStoredFormsReadWithoutLosingTheRest)
{
    view->setQuorPlainText("Stored text");
    // The variants below each start from this dictionary and change just the keys they are about.
    const plat::Value good = view->fullDictionaryRepresentation();
    ASSERT_TRUE(good.isDictionary());
    auto read = [](plat::Value dictionary) {
        return plat::objectCast<KXSystemTextView>(
            KXNode::nodeWithDictionary(KXSystemTextView::classObject(), dictionary));
    };

    // Without "isEmpty" a stored text counts as empty (the text itself is kept).
    plat::Value noFlag = good;
    noFlag.mutableDictionary().remove("isEmpty");
    plat::Ref<KXSystemTextView> a = read(noFlag);
    ASSERT_TRUE(a);
    // The missing flag reads as empty although the text is there, so code that asks `isEmpty` may
    // disagree with the text's length.
    EXPECT_TRUE(a->isEmpty());
    EXPECT_EQ(a->quorPlainText(), "Stored text");

    // Values of the wrong kinds are left out; the rest loads.
    plat::Value damaged = good;
    // A number stands where text data belongs, a string where a dictionary does, and an array
    // where a flag does. None of them may make the load fail.
    for (const auto& [key, value] : plat::Dictionary { { "quorText-EXMultiRepresentations", plat::Value(12) },
             { "quorTextAttributes-EXUseKeyedArchiver", plat::Value("not a dictionary") },
             { "isEmpty", plat::Value(plat::Array {}) } })
        damaged.mutableDictionary().set(key, value);
    plat::Ref<KXSystemTextView> b = read(damaged);
    ASSERT_TRUE(b);
    // A default object would answer true, so this shows that the undamaged settings were still
    // read.
    EXPECT_FALSE(b->isRotatableText());

    // A document older than separate node data: its flags move to the node data.
    plat::Value old = good;
    // Taking out the node data makes the dictionary look like an old document, whose flags lie at
    // the top level as set below.
    old.mutableDictionary().remove(KXLocalNodeDataKey);
    old.mutableDictionary().set("selectable", plat::Value(true));
    old.mutableDictionary().set("scrollBarSize", plat::Value(1));
    old.mutableDictionary().set("rotatable", plat::Value(false));
    plat::Ref<KXSystemTextView> c = read(old);
    ASSERT_TRUE(c);
    // Asked of the node data itself, to show that the flag was moved there.
    EXPECT_TRUE(c->textViewData()->isSelectable());
    EXPECT_EQ(c->scrollBarSize(), 1u);
}

TEST_F(SystemTextView, ATranslucentOrPatternedBackgroundIsStoredAsAPictureOfTheWholeText)
{
    const double base[] = { 0, 1, 0, 1 };
    // The pattern draws nothing, which is enough here: the question is whether a picture is
    // needed, not how it looks.
    auto pattern = plat::Color::createWithPattern(plat::ColorSpace::createPattern(plat::ColorSpace::sRGB()),
        plat::Pattern::create(
            { 0, 0, 1, 1 }, {}, 1, 1, plat::PatternTiling::NoDistortion, false, [](plat::GraphicsContext&) {}),
        base);
    // The limit lies between 0.999 and 0.9995: an alpha of 0.9995 still counts as opaque, and
    // 0.999 needs a picture. A pattern needs one too, while a transparent view needs none even
    // with a colour of alpha 0.5.
    const struct {
        plat::Ref<plat::Color> colour;
        bool transparent;
        bool needed;
    } cases[] = {
        { plat::Color::createDeviceRGB(1, 0, 0, 1), false, false },
        { plat::Color::createDeviceRGB(1, 0, 0, 0.9995), false, false },
        { plat::Color::createDeviceRGB(1, 0, 0, 0.999), false, true },
        { pattern, false, true },
        { plat::Color::createDeviceRGB(1, 0, 0, 0.5), true, false },
    };
    for (const auto& c : cases) {
        // The order matters: an earlier case may have left the view transparent, so that is lifted
        // first, then the colour is set, and then the case's transparency is applied over it.
        view->setTransparent(false);
        view->setBackgroundColor(c.colour.get());
        view->setTransparent(c.transparent);
        EXPECT_EQ(view->needsToStoreBackgroundAsImage(), c.needed) << c.colour->alpha();
    }

    // The picture covers the view, or the text where it runs longer, in the colour.
    view->setTransparent(false);
    view->setBackgroundColor(plat::Color::createDeviceRGB(0, 0, 1, 0.5).get());
    plat::Ref<plat::PlatformImage> picture = view->imageFromBackground();
    ASSERT_TRUE(picture);
    // The view has no text yet, so the picture has just the view's own size.
    EXPECT_EQ(picture->size(), plat::Size(120, 80));
    std::string lines;
    // Thirty lines run well past the view's height of 80, so the picture must grow downwards while
    // its width stays 120.
    for (int i = 0; i < 30; ++i) lines += "A line of the text\n";
    view->setQuorText(*plat::AttributedString::createWithUTF8(lines, view->quorTextAttributes()));
    picture = view->imageFromBackground();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, 120);
    EXPECT_GT(picture->size().height, 200);
    // Rounded up because the height may be fractional and the buffer needs whole rows; rounding
    // down would lose the last one.
    const auto height = size_t(std::ceil(picture->size().height));
    // Zeroed, so a part the picture does not cover stays transparent and fails the alpha check. It
    // is declared before the bitmap that draws into it and therefore outlives it.
    std::vector<uint32_t> pixels(120 * height, 0);
    auto bitmap = plat::BitmapContext::create(
        pixels.data(), 120, height, 8, 120 * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    picture->drawInRect(*bitmap, plat::Rect({}, picture->size()));
    // Drawing has to reach `pixels` before they are read directly.
    bitmap->flush();
    // Half-transparent blue, premultiplied, near the top of the picture and at its bottom row.
    for (size_t row : { size_t(1), height - 1 }) {
        // Column 60 is the middle of the 120 wide row. The last row lies far below the view's
        // height of 80, so finding colour there shows the picture is filled to its end.
        const uint32_t word = pixels[row * 120 + 60];
        // Alpha 0.5 of 255 is 127.5, stored as about 128. Premultiplying gives full blue the same
        // value, hence the same check on the low byte.
        EXPECT_NEAR(int(word >> 24), 128, 2) << row;
        EXPECT_NEAR(int(word & 0xFF), 128, 2) << row;
        // The shift binds tighter than the mask, so this takes the two middle bytes, the other
        // colour parts, which must be exactly zero.
        EXPECT_EQ(word >> 8 & 0xFFFF, 0u) << row;
    }
}
