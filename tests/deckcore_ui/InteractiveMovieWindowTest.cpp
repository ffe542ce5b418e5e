// An interactive panorama on a card drawn through OpenGL: on the renderers that cannot show a
// movie view over the OpenGL surface, the surface is off while the movie view is shown.
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/movie/KXInteractiveMovieObject.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieView.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/UITestSupport.h"

using plat::Rect;
using plat::Ref;
using quortest::runUntil;
using quortest::showAndWait;

namespace {

// Supplies the view that the layer's context() leads to. The hit tester, action manager and
// execution context are null, so the test covers only what activation and deactivation do to the
// view.
class GLMovieContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(GLMovieContext, plat::Object)
public:
    // The view has the size of the window created in the test and becomes its content view, so it
    // is both the OpenGL surface under test and the expected superview of the movie view.
    Ref<KXView> view = KXView::create({ 0, 0, 400, 300 });
    plat::View* renderingView() const override { return view.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return nullptr; }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }
};

// Serves as the layer passed to activateInCanvasLayer. It reaches the view through context(); the
// mouse, click, drop and key hooks do nothing or answer false, so no action can run from here.
class GLMovieLayer : public KXSimpleCanvasSublayer, public KXInteractiveCanvasContext {
    QUOR_OBJECT(GLMovieLayer, KXSimpleCanvasSublayer)
public:
    // A plain pointer that does not keep the context alive. The test sets it before the item is
    // activated and holds its own reference to the context, declared before the layer so that it
    // is released after it.
    GLMovieContext* movieContext = nullptr;
    KXCanvasLayerContext* context() const override { return movieContext; }
    KXUserObjectView* nodeVisualizationDisabling() const override { return nullptr; }
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForResizableItemWithMouseDownEventWasResized(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(plat::Object*, plat::Event*, bool*) override { }
    void sendClickActionsForItemIfNeeded(plat::Object*) override { }
    void sendDropOffActionsFromItemIfNeeded(plat::Object*) override { }
    bool itemHasClickActions(plat::Object*) override { return false; }
    void sendClickActionsForHypertextLink(plat::Object*) override { }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    Ref<KXCursor> defaultInteractiveModeCursor() override { return nullptr; }
    void deactivateInteractiveItem(plat::Object*) override { }
    bool resignFirstResponder() override { return true; }
};

// No movie of this platform is interactive; the item's handling of one is what is tested here.
class InteractiveTestMovie : public KXMovie {
    QUOR_OBJECT(InteractiveTestMovie, KXMovie)
public:
    // Starts false and is switched on by the test once the movie has been loaded;
    // isInteractiveMovie() simply reports it.
    bool interactive = false;
    bool isInteractiveMovie() const override { return interactive; }
};

} // namespace

QUOR_DEFINE_CLASS(InteractiveTestMovie, "MovieWindowTestInteractiveMovie")
QUOR_DEFINE_CLASS(
    GLMovieContext, "MovieWindowTestContext", [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(
    GLMovieLayer, "MovieWindowTestLayer", [](plat::Class& c) { c.adopt(KXInteractiveCanvasContext::protocol()); })

namespace {

class InteractiveMovieWindow : public ::testing::Test {
protected:
    // The renderer overrides are set through a free function and would outlast the test. Clearing
    // them here also covers a test that a failed ASSERT has ended early.
    void TearDown() override { plat::setOpenGLRendererOverrides({}); }
};

// One window and one movie go through both renderer cases in turn. Each pass activates the
// panorama, compares the surface state, deactivates it and checks that the surface is on again,
// which the next pass relies on.
TEST_F(InteractiveMovieWindow, APanoramaOnAListedRendererTurnsTheOpenGLSurfaceOffUntilItLeaves)
{
    ASSERT_TRUE(plat::openGLIsAvailable()) << "no OpenGL";
    // Declared ahead of the references below, so it is destroyed after them when the test returns.
    plat::AutoreleasePool pool;
    auto context = plat::make<GLMovieContext>();
    auto layer = plat::make<GLMovieLayer>();
    layer->movieContext = context.get();
    Ref<plat::Window> window = plat::Window::create({ 50, 50, 400, 300 }, plat::WindowStyle::Borderless);
    ASSERT_TRUE(window);
    window->setContentView(context->view.get());
    context->view->enableOpenGLSurface();
    ASSERT_TRUE(showAndWait(*window));
    // The context is not taken for granted once the window is shown: the wait makes sure a real
    // association exists before any case compares the surface state.
    ASSERT_TRUE(runUntil([&] { return context->view->isOpenGLContextAssociated(); }, 5))
        << "no OpenGL context could be associated with the view";

    auto movieObject = KXNode::node<KXMovieObject>();
    plat::query<KXMutableGeometryAttributes>(movieObject.get())->setSize({ 200, 150 });
    testsupport::TemporaryFolder folder { "quor-panorama" };
    testsupport::MovieDescription scene;
    scene.controllerType = "pano";
    scene.tracks.push_back(testsupport::TrackDescription::video("jpeg", 200, 150));
    const std::string path = (folder.path / "Scene.mov").string();
    ASSERT_TRUE(testsupport::writeFileBytes(path, testsupport::movieBytes(scene)));
    auto movie = plat::make<InteractiveTestMovie>();
    ASSERT_TRUE(movie->initWithURL(path));
    // This flag, not the file's contents, makes isInteractiveMovie() true. It is set before the
    // movie is handed to the movie object.
    movie->interactive = true;
    movieObject->setQuorMovie(movie.get());

    // The vendor is the same in both cases, so only the renderer string can account for a
    // different result.
    const struct {
        const char* renderer;
        bool surfaceOffWhileActive;
    } cases[] = {
        { "NVIDIA GeForce 9400 OpenGL Engine", true },
        { "NVIDIA GeForce GTX 480 OpenGL Engine", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        plat::OpenGLRendererOverrides overrides;
        overrides.vendor = "NVIDIA Corporation";
        overrides.renderer = c.renderer;
        plat::setOpenGLRendererOverrides(overrides);
        // Checked after the overrides are in place and before activation: a surface found off
        // later was turned off by activating the item, not by naming the renderer or by the
        // previous case.
        ASSERT_TRUE(context->view->isOpenGLSurfaceEnabled());

        auto item = plat::objectCast<KXInteractiveMovieObject>(
            movieObject->queryQuorInterface(KXInteractivePlayerItem::protocol()));
        ASSERT_TRUE(item && item->objectCanBeActivated());
        item->activateInCanvasLayer(layer.get());
        ASSERT_TRUE(item->movieView());
        EXPECT_EQ(item->movieView()->superview(), context->view.get());
        // For the GeForce 9400 surfaceOffWhileActive is true, so the surface must be off here; for
        // the GTX 480 it is false, so the surface must stay on beneath the movie view.
        EXPECT_EQ(context->view->isOpenGLSurfaceEnabled(), !c.surfaceOffWhileActive);

        // The three values are set on the movie view's movie while the item is active and read
        // after deactivation from the movie given to the object, so a panorama keeps the direction
        // and zoom the viewer left it with.
        item->movieView()->movie()->setPanAngle(30);
        item->movieView()->movie()->setTiltAngle(-5);
        item->movieView()->movie()->setFieldOfView(60);
        item->deactivate();
        // Holds for both cases: deactivation must leave the surface on and both renderer lists
        // empty, so no restriction on renderers stays with the view.
        EXPECT_TRUE(context->view->isOpenGLSurfaceEnabled());
        EXPECT_TRUE(context->view->disallowedOpenGLRenderers().empty());
        EXPECT_TRUE(context->view->allowedOpenGLRenderers().empty());
        EXPECT_FLOAT_EQ(KXMovie::panAngleForMovie(movie.get()), 30);
        EXPECT_FLOAT_EQ(KXMovie::tiltAngleForMovie(movie.get()), -5);
        EXPECT_FLOAT_EQ(KXMovie::fieldOfViewForMovie(movie.get()), 60);
        // Having the surface enabled does not yet prove that a context is associated, so each pass
        // waits for one before the next case starts or the window closes.
        ASSERT_TRUE(runUntil([&] { return context->view->isOpenGLContextAssociated(); }, 5));
    }
    window->close();
}

} // namespace
