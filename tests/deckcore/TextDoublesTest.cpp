// The text-view and text-field objects the player edits, their live views, the laying out of
// glyph rectangles, and the mirroring of an editing session's undo steps into the document.
#include "deckcore/app/KXRunTimeEditorUndoManager.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/text/KXSystemTextViewStandIn.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <cmath>
#include <gtest/gtest.h>

using plat::Range;
using plat::Ref;

namespace {

// An editing session's plumbing as the player's text items set it up: the view's edits go to an
// edit-mode manager, each registration mirrored into the document's manager by the helper.
class Session : public KXTextViewDelegate, public KXTextFieldDelegate, public KXRunTimeEditorUndoManagerDelegate {
public:
    Session()
    {
        documentUndo->setGroupsByEvent(false);
        editUndo->setGroupsByEvent(false);
        editUndo->setDelegate(this);
    }
    plat::UndoManager* undoManagerForTextView(KXNonOpaqueTextView*) override { return editUndo.get(); }
    plat::UndoManager* undoManagerForTextField(KXTextFieldView*) override { return editUndo.get(); }
    void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override
    {
        ++registrations;
        helper->duplicateAction();
    }
    void textDidChange(KXNonOpaqueTextView*) override { ++changes; }
    void textViewDidPerformClick(KXNonOpaqueTextView*, plat::Point at) override { clicks.push_back(at); }
    // One user event: both managers' groups open around it.
    template <class F> void event(F step)
    {
        documentUndo->beginUndoGrouping();
        editUndo->beginUndoGrouping();
        step();
        editUndo->endUndoGrouping();
        documentUndo->endUndoGrouping();
    }

    Ref<plat::UndoManager> documentUndo = plat::make<plat::UndoManager>();
    Ref<KXRunTimeEditorUndoManager> editUndo = plat::make<KXRunTimeEditorUndoManager>();
    Ref<KXEditModeUndoHelper> helper
        = plat::make<KXEditModeUndoHelper>(nullptr, documentUndo.get(), editUndo.get(), nullptr);
    int registrations = 0;
    int changes = 0;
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
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].characters, (Range { 0, 1 }));
    EXPECT_EQ(glyphs[1].characters, (Range { 1, 2 }));
    EXPECT_EQ(glyphs[2].characters, (Range { 3, 1 }));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_GT(glyphs[i].rect.size.width, 0) << i;
        EXPECT_GT(glyphs[i].rect.size.height, 0) << i;
        if (i > 0) {
            EXPECT_GE(glyphs[i].rect.origin.x, glyphs[i - 1].rect.maxX() - 1e-6) << i;
        }
    }
    // Broken into lines: the second word starts a lower line at the left edge.
    const auto wrapped = plat::glyphRectsOfTextLaidOut("wide words", *font, 40);
    ASSERT_EQ(wrapped.size(), 10u);
    EXPECT_GT(wrapped[5].rect.origin.y, wrapped[0].rect.origin.y);
    EXPECT_NEAR(wrapped[5].rect.origin.x, 0, 1e-6);
    EXPECT_TRUE(plat::glyphRectsOfTextLaidOut("", *font, 0).empty());
}

TEST(TextAttributedString, EditsKeepRunsAndCharactersWhole)
{
    const plat::Dictionary bold { { KXFontNameTextAttribute, "Helvetica-Bold" } };
    const plat::Dictionary link { { KXLinkTextAttribute, "https://example.org" } };
    KXAttributedString text("ab\xF0\x9F\x98\x80"
                            "c",
        bold); // a b 😀 c: 5 units
    ASSERT_EQ(text.length(), 5u);
    text.replaceCharactersInRange({ 1, 0 }, u"xy", link);
    EXPECT_EQ(text.string(),
        "axyb\xF0\x9F\x98\x80"
        "c");
    EXPECT_EQ(text.attributesAtIndex(0), bold);
    EXPECT_EQ(text.attributesAtIndex(2), link);
    EXPECT_EQ(text.attributesAtIndex(3), bold);
    EXPECT_TRUE(text.attributesAtIndex(99).empty());

    // The pair is units 4 and 5.
    EXPECT_EQ(text.characterRangeBefore(6), (Range { 4, 2 }));
    EXPECT_EQ(text.characterRangeBefore(5), (Range { 3, 1 })); // inside the pair: the character before it
    EXPECT_EQ(text.characterRangeBefore(0), (Range { 0, 0 }));
    EXPECT_EQ(text.characterBoundaryAtOrAfter(5), 6u);
    EXPECT_EQ(text.characterBoundaryAtOrAfter(99), text.length());

    // Equal only with the same attributes character by character.
    KXAttributedString plain("axyb\xF0\x9F\x98\x80"
                             "c");
    EXPECT_FALSE(plain.isExtraEqualToAttributedString(text));
    plain.setAttributesInRange({ 0, plain.length() }, bold);
    plain.setAttributesInRange({ 1, 2 }, link);
    EXPECT_TRUE(plain.isExtraEqualToAttributedString(text));
    EXPECT_EQ(text.substring({ 1, 2 }).string(), "xy");
}

TEST(TextViewDouble, EditsRegisterUndoThatTheDocumentMirrorsUntilTheSessionEnds)
{
    plat::AutoreleasePool pool;
    Session session;
    Ref<KXNonOpaqueTextView> view = KXNonOpaqueTextView::create({ 0, 0, 200, 100 });
    view->setDelegate(&session);
    view->setAllowsUndo(true);
    view->setTextStorage(KXAttributedString("x"));
    view->setSelection({ 1, 0 });

    session.event([&] { view->typeString("ab"); });
    session.event([&] { view->typeString("\xF0\x9F\x98\x80"); });
    EXPECT_EQ(view->textStorage().string(), "xab\xF0\x9F\x98\x80");
    EXPECT_EQ(view->selectedRange(), (Range { 5, 0 }));
    EXPECT_EQ(session.registrations, 3);
    EXPECT_EQ(session.documentUndo->undoGroupCount(), 2u);

    // Undo in the document steps the editor back one event.
    session.documentUndo->undo();
    EXPECT_EQ(view->textStorage().string(), "xab");
    session.documentUndo->redo();
    EXPECT_EQ(view->textStorage().string(), "xab\xF0\x9F\x98\x80");

    // deleteBackward takes the whole pair, then one unit.
    session.event([&] { view->doCommandBySelector(plat::Sel("deleteBackward:")); });
    EXPECT_EQ(view->textStorage().string(), "xab");
    // An undo in the editor itself takes the document back with it.
    view->undoManager()->undo();
    EXPECT_EQ(view->textStorage().string(), "xab\xF0\x9F\x98\x80");
    EXPECT_EQ(session.documentUndo->redoGroupCount(), 1u);

    // The end of the session leaves nothing of it in the document.
    session.helper->finishDuplicating(true);
    EXPECT_FALSE(session.documentUndo->canUndo());
    session.event([&] { view->typeString("z"); });
    EXPECT_FALSE(session.documentUndo->canUndo());
    EXPECT_GT(session.changes, 0);
}

TEST(TextViewDouble, ClicksLandOnTheGlyphTheyAimAt)
{
    plat::AutoreleasePool pool;
    Session session;
    Ref<KXNonOpaqueTextView> view = KXNonOpaqueTextView::create({ 0, 0, 300, 60 });
    view->setDelegate(&session);
    view->setTextStorage(KXAttributedString("hello world", { { KXFontSizeTextAttribute, 20.0 } }));
    view->clickAtGlyph(6);
    ASSERT_EQ(session.clicks.size(), 1u);
    EXPECT_EQ(view->selectedRange(), (Range { 6, 0 }));
    auto hit = view->characterAtPoint(session.clicks[0]);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->characters, (Range { 6, 1 }));
    // The 20-point font is the one laid out.
    EXPECT_GT(hit->rect.size.height, 18);
    EXPECT_FALSE(view->characterAtPoint({ 299, 59 }));
    EXPECT_FALSE(view->characterAtPoint({ NAN, 1 }));
    view->clickAtGlyph(99);
    EXPECT_EQ(session.clicks.size(), 1u);
}

TEST(TextViewObject, TextFontSizeAndDuplicatesFollowTheObject)
{
    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    plat::UndoManager* undo = document->undoManager();
    undo->setGroupsByEvent(false);
    Ref<KXStandInTextView> object = KXUserObject::defaultObject<KXStandInTextView>();
    auto card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { object });
    card->setSupport(document.get());

    undo->beginUndoGrouping();
    object->setQuorText(KXAttributedString("one", { { KXFontSizeTextAttribute, 18.0 } }));
    undo->endUndoGrouping();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    for (float bad : { 0.0f, -3.0f, NAN, INFINITY }) object->setQuorFontSize(bad);
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    undo->beginUndoGrouping();
    object->setQuorFontSize(9);
    undo->endUndoGrouping();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 9);
    undo->undo();
    EXPECT_FLOAT_EQ(object->quorFontSize(), 18);
    undo->undo();
    EXPECT_TRUE(object->quorText().empty());

    // An emptied text keeps the attributes applied for its next text.
    object->applyQuorTextAttributesDictionary({ { KXFontNameTextAttribute, "Courier" } });
    EXPECT_EQ(object->quorTextAttributes()[KXFontNameTextAttribute].asString(), "Courier");

    undo->beginUndoGrouping();
    object->setQuorText(KXAttributedString("shown"));
    undo->endUndoGrouping();
    object->setVerticalScrollPosition(0.5);
    Ref<KXTextScrollView> duplicate = object->addDuplicateQuorSystemView();
    EXPECT_EQ(duplicate->documentView()->textStorage().string(), "shown");
    EXPECT_DOUBLE_EQ(duplicate->documentView()->quorScrollPosition(), 0.5);
    EXPECT_EQ(object->duplicateViews().size(), 1u);
    object->removeDuplicateQuorSystemView(duplicate.get());
    EXPECT_TRUE(object->duplicateViews().empty());

    auto link = plat::make<KXHypertextLink>("hown");
    object->addHypertextLink(link.get(), { 1, 4 });
    uint64_t start = 99;
    EXPECT_EQ(object->hypertextLinkAtPositionInTextStartPosition(3, object->quorText(), &start), link.get());
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(object->hypertextLinkAtPositionInTextStartPosition(0, object->quorText(), nullptr), nullptr);
    EXPECT_EQ(object->hypertextLinkAtPositionInTextStartPosition(9, object->quorText(), nullptr), nullptr);
}

TEST(TextFieldDouble, TheFieldEditorTypesAndReturnFiresTheAction)
{
    plat::AutoreleasePool pool;
    Session session;
    Ref<KXSystemTextField> object = KXUserObject::defaultObject<KXSystemTextField>();
    object->setQuorStringValue("ab");
    Ref<KXTextFieldView> field = object->addDuplicateQuorSystemView();
    field->setDelegate(&session);
    EXPECT_EQ(field->stringValue(), "ab");

    // Not editing: no typing, no selection.
    field->typeString("x");
    field->setSelection({ 1, 0 });
    EXPECT_EQ(field->stringValue(), "ab");
    EXPECT_EQ(field->fieldEditorSelectedRange(), (Range {}));

    field->beginEditing();
    field->setSelection({ 10, 5 });
    EXPECT_EQ(field->fieldEditorSelectedRange(), (Range { 2, 0 }));
    field->setSelection({ 1, 0 });
    session.event([&] { field->typeString("\xC3\xA9"); });
    EXPECT_EQ(field->stringValue(),
        "a\xC3\xA9"
        "b");
    EXPECT_EQ(session.registrations, 1);

    int actions = 0;
    field->setAction([&](KXTextFieldView*) { ++actions; });
    field->doCommandBySelector(plat::Sel("insertNewline:"));
    EXPECT_EQ(actions, 1);
    field->setAction(nullptr);
    field->pressReturn();
    EXPECT_EQ(actions, 1);
}
