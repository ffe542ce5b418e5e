// Editing text views and fields in the player: a session's steps are mirrored into the document
// while it runs, and an activation's edits become one undoable change of the document, an emptied text keeps its style,
// typing and deleting while inactive keep to whole characters within the text as it is now, links run their own
// actions, and a field's Return stores the string and runs the click actions once. The text views are the real
// text-view object and its live views, without a window.
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXInteractiveTextFieldObject.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/TextViewDriving.h"

#include <gtest/gtest.h>

using plat::Range;
using plat::Ref;

namespace {

const char* const kFace = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units

plat::Dictionary fontAttributes(const char* family, double size)
{
    return { { plat::FontAttributeName, plat::Value(plat::Font::createWithName(family, size)) } };
}

// The family and size of the font in `attributes` ("" without one).
std::string fontOf(const plat::Dictionary& attributes)
{
    const plat::Value* font = attributes.find(plat::FontAttributeName);
    auto* f = font ? plat::objectCast<plat::Font>(font->asObject()) : nullptr;
    return f ? f->familyName() + " " + std::to_string(int(f->size())) : "";
}

Ref<plat::AttributedString> styled(const std::string& text, const plat::Dictionary& attributes = {})
{
    return plat::AttributedString::createWithUTF8(text, attributes);
}

std::string textViewEditingTextOf(KXSystemTextView* object) { return object->quorText()->string(); }

bool textViewEditingHasDuplicates(KXSystemTextView* object) { return !object->viewManager()->duplicates().empty(); }

// Hits the one object it knows wherever its frame is (user space is view space here).
class FrameNodeHitTester : public KXCanvasHitTester {
    QUOR_OBJECT(FrameNodeHitTester, KXCanvasHitTester)
public:
    plat::Object* hitTestNodeAtPoint(plat::Point point) override
    {
        auto* geometry = plat::query<KXGeometryAttributes>(node);
        return geometry && plat::rectContainsPoint(geometry->frameBoundingRect(), point) ? node : nullptr;
    }
    plat::Object* node = nullptr;
};

// The interaction layer as the text items see it: the card's view, and a record of the actions
// the items ask it to send.
class TextLayer : public KXSimpleCanvasSublayer, public KXInteractiveCanvasContext, public KXCanvasLayerContext {
    QUOR_OBJECT(TextLayer, KXSimpleCanvasSublayer)
public:
    KXCanvasLayerContext* context() const override { return const_cast<TextLayer*>(this); }
    plat::View* renderingView() const override { return view.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester.get(); }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }
    KXUserObjectView* nodeVisualizationDisabling() const override { return nullptr; }
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForResizableItemWithMouseDownEventWasResized(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(plat::Object*, plat::Event*, bool*) override { }
    void sendClickActionsForItemIfNeeded(plat::Object*) override { sent.push_back("click"); }
    void sendDropOffActionsFromItemIfNeeded(plat::Object*) override { sent.push_back("drop-off"); }
    bool itemHasClickActions(plat::Object*) override { return false; }
    void sendClickActionsForHypertextLink(plat::Object* link) override
    {
        sent.push_back("link " + plat::objectCast<KXHypertextLink>(link)->title());
    }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    plat::Ref<KXCursor> defaultInteractiveModeCursor() override { return nullptr; }
    void deactivateInteractiveItem(plat::Object*) override { }
    bool resignFirstResponder() override { return true; }

    Ref<KXView> view = KXView::create({ 0, 0, 640, 480 });
    Ref<FrameNodeHitTester> hitTester = plat::make<FrameNodeHitTester>();
    std::vector<std::string> sent;
};

class TextEditing : public ::testing::Test {
protected:
    void SetUp() override { undo()->setGroupsByEvent(false); }
    void TearDown() override { plat::setURLOpenerForTesting(nullptr); }

    plat::UndoManager* undo() { return document->undoManager(); }
    // One user event: what it registers in the document is one group.
    template <class F> void event(F step)
    {
        undo()->beginUndoGrouping();
        step();
        undo()->endUndoGrouping();
    }
    template <class T> Ref<T> place(Ref<T> object, plat::Rect frame)
    {
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
        card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { object });
        card->setSupport(document.get());
        layer->hitTester->node = object.get();
        return object;
    }
    // An editable, selectable text view of 200 × 100 at the card's origin.
    Ref<KXSystemTextView> textView(const std::string& text, plat::Dictionary attributes = {})
    {
        Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
        KXSystemTextViewData* data = object->textViewData();
        data->setRotatable(false);
        data->setEditable(true);
        data->setSelectable(true);
        data->setScrollable(true);
        place(object, { 0, 0, 200, 100 });
        undo()->disableUndoRegistration();
        object->setQuorText(*styled(text, attributes));
        undo()->enableUndoRegistration();
        return object;
    }
    // Activates, runs `edit` on the live text view, deactivates; each step its own event.
    void editSession(KXInteractiveTextViewObject* item, const std::function<void(KXNonOpaqueTextView*)>& edit)
    {
        event([&] { item->activateInCanvasLayer(layer.get()); });
        ASSERT_TRUE(item->isActive());
        edit(item->activeTextView());
        event([&] { item->deactivate(); });
    }
    static void type(TextEditing* self, KXNonOpaqueTextView* view, const std::string& text)
    {
        self->event([&] { textdriving::typeString(view, text); });
    }

    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<TextLayer> layer = plat::make<TextLayer>();
    Ref<KXUserObject> card;
};

} // namespace

QUOR_DEFINE_CLASS(FrameNodeHitTester, "TextEditingFrameNodeHitTester")
QUOR_DEFINE_CLASS(
    TextLayer, "TextEditingLayer", [](plat::Class& c) { c.adopt(KXInteractiveCanvasContext::protocol()); })

TEST_F(TextEditing, AnActivationsEditsAreOneUndoStepOfTheDocument)
{
    auto object = textView("start");
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    editSession(item.get(), [&](KXNonOpaqueTextView* view) {
        EXPECT_TRUE(textViewEditingHasDuplicates(object.get()));
        view->setSelectedRange({ 5, 0 });
        type(this, view, "abc");
        event([&] { view->doCommandBySelector(plat::Sel("deleteBackward:")); });
        // Each change reaches the object at once.
        EXPECT_EQ(textViewEditingTextOf(object.get()), "startab");
        EXPECT_TRUE(item->hasUndoHelper());
    });
    EXPECT_FALSE(item->isActive());
    EXPECT_FALSE(textViewEditingHasDuplicates(object.get()));
    EXPECT_EQ(item->lastCursorLocation(), 7u);
    EXPECT_EQ(undo()->undoGroupCount(), 1u);
    undo()->undo();
    EXPECT_EQ(textViewEditingTextOf(object.get()), "start");
    undo()->redo();
    EXPECT_EQ(textViewEditingTextOf(object.get()), "startab");

    // A session without edits leaves nothing.
    editSession(item.get(), [](KXNonOpaqueTextView*) {});
    EXPECT_EQ(undo()->undoGroupCount(), 1u);
    // Typing aimed at the item while active goes to the live view, at its caret.
    event([&] { item->activateInCanvasLayer(layer.get()); });
    EXPECT_EQ(item->activeTextView()->selectedRange(), (Range { 7, 0 }));
    event([&] { item->insertText("!"); });
    EXPECT_EQ(textViewEditingTextOf(object.get()), "startab!");
    event([&] { item->deactivate(); });
    EXPECT_EQ(undo()->undoGroupCount(), 2u);
}

TEST_F(TextEditing, TheLiveViewsStepsAreMirroredIntoTheDocumentWhileTheSessionRuns)
{
    auto object = textView("x");
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    event([&] { item->activateInCanvasLayer(layer.get()); });
    KXNonOpaqueTextView* view = item->activeTextView();
    ASSERT_TRUE(view);
    const std::string face = std::string("xab") + kFace;
    // Both managers group by hand here, one group each per user event.
    KXRunTimeEditorUndoManager* editUndo = item->undoManager();
    editUndo->setGroupsByEvent(false);
    const size_t before = undo()->undoGroupCount();
    auto both = [&](const std::function<void()>& step) {
        undo()->beginUndoGrouping();
        editUndo->beginUndoGrouping();
        step();
        editUndo->endUndoGrouping();
        undo()->endUndoGrouping();
    };

    view->setSelectedRange({ 1, 0 });
    both([&] { textdriving::typeString(view, "ab"); });
    // The view makes one step of a typing run: the player's save ends it.
    item->saveEditingState();
    both([&] { textdriving::typeString(view, kFace); });
    EXPECT_EQ(textdriving::text(view), face);
    EXPECT_EQ(view->selectedRange(), (Range { 5, 0 }));
    EXPECT_EQ(undo()->undoGroupCount(), before + 2);

    // Undo in the document steps the live view back one event, and the object with it.
    undo()->undo();
    EXPECT_EQ(textdriving::text(view), "xab");
    EXPECT_EQ(textViewEditingTextOf(object.get()), "xab");
    undo()->redo();
    EXPECT_EQ(textdriving::text(view), face);

    // deleteBackward takes the whole pair; an undo in the view itself takes the document back
    // with it.
    both([&] { view->doCommandBySelector(plat::Sel("deleteBackward:")); });
    EXPECT_EQ(textdriving::text(view), "xab");
    editUndo->undo();
    EXPECT_EQ(textdriving::text(view), face);
    EXPECT_EQ(textViewEditingTextOf(object.get()), face);
    EXPECT_EQ(undo()->redoGroupCount(), 1u);

    // The end of the session takes the mirrored steps out: one step from before to now.
    event([&] { item->deactivate(); });
    EXPECT_EQ(undo()->undoGroupCount(), before + 1);
    undo()->undo();
    EXPECT_EQ(textViewEditingTextOf(object.get()), "x");
}

TEST_F(TextEditing, AnEmptiedTextKeepsItsFontForTheNextTyping)
{
    const plat::Dictionary mono = fontAttributes("DejaVu Sans Mono", 20);
    const std::string font = fontOf(mono);
    ASSERT_EQ(font, "DejaVu Sans Mono 20");
    auto object = textView("x", mono);
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    editSession(item.get(), [&](KXNonOpaqueTextView* view) {
        view->setSelectedRange({ 1, 0 });
        event([&] { view->doCommandBySelector(plat::Sel("deleteBackward:")); });
        EXPECT_EQ(object->quorText()->length(), 0u);
        EXPECT_EQ(fontOf(object->quorTextAttributes()), font);
        type(this, view, "y");
    });
    EXPECT_EQ(textViewEditingTextOf(object.get()), "y");
    EXPECT_EQ(fontOf(object->quorText()->attributesAtIndex(0)), font);

    // The same through the stored text while inactive.
    event([&] { item->doCommandBySelector(plat::Sel("deleteBackward:")); });
    EXPECT_EQ(object->quorText()->length(), 0u);
    event([&] { item->insertText("z"); });
    EXPECT_EQ(fontOf(object->quorText()->attributesAtIndex(0)), font);
}

TEST_F(TextEditing, TypingWhileInactiveKeepsToTheTextAsItIsNow)
{
    auto object = textView("0123456789");
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    editSession(item.get(), [](KXNonOpaqueTextView* view) { view->setSelectedRange({ 10, 0 }); });
    ASSERT_EQ(item->lastCursorLocation(), 10u);

    // Shortened meanwhile: the text goes at its end, shown at the bottom, the caret after it.
    // (Large enough to scroll in the object's 100 points.)
    event([&] { object->setQuorText(*styled("abcd", fontAttributes("DejaVu Sans", 150))); });
    object->setVerticalScrollPosition(0);
    event([&] { item->insertText("Z"); });
    EXPECT_EQ(textViewEditingTextOf(object.get()), "abcdZ");
    EXPECT_DOUBLE_EQ(object->verticalScrollPosition(), 1.0);
    EXPECT_EQ(object->selectedRange(), (Range { 5, 0 }));
    EXPECT_EQ(item->lastCursorLocation(), 5u);

    // A caret kept between what became the two units of a pair: the text goes after the pair,
    // and Delete takes the whole character before the caret, not the last unit of the text.
    event([&] { object->setQuorText(*styled("0123456789")); });
    editSession(item.get(), [](KXNonOpaqueTextView* view) { view->setSelectedRange({ 2, 0 }); });
    event([&] { object->setQuorText(*styled(std::string("a") + kFace + "b")); });
    event([&] { item->insertText("Z"); });
    EXPECT_EQ(textViewEditingTextOf(object.get()), std::string("a") + kFace + "Zb");
    event([&] { item->doCommandBySelector(plat::Sel("deleteBackward:")); });
    event([&] { item->doCommandBySelector(plat::Sel("deleteBackward:")); });
    EXPECT_EQ(textViewEditingTextOf(object.get()), "ab");
    EXPECT_EQ(item->lastCursorLocation(), 1u);

    // Rotated text is never activated for typing; erase: empties the stored text.
    event([&] { object->setRotatableText(true); });
    EXPECT_FALSE(item->canBeActivated());
    event([&] { item->doCommandBySelector(plat::Sel("erase:")); });
    EXPECT_EQ(object->quorText()->length(), 0u);
}

TEST_F(TextEditing, LinksRunTheirOwnActionsInsteadOfTheClick)
{
    auto object = textView("go here now", fontAttributes("DejaVu Sans", 20));
    event(
        [&] { ASSERT_TRUE(plat::query<KXHypertextLinkContainerAttributes>(object.get())->addLinkWithTitle("here")); });
    object->setSelectedRange({ 0, 0 });
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());

    // A press at the middle of a character's glyph, in the card's coordinates.
    KXNonOpaqueTextView* shown = object->systemTextView();
    ASSERT_TRUE(shown);
    auto eventOn = [&](uint64_t index, plat::EventType type) -> Ref<plat::Event> {
        plat::Event::Fields fields;
        fields.type = type;
        fields.locationInWindow
            = shown->convertPointToView(textdriving::pointOfCharacter(shown, index), shown->quorEnclosingScrollView());
        return plat::Event::create(fields);
    };
    auto pressOn = [&](uint64_t index) {
        item->trackMouseWithMouseDownEventInInteractiveContext(
            eventOn(index, plat::EventType::LeftMouseUp).get(), layer.get());
    };

    // Selectable: the title is shown selected during the flash, then the selection comes back.
    std::vector<Range> duringFlash;
    plat::Timer::scheduledTimer(0.03, false, [&](plat::Timer*) { duringFlash.push_back(shown->selectedRange()); });
    pressOn(4);
    EXPECT_EQ(layer->sent, (std::vector<std::string> { "link here" }));
    EXPECT_EQ(duringFlash, (std::vector<Range> { { 3, 4 } }));
    EXPECT_EQ(shown->selectedRange(), (Range { 0, 0 }));

    // Not selectable: no flash, the link's actions still run; off the link, the click actions.
    event([&] { object->setSelectable(false); });
    layer->sent.clear();
    pressOn(5);
    pressOn(0);
    EXPECT_EQ(layer->sent, (std::vector<std::string> { "link here", "click" }));

    // A web link opens and the click actions run as well, once.
    std::vector<std::string> opened;
    plat::setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto web = plat::MutableAttributedString::createWithAttributedString(*object->quorText());
    web->addAttribute(plat::LinkAttributeName, plat::Value("https://example.org/"), { 8, 3 });
    event([&] { object->setQuorText(*web); });
    layer->sent.clear();
    EXPECT_TRUE(item->hasExecutableActionsForMouseDownEventInInteractiveContext(
        eventOn(9, plat::EventType::LeftMouseDown).get(), layer.get()));
    EXPECT_TRUE(item->hasExecutableActionsForMouseDownEventInInteractiveContext(
        eventOn(4, plat::EventType::LeftMouseDown).get(), layer.get()));
    EXPECT_FALSE(item->hasExecutableActionsForMouseDownEventInInteractiveContext(
        eventOn(0, plat::EventType::LeftMouseDown).get(), layer.get()));
    pressOn(9);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.org/" }));
    EXPECT_EQ(layer->sent, (std::vector<std::string> { "click" }));
}

TEST_F(TextEditing, ReturnInAFieldStoresItAndRunsTheClickActionsOnce)
{
    auto object = place(KXUserObject::defaultObject<KXSystemTextField>(), { 10, 10, 120, 22 });
    undo()->disableUndoRegistration();
    object->setQuorStringValue("hello");
    undo()->enableUndoRegistration();
    auto item = KXInteractiveTextFieldObject::itemWithNode(object.get());
    ASSERT_TRUE(item);
    EXPECT_FALSE(KXInteractiveTextFieldObject::itemWithNode(textView("not a field").get()));
    // textView() replaced the card; put the field back on one.
    place(object, { 10, 10, 120, 22 });

    event([&] { item->activateInCanvasLayer(layer.get()); });
    KXTextFieldView* field = item->activeFieldView();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->fieldEditorSelectedRange(), (Range { 0, 0 }));
    field->setSelection({ 5, 0 });
    event([&] { field->typeString("!"); });
    event([&] { field->doCommandBySelector(plat::Sel("insertNewline:")); });
    EXPECT_EQ(object->quorStringValue(), "hello!");
    EXPECT_EQ(layer->sent, (std::vector<std::string> { "click" }));

    // Saving mid-editing: the change since the last write-back is one step.
    event([&] { field->typeString("?"); });
    event([&] { item->saveEditingState(); });
    EXPECT_EQ(object->quorStringValue(), "hello!?");
    ASSERT_EQ(undo()->undoGroupCount(), 1u);
    event([&] { item->deactivate(); });
    EXPECT_EQ(item->lastCursorLocation(), 7u);
    undo()->undo();
    EXPECT_EQ(object->quorStringValue(), "hello");

    // Shortened while inactive: the caret comes back within the string; typing from an action
    // while inactive appends.
    event([&] { object->setQuorStringValue("hi"); });
    event([&] { item->activateInCanvasLayer(layer.get()); });
    EXPECT_EQ(item->activeFieldView()->fieldEditorSelectedRange(), (Range { 2, 0 }));
    // A save with nothing edited closes nothing and records nothing.
    const size_t steps = undo()->undoGroupCount();
    event([&] { item->saveEditingState(); });
    EXPECT_EQ(undo()->undoGroupCount(), steps);
    event([&] { item->deactivate(); });
    event([&] { item->insertText("s"); });
    EXPECT_EQ(object->quorStringValue(), "his");

    // A field that is neither selectable nor editable never activates.
    event([&] {
        object->setSelectable(false);
        object->setEditable(false);
    });
    EXPECT_FALSE(item->wantsToActivateWithMouseInInteractiveContext(layer.get()));
}

TEST_F(TextEditing, TheWheelGoesOnToTheCardAtTheEndOfAnInactiveText)
{
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\n";
    auto object = textView(lines);
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    auto wheel = [&](double deltaY) {
        plat::Event::Fields fields;
        fields.type = plat::EventType::ScrollWheel;
        fields.deltaY = deltaY;
        return item->trackMouseWithScrollWheelEventInInteractiveContext(plat::Event::create(fields).get(), layer.get());
    };
    const struct {
        double position, deltaY;
        bool used;
    } cases[] = {
        { 1.0, -1, false }, // at the bottom, turned down
        { 0.5, -1, true },
        { 0.0, 1, false }, // at the top, turned up
        { 0.5, 1, true },
    };
    for (const auto& c : cases) {
        object->setVerticalScrollPosition(c.position);
        EXPECT_EQ(wheel(c.deltaY), c.used) << c.position << " " << c.deltaY;
    }
    // A used turn scrolls the object.
    object->setVerticalScrollPosition(0.5);
    wheel(-1);
    EXPECT_GT(object->verticalScrollPosition(), 0.5);
    EXPECT_TRUE(item->wantsToTrackMouseWithScrollWheelEventInInteractiveContext(nullptr, layer.get()));
}

TEST_F(TextEditing, TheTextCursorShowsOverTheTextAreaOnly)
{
    auto object = textView("text");
    event([&] { object->setHasVerticalScroller(true); });
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    // The object is at the card's origin, which is the view's here; its scroller at its right.
    const struct {
        plat::Point point;
        KXCursor* cursor;
    } cases[] = {
        { { 20, 20 }, KXCursor::textCursor() },
        { { 198, 20 }, KXCursor::defaultCursor() },
    };
    for (bool active : { false, true }) {
        if (active) event([&] { item->activateInCanvasLayer(layer.get()); });
        ASSERT_EQ(item->isActive(), active);
        for (const auto& c : cases) {
            Ref<KXCursor> cursor = item->cursorAtPointModifierFlagsInCanvasLayer(c.point, 0, layer.get());
            EXPECT_EQ(cursor.get(), c.cursor) << active << " " << c.point.x;
        }
    }
    event([&] { item->deactivate(); });
}

TEST_F(TextEditing, ASelectionFromAnActionIsScrolledIntoView)
{
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\n";
    auto object = textView(lines + "end");
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    event([&] { item->activateInCanvasLayer(layer.get()); });
    ASSERT_TRUE(item->isActive());
    const uint64_t end = object->quorText()->length();
    event([&] { item->selectRange({ end - 3, 3 }); });
    EXPECT_EQ(item->selectedRange(), (Range { end - 3, 3 }));
    EXPECT_GT(item->activeTextView()->quorScrollPosition(), 0.9);
    // The object follows its live view.
    EXPECT_DOUBLE_EQ(object->verticalScrollPosition(), item->activeTextView()->quorScrollPosition());
    event([&] { item->deactivate(); });
}

// An address typed into the live view becomes one link of the stack when its word ends, not one
// link for every prefix the view wrote back on the way.
TEST_F(TextEditing, AnAddressTypedIntoTheLiveViewBecomesOneLinkWhenItsWordEnds)
{
    // The stack's links go before the document the card names as its support.
    plat::AutoreleasePool stackPool;
    auto object = textView("see ");
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    stack->addChild(card.get());
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(stack.get());
    ASSERT_TRUE(links);
    auto item = KXInteractiveTextViewObject::itemWithNode(object.get());
    editSession(item.get(), [&](KXNonOpaqueTextView* view) {
        view->setSelectedRange({ 4, 0 });
        type(this, view, "www.example.org");
        EXPECT_TRUE(links->allLinks().empty());
        type(this, view, " now");
    });
    EXPECT_EQ(textViewEditingTextOf(object.get()), "see www.example.org now");
    ASSERT_EQ(links->allLinks().size(), 1u);
    EXPECT_TRUE(links->linkWithTitle("www.example.org"));
}
