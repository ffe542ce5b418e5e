// A text-view object played in a real window (Xvfb, zoom 1): a press from the X server activates
// its item, whose live view becomes the window's first responder under an overlay; keys typed
// with XTest reach the object through it, a drag selects, and the session is one undoable change
// of the document.
#include "../deckcore/DocumentTestSupport.h"
#include "../deckcore/RenderTestSupport.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXOverlayView.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

namespace {

constexpr double kCardWidth = 640, kCardHeight = 480;
const Rect kTextFrame { 100, 100, 300, 120 };

class TextPlayingCardView : public KXCardView {
    QUOR_OBJECT(TextPlayingCardView, KXCardView)
public:
    Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override { return make<KXPlayerRootCanvasLayer>(); }
};

void tap(KeySym sym)
{
    Display* d = xDisplay();
    KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

class PlayerTextViewWindow : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = documenttest::makeDocument<KXDocumentStoring>();
        card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
        undo()->disableUndoRegistration();
        object = KXSystemTextView::defaultObject();
        KXSystemTextViewData* data = object->textViewData();
        data->setRotatable(false);
        data->setEditable(true);
        data->setSelectable(true);
        auto* geometry = query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(kTextFrame.size);
        geometry->setAffineTransform(transformMakeTranslation(kTextFrame.origin.x, kTextFrame.origin.y));
        object->setQuorText(*AttributedString::createWithUTF8(
            "hello", { { FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 16)) } }));
        card->addChild(object.get());
        undo()->enableUndoRegistration();

        window = plat::Window::create(Rect(100, 100, kCardWidth, kCardHeight), WindowStyle::Borderless);
        view = make<TextPlayingCardView>();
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
        XSetInputFocus(xDisplay(), window->windowSystemID(), RevertToParent, CurrentTime);
    }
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
        DocumentTestBase::TearDown();
    }

    UndoManager* undo() { return document->undoManager(); }
    // A press at `from`, moves through `through` and the release at the last point (at `from`
    // without moves), all sent at once.
    void pressAndRelease(Point from, std::vector<Point> through = {})
    {
        Display* d = xDisplay();
        auto moveTo = [&](Point at) {
            int x, y;
            rootPoint(window->convertBaseToScreen(view->convertPointToView(at, nullptr)), x, y);
            XTestFakeMotionEvent(d, -1, x, y, 0);
        };
        moveTo(from);
        XTestFakeButtonEvent(d, 1, True, 0);
        for (Point p : through) moveTo(p);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }
    KXInteractiveTextViewObject* activeItem() { return objectCast<KXInteractiveTextViewObject>(layer->activeItem()); }

    RenderTestScreen screen;
    Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
    Ref<KXSystemTextView> object;
    Ref<plat::Window> window;
    Ref<TextPlayingCardView> view;
    KXPlayerRootCanvasLayer* root = nullptr;
    KXInteractiveObjectsLayer* layer = nullptr;
};

} // namespace

QUOR_DEFINE_CLASS(TextPlayingCardView, "PlayerTextViewWindowTestCardView")

TEST_F(PlayerTextViewWindow, APressActivatesTheLiveViewThatTakesTheKeysAndTheSessionIsOneUndoStep)
{
    const size_t before = undo()->undoGroupCount();
    // Below the one line of text: the caret goes to its end.
    pressAndRelease({ kTextFrame.origin.x + 150, kTextFrame.origin.y + 90 });
    ASSERT_TRUE(runUntil([&] {
        KXInteractiveTextViewObject* item = activeItem();
        return item && item->activeTextView() && item->activeTextView()->isFirstResponder();
    }));
    KXNonOpaqueTextView* live = activeItem()->activeTextView();
    EXPECT_NE(live, object->systemTextView());
    // Over the live view, on top of the card view, lies the overlay: presses reach the live view
    // through the card's layers.
    Ref<KXOverlayView> overlay = activeItem()->overlayView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(view->subviews().back().get(), overlay.get());
    EXPECT_EQ(overlay->frame(), activeItem()->activeScrollView()->frame());
    ASSERT_TRUE(runUntil([&] { return live->selectedRange() == Range { 5, 0 }; })) << live->selectedRange().location;

    tap(XK_a);
    tap(XK_b);
    ASSERT_TRUE(runUntil([&] { return object->quorPlainText() == "helloab"; })) << live->string();

    // A drag in the live view selects: the press's click tracking hands the view its drags.
    const Point start = live->convertPointToView(live->textContainerOrigin(), view.get());
    pressAndRelease({ start.x + 1, start.y + 8 }, { { start.x + 60, start.y + 8 }, { start.x + 250, start.y + 8 } });
    ASSERT_TRUE(runUntil([&] {
        return live->selectedRange() == Range { 0, 7 };
    })) << live->selectedRange().location
        << " " << live->selectedRange().length;
    live->setSelectedRange({ 7, 0 });

    // Deactivated: the live view goes, and the session is one step of the document.
    Ref<KXInteractiveTextViewObject> item = activeItem();
    layer->setActiveItem(nullptr);
    EXPECT_FALSE(item->isActive());
    EXPECT_TRUE(object->viewManager()->duplicates().empty());
    EXPECT_EQ(item->overlayView(), nullptr);
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_EQ(item->lastCursorLocation(), 7u);
    ASSERT_TRUE(runUntil([&] { return undo()->groupingLevel() == 0; }));
    EXPECT_EQ(undo()->undoGroupCount(), before + 1);
    undo()->undo();
    EXPECT_EQ(object->quorPlainText(), "hello");
}

// Editing begun and ended by the program (a typing action, a card change), with no press or key
// of the user's around it. The window's screen updates are held while the live view comes and
// goes; a display pass leaves a hold it finds in place, so, left to a later flush, the window
// would show nothing more (a card change without a transition flushes nothing).
TEST_F(PlayerTextViewWindow, EditingBegunOrEndedWithoutAnEventLetsTheWindowUpdateTheScreenAgain)
{
    Ref<Object> item = layer->canvasItemForNode(object.get());
    layer->setActiveItem(item.get());
    ASSERT_TRUE(activeItem() && activeItem()->activeTextView());
    EXPECT_TRUE(runUntil([&] { return !window->areScreenUpdatesHeld(); }, 5));

    layer->setActiveItem(nullptr);
    ASSERT_EQ(layer->activeItem(), nullptr);
    EXPECT_TRUE(runUntil([&] { return !window->areScreenUpdatesHeld(); }, 5));
    // What the card draws next reaches the screen.
    const uint64_t before = window->screenUpdateCount();
    query<KXMutableGeometryAttributes>(object.get())->setAffineTransform(transformMakeTranslation(100, 300));
    EXPECT_TRUE(waitForScreenUpdate(*window, before));
}
