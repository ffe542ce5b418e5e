// The text-view and text-field objects the player edits, their live views, clicks on the text
// view, the laying out of glyph rectangles, and the mirroring of a field's editing steps into the
// document.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextLayout.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TextViewDriving.h"

#include <cmath>
#include <gtest/gtest.h>

using plat::Range;
using plat::Ref;

namespace {

// An editing session's plumbing as the player's text-field item sets it up: the field's edits go
// to an edit-mode manager, each registration mirrored into the document's manager by the helper.
// As a text view's delegate it notes the clicks (in the view's coordinates).
class Session : public KXNonOpaqueTextViewDelegate,
                public KXTextFieldDelegate,
                public KXRunTimeEditorUndoManagerDelegate {
public:
    Session()
    {
        // No event loop runs here to open and close groups, so automatic grouping is switched off
        // in both managers and event() draws the group boundaries by hand.
        documentUndo->setGroupsByEvent(false);
        editUndo->setGroupsByEvent(false);
        editUndo->setDelegate(this);
    }
    // Answers with the edit-mode manager, so the field never registers with the document's manager
    // directly. The document gets its steps only through the helper.
    plat::UndoManager* undoManagerForTextField(KXTextFieldView*) override { return editUndo.get(); }
    void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override
    {
        // Counted before mirroring, once per registration, so a test can tell how many undo
        // actions a piece of typing produced.
        ++registrations;
        helper->duplicateAction();
    }
    void textViewDidPerformClick(KXNonOpaqueTextView* view, plat::Event* event) override
    {
        // The event carries window coordinates, and a null source view means the window. The
        // stored point can therefore go straight back to the view's own lookups.
        clicks.push_back(view->convertPointFromView(event->locationInWindow(), nullptr));
    }
    // One user event: both managers' groups open around it.
    template <class F> void event(F step)
    {
        // The document's group opens first and closes last, so it is open around everything the
        // edit manager does, and a mirrored registration finds a group to join.
        documentUndo->beginUndoGrouping();
        editUndo->beginUndoGrouping();
        step();
        editUndo->endUndoGrouping();
        documentUndo->endUndoGrouping();
    }

    Ref<plat::UndoManager> documentUndo = plat::make<plat::UndoManager>();
    Ref<KXRunTimeEditorUndoManager> editUndo = plat::make<KXRunTimeEditorUndoManager>();
    // Has to stay below the two managers: members are initialised in the order they are declared,
    // and this one takes pointers to both.
    Ref<KXEditModeUndoHelper> helper
        = plat::make<KXEditModeUndoHelper>(nullptr, documentUndo.get(), editUndo.get(), nullptr);
    int registrations = 0;
    std::vector<plat::Point> clicks;
};

} // namespace

TEST(TextLayoutGlyphRects, CountUTF16UnitsAndFollowTheLines)
{
    Ref<plat::Font> font = plat::Font::createWithName("Helvetica", 12);
    // "a", a character outside the BMP (two units), "b".
    const auto glyphs = plat::glyphRectsOfTextLaidOut("a\xF0\x9F\x98\x80"
                                                      "b",
        *font, 0);
    // Three rectangles for four UTF-16 units. The middle character takes two, so the ranges start
    // at 0, 1 and 3.
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].characters, (Range { 0, 1 }));
    EXPECT_EQ(glyphs[1].characters, (Range { 1, 2 }));
    EXPECT_EQ(glyphs[2].characters, (Range { 3, 1 }));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_GT(glyphs[i].rect.size.width, 0) << i;
        EXPECT_GT(glyphs[i].rect.size.height, 0) << i;
        if (i > 0) {
            // Each rectangle starts where the last one ended or further right, so the width of 0
            // passed above did not break the line. The small tolerance absorbs rounding.
            EXPECT_GE(glyphs[i].rect.origin.x, glyphs[i - 1].rect.maxX() - 1e-6) << i;
        }
    }
    // Broken into lines: the second word starts a lower line at the left edge.
    const auto wrapped = plat::glyphRectsOfTextLaidOut("wide words", *font, 40);
    // One rectangle per character, the space included: "wide" takes 0 to 3, the space 4, and
    // "words" starts at 5.
    ASSERT_EQ(wrapped.size(), 10u);
    EXPECT_GT(wrapped[5].rect.origin.y, wrapped[0].rect.origin.y);
    EXPECT_NEAR(wrapped[5].rect.origin.x, 0, 1e-6);
    EXPECT_TRUE(plat::glyphRectsOfTextLaidOut("", *font, 0).empty());
}

TEST(TextViewClicks, LandOnTheGlyphTheyAimAtAndReachTheDelegate)
{
    plat::AutoreleasePool pool;
    Session session;
    Ref<KXNonOpaqueTextView> view = KXNonOpaqueTextView::create({ 0, 0, 300, 60 });
    view->setDelegate(&session);
    view->textStorage()->setAttributedString(*plat::AttributedString::createWithUTF8(
        "hello world", { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", 20)) } }));
    // A click on the left half of the glyph of "w": the caret goes before it.
    plat::LayoutManager* manager = view->layoutManager();
    // Character 6 is the "w", after the five letters of "hello" and the space. The lookup goes
    // from characters to glyphs first, as the layout manager measures glyph ranges.
    const plat::Rect glyph
        = manager->boundingRectForGlyphRange(manager->glyphRangeForCharacterRange({ 6, 1 }), view->textContainer());
    // The glyph's rectangle is relative to the text container, so the container's origin is added
    // to reach view coordinates.
    const plat::Point origin = view->textContainerOrigin();
    const plat::Point point { origin.x + glyph.origin.x + glyph.size.width / 4,
        origin.y + glyph.origin.y + glyph.size.height / 2 };
    view->mouseDown(textdriving::mouseEvent(view.get(), plat::EventType::LeftMouseDown, point).get());
    view->mouseUp(textdriving::mouseEvent(view.get(), plat::EventType::LeftMouseUp, point).get());
    // The press and the release together count as one click for the delegate.
    ASSERT_EQ(session.clicks.size(), 1u);
    EXPECT_EQ(view->selectedRange(), (Range { 6, 0 }));
    EXPECT_EQ(view->characterIndexForPoint(session.clicks[0]), 6u);
    // The 20-point font is the one laid out.
    EXPECT_GT(glyph.size.height, 18);
}

TEST(TextViewObject, TextFontSizeAndDuplicatesFollowTheObject)
{
    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    plat::UndoManager* undo = document->undoManager();
    // Each begin and end pair below then makes one undo step, which the undo calls further down
    // rely on.
    undo->setGroupsByEvent(false);
    Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    object->textViewData()->setRotatable(false);
    // Makes the duplicate further down arrive as a scroll view with the text view inside it.
    object->textViewData()->setScrollable(true);
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 200, 100 });
    auto card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { object });
    // Ties the card, and the text object in it, to the document whose undo manager groups and
    // reverts the edits below.
    card->setSupport(document.get());
    const auto sized = [](const std::string& text, double size) {
        return plat::AttributedString::createWithUTF8(
            text, { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", size)) } });
    };

    undo->beginUndoGrouping();
    object->setQuorText(*sized("one", 18));
    undo->endUndoGrouping();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    undo->beginUndoGrouping();
    // Zero, negative, NaN and infinite sizes are all refused, and the 18 points stay.
    for (float bad : { 0.0f, -3.0f, NAN, INFINITY }) object->setQuorFontSize(bad);
    undo->endUndoGrouping();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    undo->beginUndoGrouping();
    object->setQuorFontSize(9);
    undo->endUndoGrouping();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 9);
    undo->undo();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    // Two undos get past three groups: the refused sizes registered nothing and left no step
    // behind. The first undo took 9 back to 18, and this one takes away the text itself.
    undo->undo();
    EXPECT_EQ(object->quorText()->length(), 0u);

    // An emptied text keeps the attributes applied for its next text.
    undo->beginUndoGrouping();
    object->applyQuorTextAttributesDictionary(
        { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans Mono", 12)) } });
    undo->endUndoGrouping();
    // Kept in a local because find returns a pointer to the value, which must not outlive the
    // dictionary.
    const plat::Dictionary typing = object->quorTextAttributes();
    const plat::Value* font = typing.find(plat::FontAttributeName);
    ASSERT_TRUE(font);
    EXPECT_EQ(plat::objectCast<plat::Font>(font->asObject())->familyName(), "DejaVu Sans Mono");

    // Shown large enough to scroll.
    undo->beginUndoGrouping();
    // At 150 points the text is taller than the object's 100, so there is a distance for the
    // scroll position to be a fraction of.
    object->setQuorText(*sized("shown", 150));
    undo->endUndoGrouping();
    object->setVerticalScrollPosition(0.5);
    ASSERT_DOUBLE_EQ(object->verticalScrollPosition(), 0.5);
    Ref<plat::Object> copy = object->addDuplicateQuorSystemView();
    auto* duplicate = plat::objectCast<KXScrollView>(copy.get());
    ASSERT_TRUE(duplicate);
    auto* duplicateText = plat::objectCast<KXNonOpaqueTextView>(duplicate->documentView());
    ASSERT_TRUE(duplicateText);
    EXPECT_EQ(duplicateText->string(), "shown");
    // The copy takes over the scroll position along with the text, to within rounding.
    EXPECT_NEAR(duplicateText->quorScrollPosition(), 0.5, 1e-6);
    EXPECT_EQ(object->viewManager()->duplicates().size(), 1u);
    // The view manager lists a duplicate until it is removed here, so each add needs its matching
    // remove.
    object->removeDuplicateQuorSystemView(duplicate);
    EXPECT_TRUE(object->viewManager()->duplicates().empty());

    // Links are the titles' occurrences in the text.
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(object.get());
    undo->beginUndoGrouping();
    // "hown" occurs once in "shown", covering positions 1 to 4.
    KXHypertextLink* link = links->addLinkWithTitle("hown");
    undo->endUndoGrouping();
    ASSERT_TRUE(link);
    const std::u16string text = object->quorText()->characters();
    // Starts at a value that is no valid position, so the check below shows that the lookup wrote
    // to it.
    uint64_t start = 99;
    // Position 3 lies inside the link, and the start reported is that of the whole occurrence, 1,
    // not the position asked about.
    EXPECT_EQ(links->hypertextLinkAtPositionInTextStartPosition(3, text, &start), link);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(links->hypertextLinkAtPositionInTextStartPosition(0, text, nullptr), nullptr);
    // Position 9 is past the five characters and finds no link. The start pointer may be null when
    // the caller does not need it.
    EXPECT_EQ(links->hypertextLinkAtPositionInTextStartPosition(9, text, nullptr), nullptr);
}

TEST(TextFieldDouble, TheFieldEditorTypesAndReturnFiresTheAction)
{
    plat::AutoreleasePool pool;
    Session session;
    Ref<KXSystemTextField> object = KXUserObject::defaultObject<KXSystemTextField>();
    object->setQuorStringValue("ab");
    Ref<KXTextFieldView> field = object->addFieldEditorView();
    field->setDelegate(&session);
    EXPECT_EQ(field->stringValue(), "ab");

    // Not editing: no typing, no selection.
    field->typeString("x");
    field->setSelection({ 1, 0 });
    EXPECT_EQ(field->stringValue(), "ab");
    // Without an editing session the selection reads as an empty range at 0, whatever was set
    // before.
    EXPECT_EQ(field->fieldEditorSelectedRange(), (Range {}));

    field->beginEditing();
    field->setSelection({ 10, 5 });
    // The start is held to the length of the text and the length to what remains after it: { 10, 5
    // } over two characters becomes { 2, 0 }.
    EXPECT_EQ(field->fieldEditorSelectedRange(), (Range { 2, 0 }));
    field->setSelection({ 1, 0 });
    // One character in two UTF-8 bytes, typed between "a" and "b". It runs inside an event because
    // the managers do not open groups by themselves.
    session.event([&] { field->typeString("\xC3\xA9"); });
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(field->stringValue(),
        "a\xC3\xA9"
        "b");
    // Also shows that the typing refused before editing began registered nothing.
    EXPECT_EQ(session.registrations, 1);

    int actions = 0;
    field->setAction([&](KXTextFieldView*) { ++actions; });
    // The command a Return key sends, given directly. It fires the action once.
    field->doCommandBySelector(plat::Sel("insertNewline:"));
    EXPECT_EQ(actions, 1);
    field->setAction(nullptr);
    field->pressReturn();
    // With the action cleared, pressing Return is harmless and the count stays at 1.
    EXPECT_EQ(actions, 1);
}
