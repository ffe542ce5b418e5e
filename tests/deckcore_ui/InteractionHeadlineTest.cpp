// The interaction layer end to end in the player's window (Xvfb, no window manager, zoom 1): a
// saved 640 × 480 stack opened as a player document, played with input from the X server (XTest).
// Card 1 holds a shape A whose click goes to the next card, a draggable picture P, a drop-off-only
// shape T whose action hides H, the shape H and a shape K whose action shows H again, reached by
// the key "k". A click on A shows card 2 as render_cards draws it; dragging P onto T moves it by
// exactly the pointer's way, makes T hide H and leaves one "Move" step; "k" brings H back; a
// drag released outside the window runs nothing.
#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/CardRendering.h"
#include "tests/ui/UITestSupport.h"

#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr double kCardWidth = 640, kCardHeight = 480;
// Card coordinates (origin at the top left, y down), equal to the card view's at zoom 1. P lands
// exactly on T after 200 points to the right; T touches the card's right edge, so that a drag
// leaving the window there can still end with P's centre inside T.
const plat::Rect kFrameA { 40, 40, 80, 60 }, kFrameH { 500, 40, 80, 60 }, kFrameK { 40, 380, 80, 60 },
    kFrameP { 340, 200, 80, 60 }, kFrameT { 540, 200, 80, 60 }, kFrameCard2 { 200, 150, 240, 180 };
constexpr double kDragWay = 200;
constexpr int kDragSteps = 20;

struct ObjectStyle {
    double r, g, b;
};

plat::Ref<KXVectorGraphicsObject> filledShape(const char* name, plat::Rect frame, ObjectStyle fill)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size }).get(), frame.origin);
    shape->setName(name);
    auto color = plat::make<KXColor>();
    color->setSolid(true);
    color->setStartColor(plat::Color::createDeviceRGB(fill.r, fill.g, fill.b, 1));
    shape->setBackgroundGraphics(color.get());
    shape->setStrokeColor(plat::Color::createDeviceRGB(0.1, 0.1, 0.1, 1).get());
    shape->setLineWidth(2);
    return shape;
}

// P's picture: opaque bands, so that every point of its frame hits it.
plat::Data picturePNG()
{
    auto context = plat::BitmapContext::create(nullptr, size_t(kFrameP.size.width), size_t(kFrameP.size.height), 8, 0,
        plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    for (int band = 0; band < 4; ++band) {
        context->setRGBFillColor(0.1 + band * 0.2, 0.6, 0.9 - band * 0.2, 1);
        context->fillRect({ 0, band * 15.0, kFrameP.size.width, 15 });
    }
    return context->createImage()->encode(plat::ImageFileType::PNG);
}

// The headline stack with P at `pOrigin` and H shown or hidden: the file the player opens, and
// the copies whose pictures tell what the window must show after each step.
plat::Ref<KXStack> interactionStack(plat::Point pOrigin, bool hHidden)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize(plat::Size(kCardWidth, kCardHeight));
    for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    auto* second = plat::objectCast<KXCard>(stack->quorChildAtIndex(1));

    auto a = filledShape("A", kFrameA, { 0.9, 0.2, 0.1 });
    auto next = plat::make<KXNextCardAction>();
    next->setTransition(KXTransition::transitionWithName("No Transition").get());
    a->actor()->addQuorActionForEvent(next.get(), KXActionEvent::click());

    auto h = filledShape("H", kFrameH, { 0.1, 0.3, 0.9 });
    if (hHidden) plat::query<KXMutableCardObjectAttributes>(h.get())->setHidden(true);

    auto t = filledShape("T", kFrameT, { 0.95, 0.85, 0.2 });
    t->setDropOffOnly(true);
    auto hide = plat::make<KXShowHideObjectAction>();
    hide->addObjectUIDActionShowEffectSettingsHideEffectSettings(h->UID(), KXHideVisibilityAction, nullptr, nullptr);
    t->actor()->addQuorActionForEvent(hide.get(), KXActionEvent::defaultEvent());

    auto k = filledShape("K", kFrameK, { 0.3, 0.8, 0.3 });
    auto show = plat::make<KXShowHideObjectAction>();
    show->addObjectUIDActionShowEffectSettingsHideEffectSettings(h->UID(), KXShowVisibilityAction, nullptr, nullptr);
    k->actor()->addQuorActionForEvent(show.get(), KXActionEvent::defaultEvent());

    auto picture = KXNewMedia::initWithDataNameType(picturePNG(), std::string("Bands.png"), "png");
    auto p = KXImageObject::initWithMedia(picture.get());
    p->setName("P");
    auto* geometry = plat::query<KXMutableGeometryAttributes>(p.get());
    geometry->setSize(kFrameP.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(pOrigin.x, pOrigin.y));
    p->setDraggable(true);

    // T below P, so that P is drawn over it and the drop looks under P's centre.
    for (KXNode* node : { static_cast<KXNode*>(a.get()), static_cast<KXNode*>(t.get()), static_cast<KXNode*>(p.get()),
             static_cast<KXNode*>(h.get()), static_cast<KXNode*>(k.get()) })
        first->addChild(node);
    second->addChild(filledShape("C", kFrameCard2, { 0.6, 0.1, 0.7 }).get());
    return stack;
}

KXCard* cardAt(KXStack* stack, size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

KXConcreteCardObject* childNamed(KXCard* card, const std::string& name)
{
    for (const plat::Ref<KXNode>& child : card->quorChildren())
        if (auto* object = plat::objectCast<KXConcreteCardObject>(child.get()); object && object->quorName() == name)
            return object;
    return nullptr;
}

class InteractionHeadlineWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        KXDocument::setDocumentTypeDeclarationOverride(playertest::documentTypes());
        KXDocument::setBuildVersionStringOverride("5.1");
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // No button or key stays down for the next test.
        if (window) {
            Display* d = quortest::xDisplay();
            XTestFakeButtonEvent(d, 1, False, 0);
            XFlush(d);
        }
        if (document) {
            if (KXNavigationController* navigation = document->navigationController())
                navigation->interruptAllNavigationOperations();
            if (KXActionExecutionContext* context = document->actionExecutionContext()) context->removeKeyMappings();
            if (auto* controller = playerController()) {
                if (controller->hasSetUIMode()) controller->revertUIMode();
                if (controller->isWindowLoaded())
                    for (plat::Window* w : { controller->window(), controller->oldWindow(),
                             controller->borderlessWindow(), controller->fullScreenWindow() })
                        if (w) w->orderOut();
            }
            document->removeWindowControllers();
            document->close();
            document = nullptr;
        }
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
    }

    fs::path save(KXStack* stack, const std::string& name)
    {
        auto saved = plat::make<KXDocumentStoring>();
        saved->setFileType(KXDocumentType);
        saved->setStack(stack);
        const fs::path path = folder.path / name;
        plat::Error error;
        EXPECT_TRUE(saved->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        saved->close();
        return path;
    }

    // The picture render_cards draws of card `index` of the stack in the given state.
    plat::Ref<plat::BitmapContext> rendered(plat::Point pOrigin, bool hHidden, size_t index = 0)
    {
        const std::string name = "State-" + std::to_string(++saves) + ".stack";
        auto cards = playertest::renderedCards(save(interactionStack(pOrigin, hHidden).get(), name), folder.path);
        return index < cards.size() ? cards[index] : nullptr;
    }

    // Saves the headline stack, opens it as the player opens a file, shows its window and sets the
    // key mapping "k" → K in the document's run context (key-mapper actions make them in a stack).
    void open()
    {
        const fs::path path = save(interactionStack(kFrameP.origin, false).get(), "Interaction.stack");
        document = plat::make<KXPlayerDocument>();
        document->setFilePath(path);
        document->setFileType(KXDocumentType);
        plat::Error error;
        ASSERT_TRUE(document->readFromURL(path, KXDocumentType, &error)) << error.description();
        document->makeWindowControllers();
        ASSERT_TRUE(playerController());
        document->showWindows();
        window = playerController()->window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(quortest::runUntil([&] { return window->isVisible() && window->screenUpdateCount() > 0; }));
        view = plat::objectCast<KXPlayerCardView>(playerController()->cardView());
        ASSERT_TRUE(view);
        ASSERT_EQ(view->zoomFactor(), 1);
        stack = document->stack();
        first = cardAt(stack, 0);
        ASSERT_EQ(view->card(), first);
        for (const char* name : { "A", "P", "T", "H", "K" }) {
            objects[name] = childNamed(first, name);
            ASSERT_TRUE(objects[name]) << name;
        }
        KXActionExecutionContext* context = document->actionExecutionContext();
        ASSERT_TRUE(context && context->isActive());
        context->setKeyMappings({ { KXKeyMapping::keyMappingWithCharacter(u'k', false, false), objects["K"] } });
        layer = view->interactiveObjectsLayer();
        ASSERT_TRUE(layer && layer->isRunning());
        // Every run of the objects' actions, by object and event. A run may name the object's
        // interactive item, which answers the object's node interface.
        auto nodeOf = [](plat::Object* object) -> plat::Object* {
            plat::Object* node = object ? object->queryQuorInterface(KXNodeAttributes::protocol()) : nullptr;
            return node ? node : object;
        };
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this, nodeOf](const plat::Notification& n) {
                auto* event = n.userInfo()[KXActionsForObjectDidFinishEventKey].asObject<KXActionEvent>();
                for (const auto& [name, object] : objects)
                    if (nodeOf(n.object()) == nodeOf(object.get()))
                        finished.push_back(name + " " + (event ? event->eventType() : "?"));
            },
            KXActionsForObjectDidFinishNotification);
    }

    KXPlayerWindowController* playerController() const
    {
        return document ? plat::objectCast<KXPlayerWindowController>(document->mainWindowController()) : nullptr;
    }

    plat::Ref<plat::BitmapContext> shownCard() { return playertest::shownCardOf(view); }

    // X root coordinates of a point of the card view.
    void rootOf(plat::Point inView, int& x, int& y) const
    {
        quortest::rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
    }
    void movePointer(plat::Point inView) const
    {
        int x, y;
        rootOf(inView, x, y);
        XTestFakeMotionEvent(quortest::xDisplay(), -1, x, y, 0);
    }
    // Press at `from`, `steps` moves of `by` each, release: sent at once, since the press is
    // tracked inside its own dispatch, which takes the rest from the queue.
    void drag(plat::Point from, plat::Size by, int steps)
    {
        Display* d = quortest::xDisplay();
        movePointer(from);
        XTestFakeButtonEvent(d, 1, True, 0);
        for (int i = 1; i <= steps; ++i) movePointer({ from.x + by.width * i, from.y + by.height * i });
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }
    void click(plat::Point at) { drag(at, {}, 0); }

    // Until the engine is idle again and the window has been drawn.
    bool settled()
    {
        return quortest::runUntil([&] {
            return !document->actionExecutionManager()->areAnyActionsRunning()
                && !document->navigationController()->isNavigationOperationRunning();
        }) && quortest::runMainPass();
    }

    plat::Point originOf(const char* name) const
    {
        return plat::query<KXGeometryAttributes>(objects.at(name).get())->frameBoundingRect().origin;
    }
    bool isHidden(const char* name) const
    {
        return plat::query<KXCardObjectAttributes>(objects.at(name).get())->isHiddenInPlayer();
    }
    static plat::Point centreOf(plat::Rect r)
    {
        return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 };
    }

    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    // Documents delete files read from inside the temporary folder: the stacks lie outside it.
    testsupport::ScopedEnv temporary { "TMPDIR", playertest::madeFolder(folder.path / "tmp").c_str() };
    plat::Ref<KXPlayerDocument> document;
    plat::Window* window = nullptr;
    KXPlayerCardView* view = nullptr;
    KXStack* stack = nullptr;
    KXCard* first = nullptr;
    KXInteractiveObjectsLayer* layer = nullptr;
    std::map<std::string, plat::Ref<KXConcreteCardObject>> objects;
    std::vector<std::string> finished;
    int saves = 0;
};

} // namespace

TEST_F(InteractionHeadlineWindow, AClickOnAShowsCardTwo)
{
    const auto card2 = rendered(kFrameP.origin, false, 1);
    const auto card1 = rendered(kFrameP.origin, false, 0);
    ASSERT_TRUE(card1 && card2);
    ASSERT_GT(testsupport::largestDifference(card1.get(), card2.get()), 2);
    ASSERT_NO_FATAL_FAILURE(open());
    auto shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), card1.get()), 2) << "card 1";

    plat::Ref<KXInteractiveObjectsLayer> keep(layer);
    click(centreOf(kFrameA));
    ASSERT_TRUE(quortest::runUntil([&] { return document->currentCard() == cardAt(stack, 1); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->card(), cardAt(stack, 1));
    shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), card2.get()), 2) << "card 2";
    EXPECT_EQ(finished, std::vector<std::string> { std::string("A ") + kKXClickActionEventType });
    // The layer asked for A's click actions and heard once that they ended.
    EXPECT_EQ(keep->finishReportCountForObject(objects["A"].get()), 1u);
}

TEST_F(InteractionHeadlineWindow, DraggingPOntoTHidesHAndKeyKShowsItAgain)
{
    const plat::Point dropped { kFrameP.origin.x + kDragWay, kFrameP.origin.y };
    const auto withoutH = rendered(dropped, true);
    const auto withH = rendered(dropped, false);
    ASSERT_TRUE(withoutH && withH);
    ASSERT_NO_FATAL_FAILURE(open());
    plat::UndoManager* undo = document->undoManager();
    ASSERT_TRUE(undo);
    const size_t stepsBefore = undo->undoGroupCount();

    drag(centreOf(kFrameP), { kDragWay / kDragSteps, 0 }, kDragSteps);
    ASSERT_TRUE(quortest::runUntil([&] { return isHidden("H"); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(originOf("P"), dropped);
    // P's click (it has no click actions: nothing runs), then the drop on T.
    EXPECT_EQ(finished,
        (std::vector<std::string> {
            std::string("P ") + kKXClickActionEventType, std::string("T ") + kKXDefaultActionEventType }));
    auto shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), withoutH.get()), 2) << "card 1 without H";
    // While objects hidden in the player are still drawn (the show/hide transition layer draws its
    // content as it is), render_cards draws both states alike and only the flag above tells H is
    // gone; once they are left out, the window must show the difference too.
    if (testsupport::largestDifference(withoutH.get(), withH.get()) > 2) {
        EXPECT_GT(testsupport::largestDifference(shown.get(), withH.get()), 2) << "H still drawn";
    }
    EXPECT_EQ(undo->undoGroupCount(), stepsBefore + 1);
    EXPECT_EQ(undo->undoActionName(), "Move");

    // The key goes to the window under the pointer (no window manager gives the focus).
    finished.clear();
    movePointer(centreOf(kFrameA));
    Display* d = quortest::xDisplay();
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    XTestFakeKeyEvent(d, k, True, 0);
    XTestFakeKeyEvent(d, k, False, 0);
    XFlush(d);
    ASSERT_TRUE(quortest::runUntil([&] { return !isHidden("H"); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(finished, std::vector<std::string> { std::string("K ") + kKXDefaultActionEventType });
    EXPECT_EQ(originOf("P"), dropped);
    shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), withH.get()), 2) << "card 1 with H";
}

TEST_F(InteractionHeadlineWindow, ADragReleasedOutsideTheWindowRunsNothing)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Pressed near P's right edge and released just right of the window: P's centre then lies
    // inside T, so only the release's place keeps the drop from happening.
    const plat::Point press { kFrameP.origin.x + kFrameP.size.width - 2, centreOf(kFrameP).y };
    const plat::Rect inWindow = window->contentView()->bounds();
    const plat::Point windowEdge = view->convertPointFromView({ inWindow.origin.x + inWindow.size.width, 0 }, nullptr);
    const double releaseX = windowEdge.x + 3;
    const double centreX = centreOf(kFrameP).x + (releaseX - press.x);
    ASSERT_GT(centreX, kFrameT.origin.x);
    ASSERT_LT(centreX, kFrameT.origin.x + kFrameT.size.width);

    drag(press, { (releaseX - press.x) / kDragSteps, 0 }, kDragSteps);
    ASSERT_TRUE(quortest::runUntil([&] { return originOf("P") != kFrameP.origin; }));
    ASSERT_TRUE(quortest::runUntil([&] { return plat::EventQueue::count() == 0; }));
    ASSERT_TRUE(settled());
    // The drop would have hit T: only the release outside keeps it from running.
    const plat::Point centre = centreOf({ originOf("P"), kFrameP.size });
    EXPECT_TRUE(plat::rectContainsPoint(kFrameT, centre)) << centre.x << ", " << centre.y;
    EXPECT_EQ(finished, std::vector<std::string> {});
    EXPECT_FALSE(isHidden("H"));
    EXPECT_EQ(document->currentCard(), first);
}
