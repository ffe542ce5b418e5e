// The standard controls with their GTK widgets (Xvfb): sizes that come from the widget's cell, and
// the controls in a player card view, where their duplicates' widgets take the real input.
#include "../deckcore/DocumentTestSupport.h"
#include "../deckcore/RenderTestSupport.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXInteractiveTextFieldObject.h"
#include "deckcore/text/KXSystemTextField.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/NativeControlView.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

// Exercises push buttons and text fields against the real GTK widgets behind them. The two plain
// tests work on a button without a card: one changes its control size inside hand-made undo
// groups, the other sets its title through the node data and looks for it in a GTK label. The
// fixture tests put a button and a field on a card, show it in an activated player view and send X
// pointer and key events. Such events come back through the X server later, so the tests wait with
// runUntil for a state before they go on. Helpers walk the GTK widget tree to find what is really
// on screen.
TEST(SystemControlsLive, APushButtonsWidthAndHeightFollowItsControlSize)
{
    ASSERT_TRUE(startToolkit()) << "no display";
    AutoreleasePool pool;
    Ref<KXDocument> document = make<KXDocument>();
    // With grouping by event off, no undo group opens by itself, so changes to the button go
    // through `step`, which opens and closes one around them.
    document->undoManager()->setGroupsByEvent(false);
    Ref<KXSystemPushButton> button = KXNode::node<KXSystemPushButton>();
    button->setSupport(document.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(button.get());
    ASSERT_NE(geometry, nullptr);
    auto step = [&](const std::function<void()>& change) {
        document->undoManager()->beginUndoGrouping();
        change();
        document->undoManager()->endUndoGrouping();
    };
    // The relative point (0.5, 0.5) is the middle of the object, so the resize is made about its
    // centre.
    step([&] { geometry->setSizeAboutRelativePoint({ 100, 32 }, { 0.5, 0.5 }); });
    // The centre on the card: the transform applied to the middle of the object's own rectangle.
    auto centreOnCard = [&] {
        AffineTransform t = geometry->affineTransform();
        Size s = geometry->size();
        // Half the size goes through the whole matrix, so the result also holds for a turned or
        // flipped object. With a plain translation, a 100 × 32 button has its centre at (tx + 50,
        // ty + 16).
        return Point { t.a * s.width / 2 + t.c * s.height / 2 + t.tx, t.b * s.width / 2 + t.d * s.height / 2 + t.ty };
    };
    // Taken before the control size changes, as the position that the resize must keep.
    Point centre = centreOnCard();

    step([&] { button->setControlSize(2); });
    auto* control = plat::objectCast<KXSystemControl>(button->quorSystemView());
    ASSERT_NE(control, nullptr);
    // The height is asked of the widget, not written as a number, because it is the cell that
    // decides it; the width and font size below are fixed values.
    double cellHeight = control->nativeView()->cellSize().height;
    EXPECT_GT(cellHeight, 0);
    EXPECT_DOUBLE_EQ(geometry->size().width, 90);
    EXPECT_DOUBLE_EQ(geometry->size().height, cellHeight);
    // The width went from 100 to 90 about a fixed centre, so an unturned button's left edge moves
    // by 5 while this point stays. The tolerance allows for rounding in the matrix products.
    EXPECT_NEAR(centreOnCard().x, centre.x, 1e-6);
    EXPECT_NEAR(centreOnCard().y, centre.y, 1e-6);
    EXPECT_DOUBLE_EQ(button->titleFont()->size(), 9);

    step([&] { button->setControlSize(0); });
    EXPECT_DOUBLE_EQ(geometry->size().width, 100);
    // The cell is measured again, since `cellHeight` was read at the other control size.
    EXPECT_DOUBLE_EQ(geometry->size().height, control->nativeView()->cellSize().height);
    // The button was given the document as a bare pointer, so the link is cut before the locals
    // are released.
    button->setSupport(nullptr);
}

namespace {

constexpr double kCardWidth = 640, kCardHeight = 480;
// The tests also use these card frames as view points, so the view has to show the card unscaled
// from its origin. The button's centre is (100, 56) and the field's (140, 131); the press at (500,
// 400) misses both.
const Rect kButtonFrame { 40, 40, 120, 32 };
const Rect kFieldFrame { 40, 120, 200, 22 };

// The first widget of `type` in the toolkit window of `window` (null when none).
GtkWidget* widgetOfType(GtkWidget* widget, GType type)
{
    // The widget itself is tested before its children, so the search is depth first and a parent
    // wins over a match inside it.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = widgetOfType(GTK_WIDGET(l->data), type);
    // The list belongs to the caller but the widgets in it don't: the list alone is freed, and the
    // widget returned stays owned by its container.
    g_list_free(children);
    return found;
}

// Matches by X window id, the handle both sides have in common. Gives null when no GTK toplevel
// has that id.
GtkWidget* toolkitWindowOf(plat::Window& window)
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = toplevels; l && !found; l = l->next) {
        // A toplevel that isn't realized has no GdkWindow yet, and an X id can be read from an X11
        // window alone, so both are checked before the comparison.
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(l->data));
        if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)
            && gdk_x11_window_get_xid(gdkWindow) == ::Window(window.windowSystemID()))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(toplevels);
    return found;
}

GtkWidget* toolkitWidgetOfType(plat::Window& window, GType type)
{
    GtkWidget* top = toolkitWindowOf(window);
    return top ? widgetOfType(top, type) : nullptr;
}

// Supplies the player root layer; the fixture's SetUp casts the view's root to that type and fails
// without it.
class ControlsPlayingCardView : public KXCardView {
    QUOR_OBJECT(ControlsPlayingCardView, KXCardView)
public:
    Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override { return make<KXPlayerRootCanvasLayer>(); }
};

// Sets the size first and then replaces the whole transform, so the final position is the frame's
// origin whatever the resize did to it.
void place(KXNode* object, Rect frame)
{
    auto* geometry = query<KXMutableGeometryAttributes>(object);
    geometry->setSize(frame.size);
    geometry->setAffineTransform(transformMakeTranslation(frame.origin.x, frame.origin.y));
}

// A push button and a text field on a card shown by a player card view in a real window.
class SystemControlsPlayer : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        ASSERT_TRUE(startToolkit()) << "no display";
        document = documenttest::makeDocument<KXDocumentStoring>();
        card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
        // Building the card is kept out of the undo history, so the typing test counts groups from
        // its own edit.
        undo()->disableUndoRegistration();
        button = KXUserObject::defaultObject<KXSystemPushButton>();
        button->setTitle("Press");
        place(button.get(), kButtonFrame);
        card->addChild(button.get());
        button->actor()->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
        field = KXUserObject::defaultObject<KXSystemTextField>();
        place(field.get(), kFieldFrame);
        card->addChild(field.get());
        undo()->enableUndoRegistration();

        window = plat::Window::create(Rect(100, 100, kCardWidth, kCardHeight), WindowStyle::Borderless);
        view = make<ControlsPlayingCardView>();
        view->initWithFrame(Rect(0, 0, kCardWidth, kCardHeight));
        view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
        window->contentView()->addSubview(view.get());
        view->setCard(card);
        ASSERT_TRUE(showAndWait(*window));
        view->activate();
        root = objectCast<KXPlayerRootCanvasLayer>(view->rootCanvasLayer());
        ASSERT_TRUE(root);
        const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
        root->setEnabledSublayerIdentifiers(&enabled);
        layer = root->interactiveObjectsLayer();
        ASSERT_TRUE(layer && layer->isRunning());
        window->makeKeyWindow();
        // Fake keys go to the window that has the X input focus, so it is set directly. X refuses
        // the focus to a window that isn't viewable, hence after showAndWait.
        XSetInputFocus(xDisplay(), window->windowSystemID(), RevertToParent, CurrentTime);
    }
    // Runs even when an ASSERT in SetUp returned early, so members are checked before use. The
    // order matters: the active item ends while its layer still runs, the view lets go of the
    // card, and the document closes after that.
    void TearDown() override
    {
        if (layer) layer->setActiveItem(nullptr);
        if (root) root->setEnabledSublayerIdentifiers(nullptr);
        if (view) {
            if (view->isActive()) view->deactivate();
            view->setCard(nullptr);
            view->removeFromSuperview();
        }
        if (window) window->orderOut();
        if (document) document->close();
        DocumentTestBase::TearDown();
    }

    UndoManager* undo() { return document->undoManager(); }
    // Takes a view point through window and screen coordinates to the X root position. The flush
    // merely sends the events; the caller has to wait for their effect.
    void click(Point inView)
    {
        Display* d = xDisplay();
        int x, y;
        rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }
    void tap(KeySym sym)
    {
        Display* d = xDisplay();
        KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        XFlush(d);
    }
    static Point centre(Rect r) { return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 }; }
    static const interactiontest::RecordingLog& log() { return interactiontest::RecordingLog::shared(); }

    RenderTestScreen screen;
    interactiontest::RecordingLog::Scope logScope;
    Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
    Ref<KXSystemPushButton> button;
    Ref<KXSystemTextField> field;
    Ref<plat::Window> window;
    Ref<ControlsPlayingCardView> view;
    // Bare pointers into the view's layer tree, usable as long as `view` keeps it.
    KXPlayerRootCanvasLayer* root = nullptr;
    KXInteractiveObjectsLayer* layer = nullptr;
};

} // namespace

QUOR_DEFINE_CLASS(ControlsPlayingCardView, "SystemControlsLiveTestCardView")

TEST_F(SystemControlsPlayer, AClickOnAPushButtonRunsItsClickActionsOnce)
{
    click(centre(kButtonFrame));
    ASSERT_TRUE(runUntil([&] { return !log().entries().empty(); }));
    // The wait ends at the first entry, and the count then shows that the click wasn't recorded
    // twice.
    EXPECT_EQ(log().countFor(button.get(), kKXClickActionEventType), 1u);
    // The duplicate made for the press is gone.
    auto* data = objectCast<KXSystemObjectData>(button->nodeData());
    EXPECT_TRUE(data->viewManager()->duplicates().empty());
}

TEST_F(SystemControlsPlayer, TypingIntoTheEmbeddedEntryBecomesTheFieldsTextAsOneStep)
{
    const size_t before = undo()->undoGroupCount();
    // The press activates the field and embeds its entry, which takes the keyboard focus from it.
    click(centre(kFieldFrame));
    // The item, its editor and the entry may not exist yet on early rounds, so each link is
    // checked before the next is followed.
    ASSERT_TRUE(runUntil([&] {
        auto* item = objectCast<KXInteractiveTextFieldObject>(layer->activeItem());
        KXTextFieldView* editor = item ? item->activeFieldView() : nullptr;
        return editor && editor->entry() && editor->entry()->isEmbedded();
    }));
    KXTextFieldView* editor = objectCast<KXInteractiveTextFieldObject>(layer->activeItem())->activeFieldView();
    GtkWidget* entry = toolkitWidgetOfType(*window, GTK_TYPE_ENTRY);
    ASSERT_NE(entry, nullptr);
    // Keys sent before the entry has the GTK focus could go to another widget.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_has_focus(entry); }));
    tap(XK_a);
    tap(XK_b);
    tap(XK_c);
    // All three letters must have arrived before the next press ends the editing.
    ASSERT_TRUE(runUntil([&] { return editor->stringValue() == "abc"; })) << editor->entry()->stringValue();
    // A press elsewhere takes the focus from the entry: the text goes to the object.
    click({ 500, 400 });
    ASSERT_TRUE(runUntil([&] { return field->quorStringValue() == "abc"; }));
    layer->setActiveItem(nullptr);
    // A group still open isn't yet a finished step, so the count is read once the level is back to
    // 0. Three typed letters then add one group, not three.
    ASSERT_TRUE(runUntil([&] { return undo()->groupingLevel() == 0; }));
    EXPECT_EQ(undo()->undoGroupCount(), before + 1);
    EXPECT_EQ(undo()->undoActionName(), "Change Text");
    EXPECT_EQ(field->quorStringValue(), "abc");
}

namespace {

// Whether a label under `widget` shows `text`.
bool labelShows(GtkWidget* widget, const std::string& text)
{
    // Compares the whole text, not a part of it.
    if (GTK_IS_LABEL(widget)) return text == gtk_label_get_text(GTK_LABEL(widget));
    if (!GTK_IS_CONTAINER(widget)) return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    for (GList* l = children; l && !found; l = l->next) found = labelShows(GTK_WIDGET(l->data), text);
    g_list_free(children);
    return found;
}

// Whether a label of the toolkit window of `window` shows `text`.
bool windowShowsLabel(plat::Window& window, const std::string& text)
{
    GtkWidget* top = toolkitWindowOf(window);
    return top && labelShows(top, text);
}

} // namespace

TEST(SystemControlsLive, ATitleSetThroughTheNodeDataShowsInTheDuplicatesLabel)
{
    ASSERT_TRUE(startToolkit()) << "no display";
    AutoreleasePool pool;
    Ref<KXSystemPushButton> button = KXNode::node<KXSystemPushButton>();
    Ref<plat::Object> copy = button->addDuplicateQuorSystemView();
    auto* duplicate = objectCast<KXSystemControl>(copy.get());
    ASSERT_NE(duplicate, nullptr);
    NativeControlView* widget = duplicate->nativeView();
    ASSERT_NE(widget, nullptr);
    // Only the duplicate's widget is in this window.
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless);
    widget->setFrame({ 20, 20, 120, 32 });
    window->contentView()->addSubview(widget);
    ASSERT_TRUE(showAndWait(*window));
    ASSERT_TRUE(runUntil([&] { return widget->isEmbedded(); }));
    // Shows that the label doesn't have the text beforehand, so finding it later proves that the
    // change brought it.
    EXPECT_FALSE(windowShowsLabel(*window, "Shown"));
    objectCast<KXSystemButtonData>(button->nodeData())->setTitle("Shown");
    EXPECT_EQ(widget->title(), "Shown");
    // Checked without waiting: the title has to reach the GTK label within the setTitle call.
    EXPECT_TRUE(windowShowsLabel(*window, "Shown"));
    // The widget leaves the window before the button gives up the duplicate it belongs to.
    widget->removeFromSuperview();
    window->orderOut();
    button->removeDuplicateQuorSystemView(copy.get());
}
