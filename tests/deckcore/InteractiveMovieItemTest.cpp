// The player's items of movie and live objects: which presses pass through them, what a press on
// an ordinary movie does (controller bar, start on click, moving, actions), and how an
// interactive panorama is shown in a real movie view and hands its angles back. The layer is a
// small recording context; the OpenGL renderer case is in the window tests.
#include "RenderTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/movie/KXInteractiveMovieObject.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieView.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/movie/KXQTVRMovieControllerCell.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/render/KXUserObjectView.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"

using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

// A card view that counts the new images of live subviews.
class MovieCardView : public KXUserObjectView {
    QUOR_OBJECT(MovieCardView, KXUserObjectView)
public:
    // Raised before the base class handles the update, so a test can compare it right after
    // calling an instance's imaging procedure.
    int subviewUpdates = 0;
    // As the player's card views are (y down, like the card).
    bool flipped = false;
    // False unless a test sets it: the fixture's points are y up, and only the last test shows its
    // card y down.
    bool isFlipped() const override { return flipped; }
    void interactiveSubviewDidUpdate() override
    {
        ++subviewUpdates;
        KXUserObjectView::interactiveSubviewDidUpdate();
    }
};

// Supplies the items with just a card view and a hit tester that point at each other through this
// context. Both action execution accessors return null, so no action can run through the context;
// the tests see actions only as calls recorded by the layer.
class MovieContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(MovieContext, plat::Object)
public:
    MovieContext()
        : view_(plat::make<MovieCardView>())
        , hitTester_(plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol()))
    {
        // 640 × 480 leaves room around the movie, which lies from (100, 100) to (300, 250), so
        // presses beside and below it still fall inside the view.
        view_->initWithFrame({ 0, 0, 640, 480 });
        hitTester_->setCanvasLayerContext(this);
    }
    // The hit tester is reference counted and may outlive this context, so its pointer back is
    // cleared before the context goes.
    ~MovieContext() override { hitTester_->setCanvasLayerContext(nullptr); }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester_.get(); }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }
    MovieCardView* view() const { return view_.get(); }

private:
    Ref<MovieCardView> view_;
    Ref<KXCanvasHitTester> hitTester_;
};

// The layer as the items see it: it records what they ask and answers the tracking with
// `moves` (whether the object moved).
class MovieLayer : public KXSimpleCanvasSublayer, public KXInteractiveCanvasContext {
    QUOR_OBJECT(MovieLayer, KXSimpleCanvasSublayer)
public:
    // A plain pointer that the fixture sets before each test. nodeVisualizationDisabling() reads
    // through it without a check, so a layer used elsewhere needs it set first.
    MovieContext* movieContext = nullptr;
    bool moves = false;
    std::vector<std::string> calls;

    KXCanvasLayerContext* context() const override { return movieContext; }
    KXUserObjectView* nodeVisualizationDisabling() const override { return movieContext->view(); }
    // The three tracking methods run no event loop: they record the call and hand back `moves` at
    // once. The out parameter may be null, so it is written only when given.
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(plat::Object*, plat::Event*, bool* moved) override
    {
        calls.push_back("drag");
        if (moved) *moved = moves;
    }
    void trackMouseForResizableItemWithMouseDownEventWasResized(plat::Object*, plat::Event*, bool* moved) override
    {
        calls.push_back("resize");
        if (moved) *moved = moves;
    }
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(plat::Object*, plat::Event*, bool* moved) override
    {
        calls.push_back("rotate");
        if (moved) *moved = moves;
    }
    // Recorded in the same list as the tracking calls, so a test checks the order as well as the
    // presence: drag, then click, then drop-off.
    void sendClickActionsForItemIfNeeded(plat::Object*) override { calls.push_back("click"); }
    void sendDropOffActionsFromItemIfNeeded(plat::Object*) override { calls.push_back("drop-off"); }
    bool itemHasClickActions(plat::Object*) override { return false; }
    void sendClickActionsForHypertextLink(plat::Object*) override { }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    // The layer offers no cursor of its own, so the default cursor that the cursor test expects
    // over the bar does not come from this method.
    Ref<KXCursor> defaultInteractiveModeCursor() override { return nullptr; }
    void deactivateInteractiveItem(plat::Object*) override { }
    bool resignFirstResponder() override { return true; }
};

// No movie of this platform is interactive (nothing here runs wired sprites or scenes); the
// items' handling of one is what these tests look at, so this movie answers as it is told.
class InteractiveTestMovie : public KXMovie {
    QUOR_OBJECT(InteractiveTestMovie, KXMovie)
public:
    // Read afresh at each query, so a test can turn one movie from ordinary to interactive between
    // two calls.
    bool interactive = false;
    bool isInteractiveMovie() const override { return interactive; }
};

// A panorama file (its user data names the controller type 'pano'), written once.
const std::string& panoramaFile()
{
    // Function statics: the folder is made before the path and destroyed after it, at the end of
    // the program, so the file stays available to every test that asks for it.
    static testsupport::TemporaryFolder folder { "quor-panorama" };
    // The lambda is called on the spot and only on the first use; later calls return the stored
    // path without writing the file again.
    static const std::string path = [] {
        testsupport::MovieDescription movie;
        movie.controllerType = "pano";
        movie.tracks.push_back(testsupport::TrackDescription::video("jpeg", 200, 150));
        const std::string file = (folder.path / "Scene.mov").string();
        testsupport::writeFileBytes(file, testsupport::movieBytes(movie));
        return file;
    }();
    return path;
}

// A movie on a card: a card object with a movie, a controller bar when asked, start on click,
// and playing that `quorStart` and `quorStop` switch. Its bar reaches it as a movie object's does
// (the times the bar sets are recorded).
class PlayedMovie : public RenderTestObject,
                    public KXMovieObjectAttributes,
                    public KXPlayableObjectAttributes,
                    public KXMovieWithControllerDelegate {
    QUOR_OBJECT(PlayedMovie, RenderTestObject)
public:
    // Replaced by the tests that need a movie loaded from the panorama file, so read it through
    // the object and don't keep an older pointer across makePanorama().
    Ref<InteractiveTestMovie> movie = plat::make<InteractiveTestMovie>();
    Ref<KXMovieWithController> controller = plat::make<KXMovieWithController>();
    // One flag answers both the movie object's question and the controller's delegate question, so
    // the two can't disagree about whether there is a bar.
    bool hasBar = false;
    bool startsOnClick = false;
    bool playing = false;

    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        // Only the player item protocol is answered here, with a new item built on this object;
        // other protocols go to the base class. The result is a raw pointer, so the item is
        // autoreleased to stay alive until the caller has taken its own reference.
        if (KXProtocolsEqual(&interface, &KXInteractivePlayerItem::protocol()))
            return plat::autoreleased(plat::make<KXInteractiveMovieObject>(this));
        return RenderTestObject::queryNewQuorInterface(interface);
    }
    KXNewMedia* media() override { return nullptr; }
    KXMovie* quorMovie() override { return movie.get(); }
    bool quorHasController() override { return hasBar; }
    bool isQuorStartingOnClick() override { return startsOnClick; }
    // The times are recorded but not applied: the current time stays 0, and a test only asks
    // whether the bar set a time at all.
    std::vector<double> barTimes;

    KXMovieWithController* movieWithController() override
    {
        // Set at each request, so whoever gets the controller finds it already wired to this
        // object. TearDown() clears it again.
        controller->setDelegate(this);
        return controller.get();
    }
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object*) override { playing = true; }
    void quorStop() override { playing = false; }

    bool hasControllerForMovieWithController(KXMovieWithController*) override { return hasBar; }
    // False even when a test has loaded a panorama, so this object's controller is told it has an
    // ordinary movie. The real movie object in the last test covers the panorama's bar.
    bool isQTVRMovieForMovieWithController(KXMovieWithController*) override { return false; }
    bool isPlayingForMovieWithController(KXMovieWithController*) override { return playing; }
    // A movie of ten seconds that stands at 0 and may play over its whole length, which gives the
    // bar's slider a range to turn a press into a time.
    double durationForMovieWithController(KXMovieWithController*) override { return 10; }
    double currentTimeForMovieWithController(KXMovieWithController*) override { return 0; }
    void movieWithControllerSetCurrentTime(KXMovieWithController*, double seconds) override
    {
        barTimes.push_back(seconds);
    }
    KXTimeRange playRangeForMovieWithController(KXMovieWithController*) override { return { 0, 10 }; }
    void playForMovieWithController(KXMovieWithController*) override { playing = true; }
    void stopForMovieWithController(KXMovieWithController*) override { playing = false; }
    // A temporary stop is the same as a full one here: nothing remembers that the movie was
    // playing.
    void temporaryStopForMovieWithController(KXMovieWithController*) override { playing = false; }
    void stepForwardWithController(KXMovieWithController*) override { }
    void stepBackwardWithController(KXMovieWithController*) override { }
    void setNeedsDisplayWithController(KXMovieWithController*) override { }
};

// Replaces the actor's whole action list, so passing false removes what an earlier table row
// added.
void setClickActions(KXConcreteCardObject* object, bool wanted)
{
    std::vector<Ref<KXAction>> actions;
    if (wanted) {
        actions.push_back(plat::make<KXAction>());
        actions.back()->setEvents(KXActionEventsOfTypes({ kKXClickActionEventType }));
    }
    object->actor()->setActions(actions);
}

} // namespace

// The class definitions stand at global scope, between the two unnamed namespace blocks. Each
// class that implements protocols also adopts them on its runtime class here, besides inheriting
// them in C++.
QUOR_DEFINE_CLASS(MovieCardView, "MovieItemTestCardView")
QUOR_DEFINE_CLASS(InteractiveTestMovie, "MovieItemTestInteractiveMovie")
QUOR_DEFINE_CLASS(
    MovieContext, "MovieItemTestContext", [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(
    MovieLayer, "MovieItemTestLayer", [](plat::Class& c) { c.adopt(KXInteractiveCanvasContext::protocol()); })
QUOR_DEFINE_CLASS(PlayedMovie, "MovieItemTestPlayedMovie", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new PlayedMovie(); });
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
})

namespace {

class InteractiveMovieItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before any call on the layer, whose accessors rely on this pointer.
        layer->movieContext = context.get();
        // A movie of 200 × 150 at (100, 100); its bar hangs below it, 16 points high: in this
        // unflipped view, from y 84 to 100.
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        // The size is in the object's own coordinates and the translation places it on the card,
        // so the picture covers x 100 to 300 and y 100 to 250.
        geometry->setSize({ 200, 150 });
        geometry->setAffineTransform(plat::transformMakeTranslation(100, 100));
        // The fixture keeps the card, so the object has a parent for the whole test.
        card = KXNode::nodeWithChildren<KXUserObject>({ object });
    }
    void TearDown() override
    {
        // The media player and the event queue are shared by the whole process, so anything left
        // in them would reach the next test.
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        // The object is its own controller's delegate; the link is cut while both still exist.
        object->controller->setDelegate(nullptr);
    }

    // Goes through the same protocol query a client would use. The cast gives null if the object
    // answers with an item of another class.
    Ref<KXInteractiveMovieObject> item()
    {
        return plat::objectCast<KXInteractiveMovieObject>(
            object->queryQuorInterface(KXInteractivePlayerItem::protocol()));
    }
    // Takes a point in the card view and stores it in window coordinates, which is what an event
    // carries. The type can be changed, so the same helper also makes the matching release.
    Ref<plat::Event> mouseDown(Point inView, plat::EventType type = plat::EventType::LeftMouseDown)
    {
        plat::Event::Fields fields;
        fields.type = type;
        fields.locationInWindow = context->view()->convertPointToView(inView, nullptr);
        fields.clickCount = 1;
        return plat::Event::create(fields);
    }
    // A panorama looking ahead, marked interactive.
    void makePanorama()
    {
        object->movie = plat::make<InteractiveTestMovie>();
        // ASSERT_TRUE leaves the function it stands in with a plain return, so this helper has to
        // stay void.
        ASSERT_TRUE(object->movie->initWithURL(panoramaFile()));
        // Set by hand, because loading a panorama file doesn't by itself make the movie
        // interactive.
        object->movie->interactive = true;
        // The starting angles 0, 0 and 90 all differ from the 30, −5 and 60 set later, so a value
        // that was not handed back shows up.
        object->movie->setPanAngle(0);
        object->movie->setTiltAngle(0);
        object->movie->setFieldOfView(90);
    }

    // Declared first and so destroyed last: autoreleased items live through the test and are let
    // go only after the other members.
    plat::AutoreleasePool pool;
    Ref<MovieContext> context = plat::make<MovieContext>();
    Ref<MovieLayer> layer = plat::make<MovieLayer>();
    Ref<PlayedMovie> object = KXUserObject::defaultObject<PlayedMovie>();
    Ref<KXUserObject> card;
};

// MARK: - Passing a press through

TEST_F(InteractiveMovieItem, OnlyAMovieWithNothingToDoLetsAPressThroughAndNeverAnInteractiveOne)
{
    // Each row after the first turns on exactly one flag, so a failure names the single property
    // that was not taken into account.
    const struct {
        const char* name;
        bool clickActions, bar, startsOnClick, draggable, rotatable, interactive;
        bool passes;
    } cases[] = {
        { "nothing to do", false, false, false, false, false, false, true },
        { "click actions", true, false, false, false, false, false, false },
        { "controller bar", false, true, false, false, false, false, false },
        { "starts on click", false, false, true, false, false, false, false },
        { "draggable", false, false, false, true, false, false, false },
        { "rotatable", false, false, false, false, true, false, false },
        { "interactive", false, false, false, false, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every property is written for every row, including the false ones, because the object is
        // shared by all rows.
        setClickActions(object.get(), c.clickActions);
        object->hasBar = c.bar;
        object->startsOnClick = c.startsOnClick;
        object->setDraggable(c.draggable);
        object->setRotatable(c.rotatable);
        object->movie->interactive = c.interactive;
        EXPECT_EQ(
            item()->wantsToPassThroughMouseDownEventInInteractiveContext(mouseDown({ 150, 150 }).get(), layer.get()),
            c.passes);
        // Asked for each row, the one that passes through included: wanting to track doesn't
        // depend on the flags, and a null event is accepted.
        EXPECT_TRUE(item()->wantsToTrackMouseWithMouseDownEventInInteractiveContext(nullptr, layer.get()));
    }

    // A live object: through exactly when it has no click actions.
    for (bool clickActions : { false, true }) {
        // The last table row leaves the movie marked interactive, and the live object is expected
        // to pass the press through all the same when it has no click actions.
        setClickActions(object.get(), clickActions);
        auto live = plat::make<KXInteractiveLiveObject>(object.get());
        EXPECT_EQ(live->wantsToPassThroughMouseDownEventInInteractiveContext(nullptr, layer.get()), !clickActions);
    }
}

// MARK: - Pressing an ordinary movie

TEST_F(InteractiveMovieItem, APressOnAnOrdinaryMovieUsesTheBarOrPlaysMovesAndSendsItsActions)
{
    // Both points lie within x 100 to 300. The bar's y of 92 is the middle of 84 to 100, and the
    // picture's 200 lies between 100 and 250.
    const Point bar { 150, 92 }, picture { 150, 200 };
    const struct {
        const char* name;
        Point at;
        bool startsOnClick, draggable, noClick, moves, playingBefore;
        std::vector<std::string> calls;
        // Only zero or not zero matters: it is compared with whether any time was recorded, not
        // with how many.
        int barPresses;
        bool playingAfter;
    } cases[] = {
        { "the controller bar", bar, true, true, false, false, false, {}, 1, false },
        { "the picture, starting on click", picture, true, false, false, false, false, { "click" }, 0, true },
        { "the picture, stopping on click", picture, true, false, false, false, true, { "click" }, 0, false },
        { "dragged: no playing, drop-off", picture, true, true, false, true, false, { "drag", "click", "drop-off" }, 0,
            false },
        { "pressed without moving", picture, false, true, false, false, false, { "drag", "click" }, 0, false },
        { "a no-click movie sends no click actions", picture, false, false, true, false, false, {}, 0, false },
        { "outside the movie and its bar", { 150, 60 }, false, false, false, false, false, {}, 0, false },
    };
    // The bar is shown in every row, so the picture rows also prove that a visible bar doesn't
    // take presses above it.
    object->hasBar = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The player is shared, so what one row started must not decide whether the next row's
        // click starts or stops.
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        layer->calls.clear();
        // The release is queued at the point of the press, so movement can't be read from the
        // events; this flag alone says whether a drag took place.
        layer->moves = c.moves;
        object->startsOnClick = c.startsOnClick;
        object->setDraggable(c.draggable);
        object->setNoClick(c.noClick);
        object->playing = c.playingBefore;
        object->barTimes.clear();
        // The release is queued: a press on the bar is tracked until it comes.
        plat::EventQueue::postEvent(mouseDown(c.at, plat::EventType::LeftMouseUp).get(), false);
        item()->trackMouseWithMouseDownEventInInteractiveContext(mouseDown(c.at).get(), layer.get());
        // Only a press that is tracked takes the queued release; in the other rows it may still be
        // waiting and would end the next row's tracking early.
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        // The whole list is compared, so an extra call fails too. The bar row is both draggable
        // and starting on click, yet expects no calls: the bar takes the press before either
        // applies.
        EXPECT_EQ(layer->calls, c.calls);
        // The press on the bar reached its slider, which put the movie where it was pressed.
        EXPECT_EQ(object->barTimes.empty(), c.barPresses == 0);
        // In the dragged row the movie also starts on click, but a move that took place suppresses
        // the playing, while the click actions are still sent.
        EXPECT_EQ(object->playing, c.playingAfter);
    }
}

TEST_F(InteractiveMovieItem, TheBarShowsTheLayersDefaultCursorAndTheMovieItsOwn)
{
    object->hasBar = true;
    EXPECT_EQ(
        item()->cursorAtPointModifierFlagsInCanvasLayer({ 150, 92 }, 0, layer.get()).get(), KXCursor::defaultCursor());
    // Null over the picture means the item names no cursor there. Once the movie is interactive
    // the same holds over the bar.
    EXPECT_EQ(item()->cursorAtPointModifierFlagsInCanvasLayer({ 150, 200 }, 0, layer.get()), nullptr);
    object->movie->interactive = true;
    EXPECT_EQ(item()->cursorAtPointModifierFlagsInCanvasLayer({ 150, 92 }, 0, layer.get()), nullptr);
}

// MARK: - Interactive panoramas

TEST_F(InteractiveMovieItem, APanoramaTurnsInAMovieViewAndTheCardKeepsTheAnglesItWasLeftAt)
{
    makePanorama();
    object->hasBar = true;
    Ref<KXInteractiveMovieObject> item = this->item();
    // Each activation in these tests comes after a question like this one or
    // objectCanBeActivated(); keep that order.
    ASSERT_TRUE(item->wantsToActivateWithMouseInInteractiveContext(layer.get()));

    item->activateInCanvasLayer(layer.get());
    KXMovieView* view = item->movieView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), context->view());
    // The 16-point bar extends the frame downwards in this y-up view: y is 100 − 16 = 84 and the
    // height is 150 + 16 = 166.
    EXPECT_EQ(view->frame(), Rect(100, 84, 200, 166)); // the movie with its bar
    EXPECT_TRUE(view->isControllerVisible());
    // The card's own renderer is off as long as the movie view shows the panorama; deactivating
    // turns it on again.
    EXPECT_FALSE(object->movie->isMovieRendererActive());
    EXPECT_TRUE(context->view()->isRenderInteractiveSubview());
    ASSERT_TRUE(view->movie());
    EXPECT_NE(view->movie(), object->movie.get()); // a panorama turns in a movie of its own
    // The object is listed as ignored by the card view only while its item is active, and the set
    // is empty again afterwards.
    EXPECT_EQ(context->view()->ignoredChildren(), std::set<plat::Object*> { object.get() });

    // A press goes to the view, then the click actions.
    item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 150, 200 }).get(), layer.get());
    EXPECT_EQ(view->mouseDownCount(), 1);
    // The object is not draggable here, so the click is the only call the layer gets.
    EXPECT_EQ(layer->calls, std::vector<std::string> { "click" });

    // The user turns the view.
    view->movie()->setPanAngle(30);
    view->movie()->setTiltAngle(-5);
    view->movie()->setFieldOfView(60);
    // The card's movie still looks ahead: the angles are copied back when the item is deactivated,
    // not while the user turns the view.
    EXPECT_EQ(object->movie->QTVRInstance()->panAngle(), 0);

    // Holds the view past the deactivation, where the item gives it up, so that its superview and
    // movie can still be checked.
    Ref<KXMovieView> keptView(view);
    item->deactivate();
    EXPECT_FLOAT_EQ(object->movie->QTVRInstance()->panAngle(), 30);
    EXPECT_FLOAT_EQ(object->movie->QTVRInstance()->tiltAngle(), -5);
    EXPECT_FLOAT_EQ(object->movie->QTVRInstance()->fieldOfView(), 60);
    EXPECT_TRUE(object->movie->isMovieRendererActive());
    EXPECT_EQ(keptView->superview(), nullptr);
    EXPECT_EQ(keptView->movie(), nullptr);
    EXPECT_EQ(item->view(), nullptr);
    EXPECT_FALSE(item->isActive());
    EXPECT_TRUE(context->view()->ignoredChildren().empty());
    // The view no longer counts a live subview once the movie view is gone.
    EXPECT_FALSE(context->view()->isRenderInteractiveSubview());

    // Deactivating again, or an ordinary movie, does nothing.
    item->deactivate();
    // If the second call ran the deactivation again, the renderer state could change; it has to
    // stay on.
    EXPECT_TRUE(object->movie->isMovieRendererActive());
}

TEST_F(InteractiveMovieItem, NewPanoramaImagesReachTheCardOnlyWhileTheItemIsActiveAndAlive)
{
    makePanorama();
    // Declared outside the block so the instance outlives the item and can be examined after the
    // item is gone.
    Ref<KXQTVRInstance> instance;
    {
        // Made directly rather than through the object's query: a queried item is autoreleased and
        // would live on in the fixture's pool, so the end of the block would not destroy it.
        auto item = plat::make<KXInteractiveMovieObject>(object.get());
        item->objectCanBeActivated();
        item->activateInCanvasLayer(layer.get());
        instance = KXMovie::QTVRInstanceForMovie(item->movieView()->movie());
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->imagingCompleteFlags(), 1u);
        // Stands for a finished image by calling the procedure by hand; the item passes it on to
        // the card view, whose count goes from 0 to 1.
        instance->callImagingCompleteProcedure();
        EXPECT_EQ(context->view()->subviewUpdates, 1);

        item->deactivate();
        EXPECT_EQ(instance->imagingCompleteProcedure(), nullptr);
        // With the procedure removed the call does nothing, so the count stays at 1.
        instance->callImagingCompleteProcedure();
        EXPECT_EQ(context->view()->subviewUpdates, 1);

        // Active again, then let go while active: the procedure goes with the item.
        item->objectCanBeActivated();
        item->activateInCanvasLayer(layer.get());
        // Fetched again, because the new activation has a movie view with its own movie and so
        // another instance.
        instance = KXMovie::QTVRInstanceForMovie(item->movieView()->movie());
        ASSERT_TRUE(instance && instance->imagingCompleteProcedure());
    }
    // Letting the item go must remove the procedure as deactivating does; otherwise the instance
    // would call into a destroyed item.
    EXPECT_EQ(instance->imagingCompleteProcedure(), nullptr);
    instance->callImagingCompleteProcedure();
    EXPECT_EQ(context->view()->subviewUpdates, 1);
    // The item went away while active, without deactivate(), so the test itself ends the live
    // subview count and removes the view left on the card.
    context->view()->stopRenderInteractiveSubview();
    // Loops over a copy, since removing a view changes the list of subviews. The references in the
    // copy also keep each view alive during its removal.
    for (const auto& subview : std::vector<Ref<plat::View>>(context->view()->subviews()))
        subview->removeFromSuperview();
}

TEST_F(InteractiveMovieItem, AnOrdinaryMovieNeverActivatesAndANewMediaDropsTheViewsMovie)
{
    // Not marked interactive (a panorama is not enough): no activation, no view.
    object->movie = plat::make<InteractiveTestMovie>();
    ASSERT_TRUE(object->movie->initWithURL(panoramaFile()));
    // Shows that the refusals below come from the missing interactive mark and not from the file
    // failing to load as a panorama.
    ASSERT_TRUE(object->movie->isPanoramaObject());
    Ref<KXInteractiveMovieObject> item = this->item();
    EXPECT_FALSE(item->wantsToActivateWithMouseInInteractiveContext(layer.get()));
    EXPECT_FALSE(item->wantsToActivateImplicitlyInInteractiveContext(layer.get()));
    EXPECT_EQ(item->createView(), nullptr);

    // A real movie object: its item is the movie item, and its media change drops the movie
    // the view plays.
    auto movieObject = KXNode::node<KXMovieObject>();
    // No file is loaded, so this movie is interactive without being a panorama: the other way of
    // showing a movie in the view.
    auto movie = plat::make<InteractiveTestMovie>();
    movie->interactive = true;
    movieObject->setQuorMovie(movie.get());
    auto movieItem = plat::objectCast<KXInteractiveMovieObject>(
        movieObject->queryQuorInterface(KXInteractivePlayerItem::protocol()));
    ASSERT_TRUE(movieItem);
    ASSERT_TRUE(movieItem->objectCanBeActivated());
    movieItem->activateInCanvasLayer(layer.get());
    ASSERT_TRUE(movieItem->movieView());
    // Unlike a panorama, which gets a movie of its own, an ordinary interactive movie is played by
    // the view directly.
    EXPECT_EQ(movieItem->movieView()->movie(), movie.get());
    // Sent by hand, with no new media set: the item has to drop the view's movie on the
    // announcement, before the change itself.
    movieObject->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMediaAttribute::protocol());
    EXPECT_EQ(movieItem->movieView()->movie(), nullptr);
    // The view has no movie left at this point, and the item must still deactivate fully.
    movieItem->deactivate();
    EXPECT_FALSE(movieItem->isActive());
}

TEST_F(InteractiveMovieItem, AMovieObjectsBarIsHitWhereTheObjectDrawsIt)
{
    // A movie object of 200 × 150 at (100, 100) on a card shown y down, its bar shown.
    context->view()->flipped = true;
    auto movieObject = KXUserObject::defaultObject<KXMovieObject>();
    auto movie = plat::make<InteractiveTestMovie>();
    ASSERT_TRUE(movie->initWithURL(panoramaFile()));
    movieObject->setQuorMovie(movie.get());
    movieObject->setHasController(true);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(movieObject.get());
    geometry->setSize({ 200, 150 });
    geometry->setAffineTransform(plat::transformMakeTranslation(100, 100));
    // Worked out after the movie, the controller flag and the size are set, then stored;
    // quorCanUseController() is checked before the bar's rectangle is used.
    movieObject->setCanUseMovieController(movieObject->checkCanUseMovieController());
    ASSERT_TRUE(movieObject->quorCanUseController());
    auto movieCard = KXNode::nodeWithChildren<KXUserObject>({ movieObject });
    auto movieItem = plat::objectCast<KXInteractiveMovieObject>(
        movieObject->queryQuorInterface(KXInteractivePlayerItem::protocol()));
    ASSERT_TRUE(movieItem);

    // Where the object draws its bar, in the card.
    const Rect bar = plat::rectOffset(movieObject->movieControllerRect(), 100, 100);
    ASSERT_EQ(bar.size.height, 16);
    // 8 is half of the bar's height of 16, so the point lies on its middle line.
    const Point onBar { bar.origin.x + 100, bar.origin.y + 8 };
    const struct {
        const char* name;
        Point at;
        // 2 stands for the bar, 1 for the picture and 0 for a miss. With y down, 17 below the
        // bar's top is one point past its 16-point height, and x 90 is ten points left of the
        // movie.
        int code;
    } cases[] = {
        { "on the bar", onBar, 2 },
        { "on the picture", { 200, bar.origin.y - 20 }, 1 },
        { "just below the bar", { 200, bar.origin.y + 17 }, 0 },
        { "beside the movie", { 90, 150 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movieItem->hitTestMovieWithControllerInContext(c.at, context.get()), c.code);
    }
    // The movie is a panorama: its bar is the disabled one, and a press on it does nothing.
    EXPECT_TRUE(plat::objectCast<KXQTVRMovieControllerCell>(movieObject->movieWithController()->controllerCell()));
    const plat::Point inWindow = context->view()->convertPointToView(onBar, nullptr);
    plat::Event::Fields fields;
    fields.type = plat::EventType::LeftMouseDown;
    fields.locationInWindow = inWindow;
    // True means the bar took the press, even though it is disabled; the movie must still not be
    // playing afterwards.
    EXPECT_TRUE(movieObject->movieWithController()->handleMouseDownInControllerInViewInMovieFrame(
        plat::Event::create(fields).get(), context->view(), movieItem->movieFrameInContext(context.get())));
    EXPECT_FALSE(movieObject->isQuorPlaying());
}

} // namespace
