// NSEView on screen: OpenGL and Quartz surfaces against the 2D layer's drawing of the same scene,
// the Quartz texture, display passes, autodisplay and the renderer rules.
#include "UITestSupport.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/views/NSEView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"

#include <atomic>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;
using namespace quortest;

namespace {

// Fills view rectangles with OpenGL, then (through the base) Quartz drawing of the texture, and
// Quartz drawing of its ordinary surface; counts the calls.
class SurfaceView : public NSEView {
public:
    // The tests draw through these hooks. An empty one is skipped, so a view without hooks still
    // runs its passes. They must be set before show() when the first pass matters, because show()
    // already draws.
    std::function<void(Rect)> gl;
    std::function<void(GraphicsContext&)> quartzTexture;
    std::function<void(GraphicsContext&)> quartz;
    // Both values go to the context when it is created, so a test changes them before anything
    // asks for the context. A later assignment does not reach an existing context.
    int32_t order = 1, opacity = 1;
    bool display = true;
    // Atomic because display link passes run on another thread while the test polls the count. The
    // Quartz counter below is a plain int.
    std::atomic<int> glPasses { 0 };
    int quartzDraws = 0;
    // Holds a reference to the profile found at the latest ordinary Quartz drawing. A drawing
    // without the attachment leaves the earlier value in place.
    Ref<Object> lastProfile;

    // The base makes the context and may return null, which is passed on unchanged. Order and
    // opacity are set here, before the view gets the context, so its first surface already has
    // them.
    Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override
    {
        auto context = NSEView::createDefaultOpenGLContext();
        if (context) {
            context->setValues(&order, kOpenGLCPSurfaceOrder);
            context->setValues(&opacity, kOpenGLCPSurfaceOpacity);
        }
        return context;
    }
    bool shouldDisplayOpenGLSurface() const override { return display; }
    // The texture drawing here leaves pixels unpainted.
    bool isInitialQuartzTextureOpaque() const override { return false; }
    // The hook draws first and the base second. The base leads on to the Quartz texture drawing,
    // so that texture lands over the OpenGL content. The base's result is the result of the pass.
    bool drawOpenGLSurfaceRect(Rect r) override
    {
        ++glPasses;
        if (gl) gl(r);
        return NSEView::drawOpenGLSurfaceRect(r);
    }
    // Reports success even without a hook, in which case the texture has no painting from here.
    bool drawOpenGLSurfaceQuartzTextureRect(Rect) override
    {
        if (quartzTexture) quartzTexture(*currentGraphicsContext());
        return true;
    }
    // Draws the view's ordinary surface. With an opaque OpenGL surface above the window this is
    // not reached, so tests that look at the count, the hook or the profile need order -1 or a
    // disabled surface.
    void drawQuartzSurfaceRect(Rect) override
    {
        ++quartzDraws;
        GraphicsContext* c = currentGraphicsContext();
        if (auto v = CGEContextGetAttachmentForKey(c, kCGEContextColorSyncProfileAttachmentKey))
            lastProfile = v->asObject();
        if (quartz) quartz(*c);
    }
};

// glRectd takes two opposite corners, not an origin and a size: Rect(100, 100, 200, 150) becomes
// (100, 100) to (300, 250). A context must be current, and the colour stays set in it afterwards.
void glFill(Rect r, double red, double green, double blue)
{
    glColor4d(red, green, blue, 1);
    glRectd(r.origin.x, r.origin.y, r.maxX(), r.maxY());
}

// The reference image: the same scene drawn by the 2D layer alone, in sRGB with 8 bits a
// component, to be compared with a screenshot.
Ref<BitmapContext> scene(int width, int height)
{
    return BitmapContext::create(nullptr, size_t(width), size_t(height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
}

// Alpha below 1 blends with what is already there, so the order of the fills in a reference scene
// must follow the order in which the view stacks its content.
void fill(GraphicsContext& c, Rect r, double red, double green, double blue, double alpha = 1)
{
    c.setRGBFillColor(red, green, blue, alpha);
    c.fillRect(r);
}

// Keeps window and view alive for the test. A null window means that show() failed, which is why
// callers assert on it before touching anything else.
struct Shown {
    Ref<plat::Window> window;
    Ref<SurfaceView> view;
};

// A borderless window whose content view is `view`, surface enabled, shown once the surface is.
Shown show(Ref<SurfaceView> view, Rect content)
{
    Shown s { plat::Window::create(content, WindowStyle::Borderless), view };
    if (!s.window) return {};
    // The content rectangle places the window on the screen, while the view fills the window from
    // its own origin. Only the size is carried over.
    view->setFrame(Rect(0, 0, content.size.width, content.size.height));
    s.window->setContentView(view.get());
    view->enableOpenGLSurface();
    if (!showAndWait(*s.window)) return {};
    // The surface appears some turns of the loop after the window does. The wait is bounded at 5
    // seconds, so a surface that never shows gives an empty result instead of a hang.
    if (!runUntil([&] { return view->isShowingOpenGLSurface(); }, 5)) return {};
    // Once more, so that the screen shows the surface whatever the order of the toolkit's draws.
    uint64_t before = s.window->screenUpdateCount();
    // The update count was read before this call. Read afterwards, it could already include the
    // update being waited for, and the wait would run out.
    s.window->display();
    if (!waitForScreenUpdate(*s.window, before)) return {};
    return s;
}

// Runs until the window has shown the backing store again after `work`.
void redrawAndWait(Shown& s, const std::function<void()>& work)
{
    // The count is taken before the work because the work itself may cause the update.
    uint64_t before = s.window->screenUpdateCount();
    work();
    s.window->displayIfNeeded();
    // A timeout is not reported here. The caller's comparison of pixels or state is what fails
    // then.
    runUntil([&] { return s.window->screenUpdateCount() > before; }, 5);
    // The predicate is never true, so this runs the loop for the whole 0.05 seconds and lets
    // updates still under way finish before a screenshot.
    runUntil([] { return false; }, 0.05);
}

// Renderer overrides are global, so they are cleared after each test, also when an assertion has
// left the body early. A fatal failure in SetUp keeps the body from running.
class NSEViewSurfaces : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(openGLIsAvailable()) << "no OpenGL"; }
    void TearDown() override { setOpenGLRendererOverrides({}); }
};

} // namespace

TEST_F(NSEViewSurfaces, OpenGLAndQuartzThroughTheBaseMatchTheLayer)
{
    auto view = make<SurfaceView>();
    view->gl = [](Rect) {
        glClearColor(0, 0.5, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFill(Rect(100, 100, 200, 150), 0, 0, 1);
    };
    // Overlaps the blue rectangle in x 250 to 300 and y 200 to 250. Half red gives (0.5, 0, 0.5)
    // there and (0.5, 0.25, 0) over the green, so both the stacking and the blending are tested.
    view->quartzTexture = [](GraphicsContext& c) { fill(c, Rect(250, 200, 200, 100), 1, 0, 0, 0.5); };
    Shown s = show(view, Rect(50, 50, 640, 480));
    ASSERT_TRUE(s.window);
    ASSERT_TRUE(view->isOpenGLSurfaceDisplayed());
    auto expected = scene(640, 480);
    fill(*expected, Rect(0, 0, 640, 480), 0, 0.5, 0);
    fill(*expected, Rect(100, 100, 200, 150), 0, 0, 1);
    fill(*expected, Rect(250, 200, 200, 100), 1, 0, 0, 0.5);
    // A difference of 2 leaves room for rounding in the two blending paths, but not for a wrong
    // colour or a shifted edge.
    EXPECT_LE(largestDifference(screenshot(*s.window), pixelsOf(*expected)), 2);
    // An opaque surface above the window: the ordinary Quartz surface is not drawn.
    EXPECT_EQ(view->quartzDraws, 0);
}

TEST_F(NSEViewSurfaces, SurfaceBelowTheWindowShowsThroughTheClearedQuartzSurface)
{
    auto view = make<SurfaceView>();
    // Must be set before show(), since the context reads it on creation. With the surface below
    // the window, the window's own pixels cover it wherever they are not transparent.
    view->order = -1;
    view->gl = [](Rect) {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    view->quartz = [](GraphicsContext& c) { fill(c, Rect(10, 10, 40, 20), 1, 0, 0); };
    Shown s = show(view, Rect(50, 50, 320, 240));
    ASSERT_TRUE(s.window);
    // A lower bound, because the toolkit may ask for the ordinary drawing more than once before
    // the window settles.
    EXPECT_GE(view->quartzDraws, 1);
    auto expected = scene(320, 240);
    fill(*expected, Rect(0, 0, 320, 240), 0, 0, 1);
    fill(*expected, Rect(10, 10, 40, 20), 1, 0, 0);
    EXPECT_LE(largestDifference(screenshot(*s.window), pixelsOf(*expected)), 2);
}

TEST_F(NSEViewSurfaces, FlushCGContextPutsEarlierQuartzUnderOpenGLAndLaterQuartzOver)
{
    auto view = make<SurfaceView>();
    view->gl = [](Rect) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    // A plain pointer, because a Ref captured by a hook that the view itself owns would form a
    // cycle and the view would never be freed.
    NSEView* raw = view.get();
    view->quartzTexture = [raw](GraphicsContext& c) {
        fill(c, Rect(20, 20, 100, 100), 1, 0, 0);
        // The drawing code finds the view through the context alone. The cast checks that the
        // attached destination has the flushing interface, and the next assertion that it is this
        // very view.
        auto* destination = dynamic_cast<NSEOpenGLCGContextDestination*>(
            CGEContextGetDestination(&c, NSEOpenGLCGContextDestinationKey));
        ASSERT_EQ(destination, static_cast<NSEOpenGLCGContextDestination*>(raw));
        // Must come before the OpenGL drawing: it puts the red painted so far into the surface.
        // Without it the red would arrive with the green at the end and cover the blue.
        ASSERT_TRUE(destination->flushCGContext(&c));
        EXPECT_EQ(destination->destinationOpenGLContext(), raw->openGLContext().get());
        glFill(Rect(60, 60, 100, 100), 0, 0, 1);
        fill(c, Rect(100, 100, 100, 100), 0, 1, 0);
    };
    Shown s = show(view, Rect(50, 50, 320, 240));
    ASSERT_TRUE(s.window);
    auto expected = scene(320, 240);
    fill(*expected, Rect(0, 0, 320, 240), 1, 1, 1);
    fill(*expected, Rect(20, 20, 100, 100), 1, 0, 0);
    // The overlaps show the order: blue hides red from 60 to 120, and green hides blue from 100 to
    // 160, in both directions.
    fill(*expected, Rect(60, 60, 100, 100), 0, 0, 1);
    fill(*expected, Rect(100, 100, 100, 100), 0, 1, 0);
    EXPECT_LE(largestDifference(screenshot(*s.window), pixelsOf(*expected)), 2);
}

TEST_F(NSEViewSurfaces, QuartzLayerSizesTilesAndStalePixels)
{
    // The limits and target of one renderer, with the layer size and texture count they must give
    // for a view of 100 by 50.
    struct Case {
        const char* name;
        bool rectangleTarget;
        int32_t maxSize;
        size_t layerWidth, layerHeight;
        int32_t textures;
    };
    // The plain 2D case rounds up to powers of two, 128 by 64. With a limit of 64 the layer is 104
    // wide, so it needs two textures across (64 and 40), while its height of 64 or 50 fits in one.
    const Case cases[] = {
        { "2D", false, 2048, 128, 64, 1 },
        { "rectangle", true, 2048, 104, 50, 1 },
        { "2D tiles of 64", false, 64, 104, 64, 2 },
        { "rectangle tiles of 64", true, 64, 104, 50, 2 },
    };
    Pixels reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenGLRendererOverrides overrides;
        // Mesa has the rectangle extension; the 2D cases take it away.
        if (c.rectangleTarget)
            overrides.addedExtensions = "GL_EXT_texture_rectangle";
        else
            overrides.removedExtensions = "GL_EXT_texture_rectangle";
        overrides.maxTextureSize = c.maxSize;
        overrides.maxRectangleTextureSize = c.maxSize;
        // Set before the view is made, so that its context and texture choices see this case's
        // limits. It replaces the overrides of the case before.
        setOpenGLRendererOverrides(overrides);
        auto view = make<SurfaceView>();
        bool red = true;
        view->gl = [](Rect) {
            glClearColor(0, 0.5, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        view->quartzTexture = [&red](GraphicsContext& g) {
            if (red) {
                fill(g, Rect(0, 0, 100, 50), 1, 0, 0);
            } else {
                // Half-transparent and smaller than the first pass's red on purpose. Over the
                // green it gives (0, 0.25, 0.5), while red left in the texture would give (0.5, 0,
                // 0.5), and would also show along the uncovered edges.
                fill(g, Rect(10, 5, 80, 40), 0, 0, 1, 0.5);
                fill(g, Rect(60, 0, 40, 10), 1, 1, 0);
            }
        };
        Shown s = show(view, Rect(50, 50, 100, 50));
        ASSERT_TRUE(s.window);
        EXPECT_EQ(view->quartzLayerWidth(), c.layerWidth);
        EXPECT_EQ(view->quartzLayerHeight(), c.layerHeight);
        EXPECT_EQ(view->lastQuartzTextureTarget(), c.rectangleTarget ? 0x84F5u : uint32_t(GL_TEXTURE_2D));
        EXPECT_EQ(view->lastQuartzTextureCount(), c.textures);
        // The second pass paints less than the first: the first one's red never shows.
        red = false;
        redrawAndWait(s, [&] {
            view->setNeedsDisplayOpenGLSurface(true);
            view->displayOpenGLSurfaceIfNeeded();
        });
        auto expected = scene(100, 50);
        fill(*expected, Rect(0, 0, 100, 50), 0, 0.5, 0);
        fill(*expected, Rect(10, 5, 80, 40), 0, 0, 1, 0.5);
        fill(*expected, Rect(60, 0, 40, 10), 1, 1, 0);
        Pixels shown = screenshot(*s.window);
        EXPECT_LE(largestDifference(shown, pixelsOf(*expected)), 2);
        // The first case is the yardstick. The others draw the same scene, so they must match it
        // exactly, without the tolerance of 2: a seam or a shifted tile would show here.
        if (reference.rgb.empty())
            reference = shown;
        else
            EXPECT_EQ(largestDifference(shown, reference), 0) << "tiles differ from one texture";
    }
}

TEST_F(NSEViewSurfaces, RectanglesBeingDrawnDuringAPass)
{
    auto view = make<SurfaceView>();
    const Rect* rects = nullptr;
    // The starting values are the opposite of what is expected at the end, so the checks also fail
    // if the hook never runs.
    int64_t count = -1;
    bool touching = true, overlapping = false;
    NSEView* raw = view.get();
    // Runs for the passes inside show() as well as for the partial one below. The values checked
    // at the end are those of the last pass.
    view->gl = [&](Rect r) {
        raw->getOpenGLSurfaceRectsBeingDrawn(&rects, &count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rects[0], r);
        const Rect* again = nullptr;
        raw->getOpenGLSurfaceRectsBeingDrawn(&again, &count);
        // Asking twice in one pass gives the same array, not a fresh copy.
        EXPECT_EQ(again, rects);
        // Touching within 1/512 is not drawing.
        touching = raw->needsToDrawOpenGLSurfaceRect(Rect(r.maxX() - 1.0 / 1024, r.origin.y, 10, 10));
        // An overlap of 0.01 is more than 1/512 (about 0.002) and counts as drawing, while the
        // 1/1024 above is less and does not.
        overlapping = raw->needsToDrawOpenGLSurfaceRect(Rect(r.maxX() - 0.01, r.origin.y, 10, 10));
    };
    Shown s = show(view, Rect(50, 50, 200, 100));
    ASSERT_TRUE(s.window);
    redrawAndWait(s, [&] {
        view->setNeedsDisplayOpenGLSurfaceInRect(Rect(10, 10, 30, 20));
        view->displayOpenGLSurfaceIfNeeded();
    });
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(touching);
    EXPECT_TRUE(overlapping);
    // The same rectangle was just drawn, but the answer depends on a running pass, not on the last
    // one.
    EXPECT_FALSE(view->needsToDrawOpenGLSurfaceRect(Rect(10, 10, 30, 20))) << "outside a pass";
}

TEST_F(NSEViewSurfaces, InvalidationListAndValidity)
{
    auto view = make<SurfaceView>();
    Shown s = show(view, Rect(50, 50, 200, 100));
    ASSERT_TRUE(s.window);
    Rect visible;
    // 0 means that the surface is still valid for the visible part, here right after show() has
    // drawn it.
    EXPECT_EQ(view->openGLSurfaceValidness(&visible), 0);
    // Outside the bounds, empty or not finite: nothing.
    for (Rect bad : { Rect(300, 300, 10, 10), Rect(), Rect(0, 0, NAN, 5), Rect(0, INFINITY, 5, 5) })
        view->setNeedsDisplayOpenGLSurfaceInRect(bad);
    EXPECT_FALSE(view->needsDisplayOpenGLSurface());
    // Negative sizes are standardized and huge rectangles cut to the bounds.
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(10, 10, -5, 5));
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(-1e300, -1e300, 2e300, 2e300));
    // The list does not merge: the standardized (5, 10, 5, 5) lies inside the whole bounds, yet
    // both are counted.
    EXPECT_EQ(view->openGLInvalidRectCount(), 2u);
    // Drawing also empties the list, which the exact count of 128 below depends on.
    EXPECT_TRUE(view->displayOpenGLSurfaceIfNeeded());
    // 128 rectangles are listed; the 129th makes the whole surface invalid.
    for (int i = 0; i < 128; ++i) view->setNeedsDisplayOpenGLSurfaceInRect(Rect(i % 100, 0, 1, 1));
    // The x values repeat from i = 100 on, so i = 0 and i = 100 give the same rectangle.
    // Duplicates take up places in the list too.
    EXPECT_EQ(view->openGLInvalidRectCount(), 128u);
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(5, 5, 1, 1));
    // A count of 0 has two meanings: nothing invalid, or everything invalid. Only together with
    // needsDisplayOpenGLSurface() does it tell which.
    EXPECT_EQ(view->openGLInvalidRectCount(), 0u);
    EXPECT_TRUE(view->needsDisplayOpenGLSurface());
    EXPECT_TRUE(view->displayOpenGLSurfaceIfNeeded());
    EXPECT_FALSE(view->needsDisplayOpenGLSurface());
    // A change of the visible part: -1, and the whole surface is invalid.
    view->setFrameSize(Size(150, 100));
    EXPECT_EQ(view->openGLSurfaceValidness(&visible), -1);
    EXPECT_EQ(visible, Rect(0, 0, 150, 100));
    EXPECT_TRUE(view->displayOpenGLSurface());
    // Only invisible rectangles: nothing drawn, the surface valid.
    auto clipped = make<SurfaceView>();
    // The view is 400 wide in a holder of 200, so only x from 0 to 200 is visible. The rectangles
    // at 300 and 250 are inside its bounds but lie wholly in the hidden half.
    clipped->setFrame(Rect(0, 0, 400, 100));
    auto holder = View::create(Rect(0, 0, 200, 100));
    s.window->setContentView(holder.get());
    holder->addSubview(clipped.get());
    clipped->enableOpenGLSurface();
    EXPECT_EQ(clipped->displayOpenGLSurfaceWholePass(), NSEView::DisplayDrawn);
    clipped->setNeedsDisplayOpenGLSurfaceInRect(Rect(300, 10, 50, 50));
    clipped->setNeedsDisplayOpenGLSurfaceInRect(Rect(250, 60, 20, 20));
    EXPECT_EQ(clipped->displayOpenGLSurfaceAsNeededPass(), NSEView::DisplayNothing);
    EXPECT_FALSE(clipped->needsDisplayOpenGLSurface());
    // A pass with nothing visible to draw keeps the context attached, unlike a pass that
    // shouldDisplayOpenGLSurface() refuses.
    EXPECT_TRUE(clipped->isOpenGLContextAssociated());
}

TEST_F(NSEViewSurfaces, PassesThatDrawNothingOrCannotDraw)
{
    auto view = make<SurfaceView>();
    Shown s = show(view, Rect(50, 50, 200, 100));
    ASSERT_TRUE(s.window);
    ASSERT_TRUE(view->isOpenGLContextAssociated());
    // A refusal is not a failure: the pass reports that it drew nothing, and it detaches the
    // context so that the surface goes away.
    view->display = false;
    EXPECT_EQ(view->displayOpenGLSurfaceWholePass(), NSEView::DisplayNothing);
    EXPECT_FALSE(view->isOpenGLContextAssociated());
    view->display = true;
    OpenGLRendererOverrides small;
    // The view is 200 wide, twice this limit, so the pass fails instead of drawing a part. The
    // limit is looked up again for later passes: once it is lifted, the same view draws.
    small.maxViewportWidth = 100;
    setOpenGLRendererOverrides(small);
    EXPECT_EQ(view->displayOpenGLSurfaceWholePass(), NSEView::DisplayFailed);
    setOpenGLRendererOverrides({});
    EXPECT_EQ(view->displayOpenGLSurfaceWholePass(), NSEView::DisplayDrawn);
    // Zero-size views and windows draw nothing and do no harm.
    view->setFrameSize(Size(0, 0));
    EXPECT_EQ(view->displayOpenGLSurfaceWholePass(), NSEView::DisplayNothing);
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(0, 0, 10, 10));
    // False although a rectangle was just added: with a size of zero it lies outside the bounds
    // and there is nothing to display.
    EXPECT_FALSE(view->displayOpenGLSurfaceIfNeeded());
}

TEST_F(NSEViewSurfaces, ProjectionIsTheOrthographicOneOfTheViewport)
{
    auto view = make<SurfaceView>();
    // An origin other than zero makes the translation matter. The x scale is 2/200 = 0.01 and the
    // x offset -(30 + 230)/200 = -1.3; with an origin of zero the offset would be -1 whatever the
    // view did with it.
    const Rect viewport(30, 40, 200, 100);
    float ours[16];
    view->getOpenGLSurfaceProjectionMatrix(ours, Rect(), viewport);
    auto context = view->openGLContext();
    ASSERT_TRUE(context);
    // The fixed-function calls below act on the current context, so the scope must hold until the
    // matrix has been read back.
    OpenGLContextScope scope(context.get());
    ASSERT_TRUE(scope.isCurrent());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Left, right, bottom and top are the viewport's edges: 30 + 200 = 230 and 40 + 100 = 140.
    // Near 1 and far -1 make the z scale +1, so z is not flipped.
    glOrtho(30, 230, 40, 140, 1, -1);
    float theirs[16];
    glGetFloatv(GL_PROJECTION_MATRIX, theirs);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-6) << i;
}

TEST_F(NSEViewSurfaces, OneCoveringRectangleSkipsTheClipperSeveralUseItAndLeaveTheRestAlone)
{
    auto view = make<SurfaceView>();
    double green = 0;
    // Clears instead of filling rectangles, because glClear pays no heed to the viewport or to the
    // hook's rectangle. If the pass did not confine it, the whole surface would turn green.
    view->gl = [&](Rect) {
        glClearColor(0, float(green), 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    Shown s = show(view, Rect(50, 50, 200, 100));
    ASSERT_TRUE(s.window);
    // Leaves a strip of 1/1024 uncovered at the left edge. That is little enough to count as
    // covering the surface, so no clipper is made.
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(1.0 / 1024, 0, 200 - 1.0 / 1024, 100));
    EXPECT_TRUE(view->displayOpenGLSurfaceIfNeeded());
    EXPECT_EQ(view->framebufferClipper(), nullptr);
    green = 1;
    redrawAndWait(s, [&] {
        view->setNeedsDisplayOpenGLSurfaceInRect(Rect(10, 10, 20, 20));
        view->setNeedsDisplayOpenGLSurfaceInRect(Rect(100, 50, 30, 30));
        EXPECT_TRUE(view->displayOpenGLSurfaceIfNeeded());
    });
    EXPECT_NE(view->framebufferClipper(), nullptr);
    auto expected = scene(200, 100);
    // The black comes from the earlier passes, when green was still 0. It must survive outside the
    // two rectangles.
    fill(*expected, Rect(0, 0, 200, 100), 0, 0, 0);
    fill(*expected, Rect(10, 10, 20, 20), 0, 1, 0);
    fill(*expected, Rect(100, 50, 30, 30), 0, 1, 0);
    EXPECT_LE(largestDifference(screenshot(*s.window), pixelsOf(*expected)), 2);
}

TEST_F(NSEViewSurfaces, UnstableFramebufferIsCopiedAfterEachPassAndRestoredBeforeTheNext)
{
    OpenGLRendererOverrides ati;
    ati.vendor = "ATI Technologies Inc.";
    ati.renderer = "ATI Radeon HD 2400 XT OpenGL Engine";
    // Set before the view exists, so that the view takes its context for one of this renderer.
    setOpenGLRendererOverrides(ati);
    auto view = make<SurfaceView>();
    view->setAppKitVersion(1138);
    // Only the first pass paints the whole surface. Later ones repeat the same corner, so
    // additional passes do not change the expected picture.
    int pass = 0;
    view->gl = [&](Rect) {
        if (++pass == 1) {
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            // The framebuffer was wiped; the copy of the last pass comes back first.
            glFill(Rect(0, 0, 20, 20), 0, 0, 1);
        }
    };
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    // A texture name other than 0 shows that the copy was made during the first passes. Without it
    // the next pass would have nothing to restore.
    EXPECT_NE(view->openGLBufferTexture(), 0u);
    {
        // Overwrites the framebuffer with black outside any pass. Were the copy not restored,
        // everything but the blue corner would be black instead of red. The block ends the scope
        // before the next pass.
        auto context = view->openGLContext();
        OpenGLContextScope scope(context.get());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    redrawAndWait(s, [&] { view->displayOpenGLSurface(); });
    auto expected = scene(100, 80);
    fill(*expected, Rect(0, 0, 100, 80), 1, 0, 0);
    fill(*expected, Rect(0, 0, 20, 20), 0, 0, 1);
    EXPECT_LE(largestDifference(screenshot(*s.window), pixelsOf(*expected)), 2);
}

TEST_F(NSEViewSurfaces, AutodisplayModes)
{
    auto view = make<SurfaceView>();
    view->setOpenGLSurfaceAutodisplayMode(NSEView::AutodisplayByDisplayLink);
    EXPECT_EQ(view->autodisplayDisplayLink(), nullptr) << "without a window the mode is only stored";
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    ASSERT_NE(view->autodisplayDisplayLink(), nullptr);
    // Holds the link after the view has let go of it, so that it can still be asked whether it
    // stopped.
    Ref<DisplayLink> link = view->autodisplayDisplayLink();
    EXPECT_TRUE(link->isRunning());
    view->setOpenGLSurfaceAutodisplayMode(NSEView::AutodisplayByDisplayLink);
    // Setting the mode already in force keeps the running link instead of making a second one.
    EXPECT_EQ(view->autodisplayDisplayLink(), link.get());
    view->setOpenGLSurfaceAutodisplayMode(NSEView::AutodisplayByEventLoop);
    EXPECT_EQ(view->autodisplayDisplayLink(), nullptr);
    EXPECT_FALSE(link->isRunning());
    ASSERT_NE(view->autodisplayObserver(), nullptr);
    EXPECT_EQ(view->autodisplayObserver()->activities(), RunLoopActivity::BeforeTimers);
    EXPECT_EQ(view->autodisplayObserver()->order(), 599999);
    EXPECT_TRUE(view->isAutodisplayObserverScheduled());
    // The event loop redraws the surface without drawRect.
    uint64_t drawRects = view->drawRectCount();
    // Both counts are taken before the invalidation, so a later pass can be told from earlier
    // ones, and a redraw that went through drawRect would show up.
    int passes = view->glPasses;
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(runUntil([&] { return view->glPasses > passes; }, 5));
    EXPECT_EQ(view->drawRectCount(), drawRects);
    // And the display link from its own thread.
    view->setOpenGLSurfaceAutodisplayMode(NSEView::AutodisplayByDisplayLink);
    EXPECT_FALSE(view->isAutodisplayObserverScheduled());
    // Read only after the observer is unscheduled, so an event loop pass cannot be taken for one
    // by the display link.
    passes = view->glPasses;
    view->setNeedsDisplayOpenGLSurfaceInRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(runUntil([&] { return view->glPasses > passes; }, 5));
}

TEST_F(NSEViewSurfaces, AViewFreedWithAutodisplayRunningIsNeverCalledAgain)
{
    for (uint32_t mode : { NSEView::AutodisplayByEventLoop, NSEView::AutodisplayByDisplayLink }) {
        SCOPED_TRACE(mode);
        // Static because the member functions of a local struct cannot use the function's
        // automatic variables, and because it must outlive the view. It is set back to 0 for each
        // mode.
        static std::atomic<int> callsAfterFree;
        callsAfterFree = 0;
        struct Watched : SurfaceView {
            std::atomic<bool> freed { false };
            std::atomic<bool> inside { false };
            bool drawOpenGLSurfaceRect(Rect r) override
            {
                if (freed) ++callsAfterFree;
                inside = true;
                // Stretches a pass to at least 20 milliseconds, so that releasing the view is
                // likely to fall inside one.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                inside = false;
                return SurfaceView::drawOpenGLSurfaceRect(r);
            }
        };
        auto view = make<Watched>();
        view->setOpenGLSurfaceAutodisplayMode(mode);
        Shown s = show(view, Rect(50, 50, 100, 80));
        ASSERT_TRUE(s.window);
        // Only one of the two exists in a given mode. Both are held so that their state can be
        // checked once the view is gone.
        Ref<RunLoopObserver> observer = view->autodisplayObserver();
        Ref<DisplayLink> link = view->autodisplayDisplayLink();
        // Keep it drawing, then free window and view while a pass may be in flight.
        std::atomic<bool> stop { false };
        // The thread must not keep the view alive. It takes a strong reference for a single
        // invalidation, and once the view is freed the lock gives null and the loop merely idles.
        WeakRef<NSEView> weak(view.get());
        std::thread invalidator([&] {
            while (!stop) {
                if (Ref<NSEView> v = weak.lock()) v->setNeedsDisplayOpenGLSurfaceInRect(Rect(0, 0, 5, 5));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Only the display link draws on its own thread, so only there can the main thread see a
        // pass from outside. Event loop passes run on this thread and are over before the
        // predicate is asked.
        if (mode == NSEView::AutodisplayByDisplayLink) runUntil([&] { return view->inside.load(); }, 5);
        runUntil([] { return false; }, 0.05);
        s.view = nullptr;
        s.window->close();
        s.window = nullptr;
        // Marked just before the test's last reference goes, after the window and the other
        // reference. A drawing that begins from here on is counted.
        view->freed = true;
        view = nullptr;
        // Keeps the loop turning with the view gone, to give an observer or link left behind the
        // time to call it.
        runUntil([] { return false; }, 0.1);
        stop = true;
        // The thread refers to locals of this round, so it must end before they do.
        invalidator.join();
        EXPECT_EQ(callsAfterFree.load(), 0);
        if (mode == NSEView::AutodisplayByEventLoop) {
            ASSERT_TRUE(observer);
            EXPECT_FALSE(observer->isValid());
        } else {
            ASSERT_TRUE(link);
            EXPECT_FALSE(link->isRunning());
        }
    }
}

TEST_F(NSEViewSurfaces, AllowingAndRefusingRenderersStepByStep)
{
    auto view = make<SurfaceView>();
    struct Step {
        const char* action; // "allow" or "refuse"
        const char* renderer;
        const char* vendor;
        // The whole state is checked after every step, including renderers the step did not name,
        // since filling or emptying one list changes the answer for the others.
        bool x1600, x1900, nvidia; // allowed afterwards
    };
    const Step steps[] = {
        { "refuse", "X1600", "ATI", false, true, true },
        { "allow", "X1600", "ATI", true, true, true }, // only off the refused list
        { "allow", "X1600", "ATI", true, false, false }, // now the allowed list rules everyone
        { "refuse", "X1600", "ATI", true, true, true }, // off the allowed list: no list again
        { "refuse", "9400M", "NVIDIA", true, true, false },
    };
    // The steps build on each other and cannot be reordered: one view carries its lists through.
    // Allowing takes a renderer off the refused list first, and only a second call puts it on the
    // allowed list; refusing mirrors this.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.action) + " " + step.renderer);
        if (std::string(step.action) == "allow")
            view->allowOpenGLRenderer(step.renderer, step.vendor);
        else
            view->disallowOpenGLRenderer(step.renderer, step.vendor);
        EXPECT_EQ(view->allowsOpenGLRenderer("X1600", "ATI"), step.x1600);
        EXPECT_EQ(view->allowsOpenGLRenderer("X1900", "ATI"), step.x1900);
        EXPECT_EQ(view->allowsOpenGLRenderer("9400M", "NVIDIA"), step.nvidia);
    }
    // What is left is the last refusal: X1600 has gone off both lists again.
    EXPECT_TRUE(view->allowedOpenGLRenderers().empty());
    EXPECT_EQ(view->disallowedOpenGLRenderers().size(), 1u);
}

TEST_F(NSEViewSurfaces, RefusedRendererOrTooLittleMemoryFallsBackToQuartz)
{
    auto view = make<SurfaceView>();
    view->setQuartzBackingEnabled(true);
    view->quartz = [](GraphicsContext& c) { fill(c, Rect(0, 0, 100, 80), 1, 0, 0); };
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    ASSERT_TRUE(view->isOpenGLContextAssociated());
    // 4 GiB of video memory is 4 GiB, not 0.
    OpenGLRendererOverrides memory;
    // Widened before the shift: 4 << 30 is 2 to the 32nd, which 32 bits would cut to 0. A size cut
    // that way would fail the 1 GiB limit below.
    memory.videoMemory = uint64_t(4) << 30;
    setOpenGLRendererOverrides(memory);
    EXPECT_EQ(view->openGLRendererVideoMemory(), uint64_t(4) << 30);
    view->setOpenGLRendererMinVideoMemory(uint64_t(1) << 30);
    EXPECT_TRUE(view->isOpenGLSurfaceEnabled());
    view->setOpenGLRendererMinVideoMemory(uint64_t(5) << 30);
    // Raising the limit above the 4 GiB present takes effect at once, while the context stays
    // attached until the next drawing.
    EXPECT_FALSE(view->isOpenGLSurfaceEnabled());
    // The Quartz surface takes over and the next drawRect detaches the context.
    redrawAndWait(s, [] {});
    // The work above was empty, so the redraw depends on the switch-off having marked the view
    // itself.
    EXPECT_FALSE(view->isOpenGLContextAssociated());
    EXPECT_GE(view->quartzDraws, 1);
    EXPECT_EQ(screenshot(*s.window).at(50, 40), 0xFF0000u);
    // Lowering never switches it off; refusing the renderer does.
    view->setOpenGLRendererMinVideoMemory(0);
    // The surface has been off since the 5 GiB limit, so it is enabled explicitly. The context is
    // attached again by the redraw that follows.
    view->enableOpenGLSurface();
    redrawAndWait(s, [&] { view->setNeedsDisplay(true); });
    ASSERT_TRUE(view->isOpenGLContextAssociated());
    view->setOpenGLRendererMinVideoMemory(1);
    view->setOpenGLRendererMinVideoMemory(0);
    EXPECT_TRUE(view->isOpenGLSurfaceEnabled());
    // The names are asked for, not written down, so that the refusal hits the renderer in use on
    // any machine.
    OpenGLRendererInfo info = openGLRendererInfo();
    view->disallowOpenGLRenderer(info.renderer, info.vendor);
    EXPECT_FALSE(view->isOpenGLSurfaceEnabled());
}

TEST_F(NSEViewSurfaces, LiveResizeSwitchesTheSurfaceOffAndOnAgain)
{
    auto view = make<SurfaceView>();
    view->setDisablesOpenGLSurfaceInLiveResize(true);
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    view->viewWillStartLiveResize();
    // Off as soon as the resize starts, without waiting for a drawing. The end of the resize turns
    // back on only what its start turned off, as the second round shows.
    EXPECT_FALSE(view->isOpenGLSurfaceEnabled());
    view->viewDidEndLiveResize();
    EXPECT_TRUE(view->isOpenGLSurfaceEnabled());
    // A surface disabled before the resize stays off.
    view->disableOpenGLSurfaceDetachingImmediately(true);
    view->viewWillStartLiveResize();
    view->viewDidEndLiveResize();
    EXPECT_FALSE(view->isOpenGLSurfaceEnabled());
}

TEST_F(NSEViewSurfaces, ANewScreenProfileReachesTheNextDrawRect)
{
    auto view = make<SurfaceView>();
    // The profile is recorded in the ordinary Quartz drawing, which an opaque surface above the
    // window would suppress.
    view->order = -1;
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    ASSERT_TRUE(view->lastProfile);
    auto adobe = ColorSpace::createWithName(ColorSpaceName::AdobeRGB1998);
    ASSERT_TRUE(adobe);
    std::vector<uint8_t> icc = adobe->copyICCData();
    // The screen's profile is read from a property of the root window. It belongs to the display,
    // not to this window, and so would outlast the test.
    Display* d = xDisplay();
    Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc.data(), int(icc.size()));
    XFlush(d);
    // The change arrives as an event, so the loop must run before the view hears of it. The sign
    // to wait for is the OpenGL surface becoming invalid.
    ASSERT_TRUE(runUntil([&] { return view->needsDisplayOpenGLSurface(); }, 10));
    // The ordinary surface is marked separately, so that drawRect runs and records the new
    // profile.
    redrawAndWait(s, [&] { view->setNeedsDisplay(true); });
    auto* profile = dynamic_cast<ColorSpace*>(view->lastProfile.get());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->copyICCData(), icc);
    XDeleteProperty(d, DefaultRootWindow(d), atom);
    XFlush(d);
    // Waits until the toolkit has dropped the profile too, so that later tests do not start with
    // it.
    runUntil([&] { return plat::Screen::screens()[0]->colorSpace()->copyICCData() != icc; }, 10);
}

TEST_F(NSEViewSurfaces, ShowingAHiddenViewAttachesAndDetachesTheContextAtOnce)
{
    auto view = make<SurfaceView>();
    Shown s = show(view, Rect(50, 50, 100, 80));
    ASSERT_TRUE(s.window);
    view->setHidden(true);
    // The association is changed only while its lock is held. Hiding the view first leaves the
    // detached context for the showing below to find.
    ASSERT_TRUE(view->lockAssociatedOpenGLContext());
    view->disassociateOpenGLContext();
    view->unlockAssociatedOpenGLContext();
    // Clears the mark so that the invalid state checked below can only come from showing the view.
    view->setNeedsDisplayOpenGLSurface(false);
    view->setHidden(false);
    EXPECT_FALSE(view->isOpenGLContextAssociated());
    EXPECT_TRUE(view->needsDisplayOpenGLSurface());
    // With the mark set, an empty list means the whole surface: after losing its context no part
    // can be taken as valid.
    EXPECT_EQ(view->openGLInvalidRectCount(), 0u);
    // With the context attached, showing changes nothing.
    EXPECT_TRUE(view->displayOpenGLSurface());
    view->setHidden(true);
    view->setHidden(false);
    EXPECT_TRUE(view->isOpenGLContextAssociated());
    EXPECT_FALSE(view->needsDisplayOpenGLSurface());
}

TEST_F(NSEViewSurfaces, InvalidationsFromEightThreadsDuringPassesAreNeverLost)
{
    auto view = make<SurfaceView>();
    Shown s = show(view, Rect(50, 50, 200, 100));
    ASSERT_TRUE(s.window);
    // A counter in place of time: every read also advances it, so no two stamps are equal and they
    // order events across threads.
    std::atomic<uint64_t> clock { 1 };
    // Each drawing with the time its pass returned (0 while the pass runs).
    struct Drawn {
        uint64_t end;
        std::vector<Rect> rects;
    };
    // Needs no lock, because the hook fills it during passes that this thread runs itself, and the
    // other threads only invalidate.
    std::vector<Drawn> passes;
    NSEView* raw = view.get();
    // Set after show(), so its first passes are not recorded. The rectangles are copied because
    // they are examined long after the pass that owned the array.
    view->gl = [&](Rect) {
        const Rect* rects = nullptr;
        int64_t count = 0;
        raw->getOpenGLSurfaceRectsBeingDrawn(&rects, &count);
        passes.push_back({ 0, std::vector<Rect>(rects, rects + count) });
    };
    auto pass = [&] {
        view->displayOpenGLSurfaceAsNeededPass();
        // Stamped after the pass has returned, so an invalidation that came during it still has an
        // earlier stamp. Every drawing of this pass, recognised by its 0, gets the same end.
        const uint64_t end = clock++;
        for (Drawn& drawn : passes)
            if (drawn.end == 0) drawn.end = end;
    };
    constexpr int kThreads = 8, kEach = 40;
    // Each rectangle with the time before its invalidation began: some pass that returned later
    // must draw it (every rectangle is a different one, so only its own invalidation, or the whole
    // surface, makes a pass draw it; a pass may take it while the thread is still recording it).
    std::vector<std::pair<Rect, uint64_t>> invalidated(kThreads * kEach);
    std::vector<std::thread> threads;
    std::atomic<int> running { kThreads };
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // With i below 40, x runs from 0 to 195 without wrapping and y from 0 to 84, so
                // the 320 squares lie inside the view. Steps of 5 and 12 against a size of 3 keep
                // them apart.
                Rect r(double(i * 5 % 200), double(t * 12), 3, 3);
                // The stamp is taken before the call: taken after it, a pass that had drawn the
                // rectangle meanwhile would seem too early. Each thread writes its own slots of a
                // vector sized beforehand, so no lock is needed.
                invalidated[size_t(t * kEach + i)] = { r, clock++ };
                view->setNeedsDisplayOpenGLSurfaceInRect(r);
                std::this_thread::yield();
            }
            --running;
        });
    }
    while (running > 0) pass();
    for (std::thread& thread : threads) thread.join();
    // Picks up what was recorded after the last pass of the loop. With the threads joined, nothing
    // can be added behind it.
    pass();
    // Every pixel of every rectangle (a rectangle may be drawn in pieces).
    for (const auto& [rect, time] : invalidated) {
        // Samples pixel centres: a square at x = 5 is tested at 5.5, 6.5 and 7.5, and likewise in
        // y, which makes 9 points. Points on edges, where neighbouring pieces meet, are avoided.
        for (double x = rect.origin.x + 0.5; x < rect.maxX(); ++x)
            for (double y = rect.origin.y + 0.5; y < rect.maxY(); ++y) {
                bool drawn = false;
                for (const Drawn& drawing : passes) {
                    // A pass that returned before the invalidation began cannot count for it. With
                    // a stamp of 7, a pass ending at 5 is skipped and one ending at 9 is examined.
                    if (drawing.end <= time) continue;
                    for (const Rect& d : drawing.rects) drawn |= rectContainsPoint(d, Point(x, y));
                }
                EXPECT_TRUE(drawn) << x << ", " << y;
            }
    }
}
