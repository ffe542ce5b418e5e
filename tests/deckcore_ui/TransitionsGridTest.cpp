// The transitions grid: seven effects in three rows drawn beside a reference drawn by plain Cairo
// from the layout's numbers (background, cards, the selection ring and the thumbnails; the empty
// cells undrawn), and its behaviour under the mouse: an empty cell gives the selection back, a
// duration of 0 plays no preview, a double click reports the effect once, and a thumbnail without
// height neither draws nor plays.
#include "deckcore/app/KXTransitionsGrid.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"
#include "tests/ui/UITestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// An effect equal only to itself, optionally slow.
class TestEffect : public KXTransitionEffect {
    QUOR_OBJECT(TestEffect, KXTransitionEffect)
public:
    bool slow = false;
    bool isSlow() const override { return slow; }
    bool isEqual(const Object* other) const override { return other == this; }
    size_t hash() const override { return reinterpret_cast<size_t>(this); }
};
QUOR_DEFINE_CLASS(TestEffect, "QuorTestGridEffect")

Ref<PlatformImage> solidImage(Size size, double r, double g, double b)
{
    auto image = PlatformImage::create(size);
    if (size.width <= 0 || size.height <= 0 || !image->lockFocus()) return image;
    currentGraphicsContext()->setRGBFillColor(r, g, b, 1);
    currentGraphicsContext()->fillRect(Rect(Point(), size));
    image->unlockFocus();
    return image;
}

// Seven effects with 64 × 48 thumbnails of their own colours and short names.
class Source : public KXTransitionsGridDataSource, public KXTransitionsGridDelegate {
public:
    std::vector<Ref<TestEffect>> effects;
    std::vector<Ref<PlatformImage>> thumbnails;
    std::vector<std::string> names;
    Ref<PlatformImage> start = solidImage(Size(64, 48), 0, 0, 0);
    Ref<PlatformImage> end = solidImage(Size(64, 48), 1, 1, 1);
    int selectionChanges = 0;
    std::vector<KXTransitionEffect*> doubleClicks;

    explicit Source(int count = 7)
    {
        for (int i = 0; i < count; ++i) {
            effects.push_back(make<TestEffect>());
            thumbnails.push_back(solidImage(Size(64, 48), colour(i, 0), colour(i, 1), colour(i, 2)));
            names.push_back("E" + std::to_string(i));
        }
    }
    static double colour(int i, int channel) { return ((i + 1) >> channel & 1) ? 0.8 : 0.2; }

    long transitionEffectCountInTransitionsGrid(KXTransitionsGrid*) override { return long(effects.size()); }
    Ref<KXTransitionEffect> transitionEffectAtIndex(
        std::string* name, Ref<PlatformImage>* thumbnail, long index, KXTransitionsGrid*) override
    {
        *name = names[size_t(index)];
        *thumbnail = thumbnails[size_t(index)];
        return effects[size_t(index)];
    }
    Object* startImageForTransitionEffect(KXTransitionEffect*, KXTransitionsGrid*) override { return start.get(); }
    Object* endImageForTransitionEffect(KXTransitionEffect*, KXTransitionsGrid*) override { return end.get(); }
    void selectionDidChangeInTransitionsGrid(KXTransitionsGrid*) override { ++selectionChanges; }
    void doubleClickOnTransitionEffect(KXTransitionEffect* effect, KXTransitionsGrid*) override
    {
        doubleClicks.push_back(effect);
    }
};

// The grid drawn into a bitmap of its size, as its window would (y axis turned down).
Pixels drawGrid(KXTransitionsGrid& grid)
{
    const Size size = grid.bounds().size;
    Ref<BitmapContext> bitmap = BitmapContext::create(
        nullptr, size_t(size.width), size_t(size.height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->translateCTM(0, size.height);
        bitmap->scaleCTM(1, -1);
        grid.drawRect(grid.bounds());
    }
    return pixelsOf(*bitmap);
}

Rect cellFrame(long row, long column) { return Rect(column * (88 + 3), row * (84 + 1), 88, 84); }

// What the grid's numbers give, drawn by Cairo alone: the background, then for each effect the
// white card (cell inset 6, 4), the red ring (card inset 1, 2 wide) on the selected one, and the
// thumbnail (cell width − 24 wide, centred, its bottom 24 above the cell's bottom).
Pixels referenceGrid(const Source& source, long selected, Size size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(surface);
    const RGBA background = KXTransitionsGrid::backgroundColor()->rgba();
    cairo_set_source_rgb(cr, background.red, background.green, background.blue);
    cairo_paint(cr);
    for (size_t i = 0; i < source.effects.size(); ++i) {
        const Rect cell = cellFrame(long(i) / 3, long(i) % 3);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, cell.origin.x + 6, cell.origin.y + 4, 76, 76);
        cairo_fill(cr);
        if (long(i) == selected) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_set_line_width(cr, 2);
            cairo_rectangle(cr, cell.origin.x + 7, cell.origin.y + 5, 74, 74);
            cairo_stroke(cr);
        }
        const Size thumb = source.thumbnails[i]->size();
        if (thumb.height > 0) {
            const double width = 64, height = width * thumb.height / thumb.width;
            cairo_set_source_rgb(cr, Source::colour(int(i), 0), Source::colour(int(i), 1), Source::colour(int(i), 2));
            cairo_rectangle(cr, cell.origin.x + 12, cell.maxY() - 24 - height, width, height);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixels out;
    out.width = int(size.width);
    out.height = int(size.height);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    cairo_surface_destroy(surface);
    return out;
}

int channelDifference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// The largest difference inside `area` (rows top first) leaving out `skip`.
int differenceIn(const Pixels& ours, const Pixels& reference, Rect area, Rect skip = rectNull())
{
    int worst = 0;
    for (int y = int(area.origin.y); y < int(area.maxY()); ++y)
        for (int x = int(area.origin.x); x < int(area.maxX()); ++x) {
            if (rectContainsPoint(skip, Point(x + 0.5, y + 0.5))) continue;
            worst = std::max(worst, channelDifference(ours.at(x, y), reference.at(x, y)));
        }
    return worst;
}

bool hasDarkInk(const Pixels& p, Rect area)
{
    for (int y = int(area.origin.y); y < int(area.maxY()); ++y)
        for (int x = int(area.origin.x); x < int(area.maxX()); ++x)
            if (channelDifference(p.at(x, y), 0) < 100) return true;
    return false;
}

Ref<Event> mouse(EventType type, plat::Window* window, Point location, long clicks)
{
    Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = location;
    f.clickCount = clicks;
    return Event::create(f);
}

// A grid in a window, its top left at the content's top left.
struct GridWindow {
    Ref<plat::Window> window;
    Ref<KXTransitionsGrid> grid = make<KXTransitionsGrid>(Rect(0, 0, 10, 10));
    GridWindow(Source& source)
    {
        window = plat::Window::create(Rect(100, 100, 270, 254), WindowStyle::Titled);
        grid->setDataSource(&source);
        grid->setGridDelegate(&source);
        if (window) window->contentView()->addSubview(grid.get());
    }
    ~GridWindow()
    {
        grid->stopPlayingIfNeeded();
        grid->setGridDelegate(nullptr);
        grid->removeFromSuperview();
        if (window) window->close();
    }
    // A click at the centre of a cell (the grid sits at the content's origin; window coordinates
    // are bottom-up).
    void click(long row, long column, long clicks = 1)
    {
        const Rect cell = cellFrame(row, column);
        const Point at(rectMidX(cell), grid->bounds().size.height - rectMidY(cell));
        EventQueue::postEvent(mouse(EventType::LeftMouseUp, window.get(), at, clicks).get(), false);
        window->sendEvent(mouse(EventType::LeftMouseDown, window.get(), at, clicks).get());
    }
    bool previewShown() const { return grid->transitionView()->superview() == grid.get(); }
};

} // namespace

TEST(TransitionsGrid, SevenEffectsDrawInThreeRowsLikeTheReference)
{
    Source source;
    auto grid = make<KXTransitionsGrid>(Rect(0, 0, 10, 10));
    grid->setDataSource(&source);
    ASSERT_EQ(grid->numberOfRows(), 3);
    ASSERT_EQ(grid->numberOfColumns(), 3);
    EXPECT_EQ(grid->bounds().size, Size(3 * 88 + 2 * 3, 3 * 84 + 2 * 1));
    EXPECT_TRUE(objectCast<KXTransitionGridCell>(grid->cellAtRowColumn(2, 1))->isEmpty());
    EXPECT_TRUE(objectCast<KXTransitionGridCell>(grid->cellAtRowColumn(2, 2))->isEmpty());
    grid->setSelectedTransitionEffect(source.effects[4].get());
    ASSERT_EQ(grid->selectedTransitionEffect(), source.effects[4].get());

    const Pixels ours = drawGrid(*grid);
    const Pixels reference = referenceGrid(source, 4, grid->bounds().size);
    for (long i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const Rect cell = cellFrame(i / 3, i % 3);
        if (i >= 7) {
            // An empty cell is not drawn: the background shows through.
            EXPECT_LE(differenceIn(ours, reference, rectInset(cell, 12, 12)), 2);
            continue;
        }
        // The card, ring and thumbnail; the title (bottom 6 to 22 of the cell) is checked for ink.
        const Rect title(cell.origin.x + 6, cell.maxY() - 22, 76, 16);
        EXPECT_LE(differenceIn(ours, reference, KXTransitionGridCell::cardRectForBounds(cell), title), 2);
        EXPECT_TRUE(hasDarkInk(ours, title));
    }
}

TEST(TransitionsGrid, ClicksSelectReportAndPreviewAsTheDurationSays)
{
    Source source;
    GridWindow w(source);
    ASSERT_TRUE(w.window) << "no display";
    w.grid->setTransitionDuration(0);
    w.click(0, 1);
    EXPECT_EQ(w.grid->selectedTransitionEffect(), source.effects[1].get());
    EXPECT_EQ(source.selectionChanges, 1);
    EXPECT_FALSE(w.previewShown()); // a duration of 0 plays nothing

    // An empty cell cannot be selected: the previous selection returns, nobody is told.
    w.click(2, 2);
    EXPECT_EQ(w.grid->selectedRow(), 0);
    EXPECT_EQ(w.grid->selectedColumn(), 1);
    EXPECT_EQ(source.selectionChanges, 1);

    // With a duration the preview lies on the thumbnail of the clicked cell.
    w.grid->setTransitionDuration(1);
    w.click(1, 0);
    EXPECT_EQ(w.grid->selectedTransitionEffect(), source.effects[3].get());
    ASSERT_TRUE(w.previewShown());
    auto* cell = objectCast<KXTransitionGridCell>(w.grid->cellAtRowColumn(1, 0));
    EXPECT_EQ(w.grid->transitionView()->frame(), cell->imageRectForBounds(cellFrame(1, 0)));
    EXPECT_EQ(w.grid->transitionView()->frame(), Rect(12, 85 + 84 - 24 - 48, 64, 48));

    // The second click of a double click reports the effect once.
    w.click(1, 0, 2);
    EXPECT_EQ(source.doubleClicks, std::vector<KXTransitionEffect*> { source.effects[3].get() });
    EXPECT_EQ(source.selectionChanges, 2);

    // Stopping takes the preview away at once.
    w.grid->stopPlayingIfNeeded();
    if (w.grid->transitionView()->isTransitionPlaying()) ADD_FAILURE() << "still playing";
}

TEST(TransitionsGrid, AThumbnailWithoutHeightDrawsNoImageAndPlaysNoPreview)
{
    Source source(1);
    source.thumbnails[0] = PlatformImage::create(Size(64, 0));
    GridWindow w(source);
    ASSERT_TRUE(w.window) << "no display";
    auto* cell = objectCast<KXTransitionGridCell>(w.grid->cellAtRowColumn(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(rectIsNull(cell->imageRectForBounds(cellFrame(0, 0))));
    w.grid->setTransitionDuration(1);
    w.click(0, 0);
    EXPECT_EQ(w.grid->selectedTransitionEffect(), source.effects[0].get());
    EXPECT_FALSE(w.previewShown());
    // The card is white where the image would be.
    const Pixels ours = drawGrid(*w.grid);
    const Pixels reference = referenceGrid(source, 0, w.grid->bounds().size);
    const Rect cellRect = cellFrame(0, 0);
    EXPECT_LE(differenceIn(ours, reference, KXTransitionGridCell::cardRectForBounds(cellRect),
                  Rect(cellRect.origin.x + 6, cellRect.maxY() - 22, 76, 16)),
        2);
}

TEST(TransitionsGrid, SelectingByEffectAndTheSlowEffectsToolTip)
{
    Source source;
    source.effects[2]->slow = true;
    auto grid = make<KXTransitionsGrid>(Rect(0, 0, 10, 10));
    grid->setDataSource(&source);
    grid->setSelectedTransitionEffect(source.effects[5].get());
    EXPECT_EQ(grid->selectedRow(), 1);
    EXPECT_EQ(grid->selectedColumn(), 2);
    // An effect no cell holds leaves the selection; none selects the first cell.
    auto stranger = make<TestEffect>();
    grid->setSelectedTransitionEffect(stranger.get());
    EXPECT_EQ(grid->selectedTransitionEffect(), source.effects[5].get());
    grid->setSelectedTransitionEffect(nullptr);
    EXPECT_EQ(grid->selectedTransitionEffect(), source.effects[0].get());

    auto tipOf
        = [&](long i) { return objectCast<KXTransitionGridCell>(grid->cellAtRowColumn(i / 3, i % 3))->toolTip(); };
    EXPECT_EQ(tipOf(0), "Select a transition effect.");
    EXPECT_NE(tipOf(2), tipOf(0));
    EXPECT_FALSE(tipOf(2).empty());
    auto* cell = objectCast<KXTransitionGridCell>(grid->cellAtRowColumn(0, 1));
    EXPECT_EQ(cell->accessibilityDescription(), "E1");
    EXPECT_EQ(cell->accessibilityRoleDescription(), "");
}
