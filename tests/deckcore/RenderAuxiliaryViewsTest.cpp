// The views that draw cells for visualizations, and the stream renderer's start of the movie
// toolkit.
#include "RenderTestSupport.h"
#include "deckcore/render/KXStreamRenderer.h"
#include "deckcore/render/KXVisualizationAuxiliaryViews.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// A cell that notes whether it had its image when it drew its interior.
class RecordingCell : public plat::Cell {
    QUOR_OBJECT(RecordingCell, plat::Cell)
public:
    // The note is taken before the base class draws, so it tells what image() gave at that very
    // moment. There is one entry for each draw, so the vector's size also counts the interior
    // draws.
    void drawInteriorWithFrameInView(plat::Rect frame, plat::View* view) override
    {
        interiors.push_back(image() != nullptr);
        plat::Cell::drawInteriorWithFrameInView(frame, view);
    }
    std::vector<bool> interiors;

protected:
    // With a protected destructor a cell can't be put on the stack or deleted directly; it is made
    // by plat::make and lives through its references.
    ~RecordingCell() override = default;
};

plat::Ref<plat::PlatformImage> greenPicture()
{
    auto rep = plat::BitmapImageRep::create(4, 4, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (int64_t i = 0; i < 16; ++i) {
        // Pixels are addressed through the representation's own row length, which may be longer
        // than 4 × 4 = 16 bytes. For example, i = 6 is row 1, column 2: one row length plus 8
        // bytes.
        uint8_t* p = rep->bitmapData() + (i / 4) * rep->bytesPerRow() + (i % 4) * 4;
        p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
    }
    auto picture = plat::PlatformImage::create({ 4, 4 });
    picture->addRepresentation(rep);
    return picture;
}

plat::Ref<RecordingCell> redCell()
{
    auto cell = plat::make<RecordingCell>();
    // The red background and the green picture tell apart what the cell painted: green means the
    // image was drawn, red means only the background was.
    cell->setBackgroundColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    cell->setImage(greenPicture().get());
    return cell;
}

plat::Ref<plat::BitmapContext> drawView(plat::View* view)
{
    auto bitmap = renderTestBitmap(20, 20);
    // drawRect paints into whatever context is current, so the bitmap is made current for just
    // this call and the earlier context comes back afterwards.
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    view->drawRect(view->bounds());
    return bitmap;
}

bool isBlank(plat::BitmapContext* bitmap)
{
    // Every byte counts, alpha and row padding included, so opaque black is not blank. This needs
    // a bitmap that starts out all zero.
    const auto* bytes = static_cast<const uint8_t*>(bitmap->data());
    for (size_t i = 0; i < bitmap->bytesPerRow() * bitmap->height(); ++i)
        if (bytes[i]) return false;
    return true;
}

constexpr std::array<int, 4> kRenderAuxiliaryViewsGreen { 0, 255, 0, 255 };

} // namespace

QUOR_DEFINE_CLASS(RecordingCell, "RenderAuxiliaryRecordingCell")

TEST(RenderAuxiliaryViews, TheAuxiliaryViewIsTransparentAndFlipsOnRequest)
{
    plat::AutoreleasePool pool;
    auto view = KXVisualizationAuxiliaryView::create({ 0, 0, 20, 20 });
    EXPECT_FALSE(view->isFlipped());
    EXPECT_FALSE(view->isOpaque());
    view->setQuorFlipped(true);
    EXPECT_TRUE(view->isFlipped());
    // After a flip the view has to be marked for display, or it would go on showing content laid
    // out the other way up.
    EXPECT_TRUE(view->needsDisplay());
    // Nothing of its own is drawn.
    EXPECT_TRUE(isBlank(drawView(view.get()).get()));
}

TEST(RenderAuxiliaryViews, ACellViewDrawsItsCellInTheCellFrameOnly)
{
    plat::AutoreleasePool pool;
    auto cell = redCell();
    // While there is room for the picture, both kinds of view have to behave alike. They share one
    // cell, so a view that lost the image would also spoil the next round.
    for (bool imageCell : { false, true }) {
        SCOPED_TRACE(imageCell);
        plat::Ref<KXCellVisualizationView> view = imageCell
            ? plat::Ref<KXCellVisualizationView>(KXImageCellVisualizationView::create({ 0, 0, 20, 20 }))
            : KXCellVisualizationView::create({ 0, 0, 20, 20 });
        view->setCell(cell.get());
        EXPECT_EQ(view->cell(), cell.get());
        // An empty frame draws nothing, whatever is dirty.
        for (plat::Rect frame : { plat::Rect {}, plat::Rect { 2, 2, 0, 10 }, plat::Rect { 2, 2, 10, 0 } }) {
            // A frame with just one side at zero has to count as empty too, not only the all-zero
            // rectangle.
            view->setCellFrame(frame);
            EXPECT_TRUE(isBlank(drawView(view.get()).get()));
        }
        // The background fills the frame and the picture its drawing rectangle.
        view->setCellFrame({ 0, 0, 10, 10 });
        auto bitmap = drawView(view.get());
        // (5, 5) lies inside the 10 by 10 frame, where the picture covers the red. (15, 15) is
        // within the bounds passed to drawRect but outside the frame, so it must stay transparent.
        EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 5, 5), kRenderAuxiliaryViewsGreen);
        EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 15, 15), (std::array<int, 4> { 0, 0, 0, 0 }));
    }
}

TEST(RenderAuxiliaryViews, AnImageCellWithoutRoomDrawsWithoutItsImageAndKeepsIt)
{
    plat::AutoreleasePool pool;
    auto cell = redCell();
    // The border takes room from the drawing rectangle, so that a 2 by 2 frame leaves nothing for
    // the image. The assertion on drawingRectForBounds below checks this condition before the test
    // relies on it.
    cell->setBordered(true);
    plat::PlatformImage* picture = cell->image();
    auto view = KXImageCellVisualizationView::create({ 0, 0, 20, 20 });
    view->setCell(cell.get());
    view->setCellFrame({ 0, 0, 2, 2 });
    ASSERT_TRUE(plat::rectIsEmpty(cell->drawingRectForBounds(view->cellFrame())));
    auto small = drawView(view.get());
    // The interior is still drawn once, but with the image taken away during the draw. Afterwards
    // the cell must hold the very same picture again, since it belongs to the cell and not to the
    // view.
    ASSERT_EQ(cell->interiors.size(), 1u);
    EXPECT_FALSE(cell->interiors[0]);
    EXPECT_EQ(cell->image(), picture);
    // Frame and background are drawn all the same.
    EXPECT_FALSE(isBlank(small.get()));

    // The same view and cell, now with room: the second entry shows that leaving out the image was
    // a matter of that one draw and not a lasting state.
    view->setCellFrame({ 0, 0, 10, 10 });
    auto large = drawView(view.get());
    ASSERT_EQ(cell->interiors.size(), 2u);
    EXPECT_TRUE(cell->interiors[1]);
    EXPECT_EQ(renderTestPixelAtPoint(large.get(), 5, 5), kRenderAuxiliaryViewsGreen);
    // The plain cell view draws the cell as it is, image and all.
    auto plain = KXCellVisualizationView::create({ 0, 0, 20, 20 });
    plain->setCell(cell.get());
    plain->setCellFrame({ 0, 0, 2, 2 });
    drawView(plain.get());
    EXPECT_TRUE(cell->interiors.back());
}

TEST(RenderAuxiliaryViews, TheMovieToolkitStartsOnceAndIsTriedAgainAfterAFailure)
{
    plat::AutoreleasePool pool;
    int tries = 0;
    bool succeeds = false;
    // The entry replaces the real start and counts each attempt. It captures local variables by
    // reference, so it must be taken out again before the test returns.
    KXStreamRenderer::KXStreamRenderer_setMovieToolboxEntry([&] {
        ++tries;
        return succeeds;
    });
    // The start is attempted while the renderer is constructed, and a failed start still yields a
    // renderer.
    auto first = plat::make<KXStreamRenderer>();
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(KXStreamRenderer::isMovieToolboxEntered());
    succeeds = true;
    auto second = plat::make<KXStreamRenderer>();
    // The failure was not remembered as final, so the second construction tried again and this
    // time succeeded.
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(KXStreamRenderer::isMovieToolboxEntered());
    // Once entered, neither a direct call of initialize() nor a further renderer may run the entry
    // again: the count stays at 2.
    KXStreamRenderer::initialize();
    plat::make<KXStreamRenderer>();
    EXPECT_EQ(tries, 2);

    EXPECT_FALSE(second->isEnabled());
    second->setEnabled(true);
    EXPECT_TRUE(second->isEnabled());
    EXPECT_FALSE(second->delegate());
    KXStreamRenderer::KXStreamRenderer_setMovieToolboxEntry(nullptr);
    // GStreamer's own start is tried in the media tests, where its start-up allocations are known.
}
