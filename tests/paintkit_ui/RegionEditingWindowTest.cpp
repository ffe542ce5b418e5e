// The region-editing tool in a real window under the test X server, driven with XTest, with xclip
// as the other program on the desktop's clipboard: a wand click selects and lifts a region, a drag
// moves it, a copy reaches xclip as PNG and as an archive, a click beside flattens it, the archive
// offered back by xclip pastes the same region into the tool view, and undoing
// every step gives back the picture.
// clang-format off
// gtest before X11's headers, which define None as a macro.
#include "tests/ui/UITestSupport.h"
// clang-format on

#include "paintkit/core/BTToolView.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Pasteboard.h"
#include "tests/paintkit/SelectionTestSupport.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/XclipSupport.h"

using namespace plat;
using namespace quortest;

namespace {

using ImageRegion = BTRegionEditingTool_BTImageRegion;

constexpr int kWidth = 640, kHeight = 480;
constexpr double kTolerance = 0.1;

// Keeps the undo names the tool asks for, in order.
class NamingToolView : public BTToolView {
public:
    using BTToolView::BTToolView;
    std::vector<std::string> names;
    UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) override
    {
        if (tool == currentTool()) names.push_back(name);
        return BTToolView::toolWillSetUndoActionName(tool, name);
    }
};

std::vector<uint8_t> bytesOf(const BTRawImage& raw)
{
    const uint8_t* p = raw.imageBytes();
    return { p, p + raw.imageBytesPerRow() * size_t(raw.imageSize().height) };
}

// An image adopting BTCGImage drawn at its size into a working bitmap.
Ref<BTCGBitmapLayer> drawn(Object* image)
{
    auto* drawable = query<BTCGImage>(image);
    if (!drawable) return nullptr;
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(drawable->imageSize());
    layer->beginCGEditing();
    drawable->drawInCGContextAtPoint(*layer->imageCGContext(), { 0, 0 });
    layer->endCGEditing();
    return layer;
}

// The largest channel difference between two working bitmaps (256 for other sizes).
int largestDifference(const BTRawImage& a, const BTRawImage& b)
{
    if (a.imageSize() != b.imageSize()) return 256;
    int worst = 0;
    size_t width = size_t(a.imageSize().width), height = size_t(a.imageSize().height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width * 4; ++x)
            worst = std::max(worst,
                std::abs(int(a.imageBytes()[y * a.imageBytesPerRow() + x])
                    - int(b.imageBytes()[y * b.imageBytesPerRow() + x])));
    return worst;
}

// The picture after lifting the wand's region at `seed` (its mask), filling the hole with the
// seed's colour and flattening the region moved by (dx, dy), clipped to the moved outline.
Ref<BTCGBitmapLayer> moved(const BTRawImage& start, const seltest::Mask& mask, seltest::Pixel hole, int dx, int dy)
{
    return seltest::bitmap(kWidth, kHeight, [&](int x, int y) {
        int sx = x - dx, sy = y - dy;
        if (sx >= 0 && sy >= 0 && sx < kWidth && sy < kHeight && mask.at(sx, sy))
            return seltest::pixelAt(start, size_t(sx), size_t(sy));
        return mask.at(x, y) ? hole : seltest::pixelAt(start, size_t(x), size_t(y));
    });
}

struct RegionEditingWindow : testing::Test {
    Pasteboard* board = Pasteboard::generalPasteboard();
    testsupport::TemporaryFolder folder { "quor-region-window" };
    std::vector<Ref<Task>> writers;
    gulong wakeHandler = 0;
    Ref<plat::Window> window;
    Ref<NamingToolView> view;
    Ref<plat::View> holder;
    Ref<BTRegionEditingTool> tool = make<BTRegionEditingTool>();
    Ref<BTCGBitmapLayer> picture = seltest::photo(kWidth, kHeight, 7);
    // The same picture, for the references (the tool edits the one it is shown).
    const Ref<BTCGBitmapLayer> pristine = seltest::photo(kWidth, kHeight, 7);

    void SetUp() override
    {
        ASSERT_TRUE(xclipPath()) << "xclip is not installed";
        wakeHandler = g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
            G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer) { RunLoop::main()->performBlock([] {}); }), nullptr);
        window = plat::Window::create(Rect(40, 40, kWidth + 40, kHeight + 40), WindowStyle::Titled);
        ASSERT_TRUE(window);
        view = make<NamingToolView>(Rect(0, 0, 10, 10));
        view->setImageImageProperties(picture.get(), Value());
        // The tool view inside a plain view, where a card view would hold it.
        holder = make<plat::View>();
        holder->setFrame(Rect(20, 20, kWidth, kHeight));
        holder->addSubview(view.get());
        window->contentView()->addSubview(holder.get());
        tool->setDefaults();
        tool->setValueForInputKey(Value(BTMagicWandCreateSelectionMode), "initialCreateSelectionMode");
        tool->setSelectionTolerance(kTolerance);
        ASSERT_TRUE(view->setCurrentToolForceSwitch(tool.get(), false));
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(showAndWait(*window));
    }
    void TearDown() override
    {
        if (wakeHandler) g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), wakeHandler);
        for (const Ref<Task>& writer : writers) {
            writer->terminate();
            writer->waitUntilExit();
        }
        board->clearContents();
        if (window) window->close();
        XTestFakeMotionEvent(xDisplay(), -1, 1200, 20, 0);
        XFlush(xDisplay());
    }

    BTRawImage& work() const { return *query<BTRawImage>(tool->workImage()); }

    void movePointer(Point inView)
    {
        int x, y;
        rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
        XFlush(xDisplay());
    }
    // Press at `from`, move through `to` in steps, release; Shift held when asked. Waits until
    // the undo step of the gesture is closed.
    void gesture(Point from, Point to, bool shift)
    {
        Display* d = xDisplay();
        size_t groups = view->undoManager()->undoGroupCount();
        movePointer(from);
        ASSERT_TRUE(runUntil([&] { return view->isInVisibleZoneAndActive(); }));
        if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XFlush(d);
        for (int i = 1; i <= 4; ++i)
            movePointer(Point(from.x + (to.x - from.x) * i / 4.0, from.y + (to.y - from.y) * i / 4.0));
        XTestFakeButtonEvent(d, 1, False, 0);
        if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, 0);
        XFlush(d);
        ASSERT_TRUE(runUntil([&] { return view->undoManager()->undoGroupCount() > groups; }));
        runUntil([] { return false; }, 0.2); // the rest of the gesture's events
    }
    std::optional<std::string> xclipOutput(const std::string& target)
    {
        return quortest::xclipOutput(folder.path, target);
    }
    void xclipHolds(const std::string& bytes, const std::string& target)
    {
        int64_t before = board->changeCount();
        Ref<Task> task = xclipStartHolding(folder.path, "in", bytes, target);
        ASSERT_TRUE(task);
        writers.push_back(task);
        ASSERT_TRUE(runMainUntil([&] { return board->changeCount() > before; }));
    }
};

// A point whose wand region is large and lies well inside the picture, its centre far from the
// region's edges (so a press there is inside the outline, away from the handles).
Point chooseSeed(const BTRawImage& image)
{
    Point best(kWidth / 2.0 + 0.5, kHeight / 2.0 + 0.5);
    size_t bestCount = 0;
    for (int gy = 1; gy < 6; ++gy)
        for (int gx = 1; gx < 8; ++gx) {
            Point p(gx * kWidth / 8 + 0.5, gy * kHeight / 6 + 0.5);
            seltest::Mask mask = seltest::floodMask(image, p, kTolerance);
            int minX = kWidth, maxX = 0, minY = kHeight, maxY = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (mask.at(x, y)) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
            bool roomy = p.x - minX > 20 && maxX - p.x > 20 && p.y - minY > 20 && maxY - p.y > 20 && minX > 2
                && minY > 30 && maxX + 45 < kWidth - 2 && maxY < kHeight - 2;
            bool solid = true;
            for (int dy = -3; dy <= 3 && solid; ++dy)
                for (int dx = -3; dx <= 3 && solid; ++dx) solid = mask.at(int(p.x) + dx, int(p.y) + dy);
            if (roomy && solid && mask.count() > bestCount) {
                best = p;
                bestCount = mask.count();
            }
        }
    return best;
}

} // namespace

TEST_F(RegionEditingWindow, AWandRegionMovesCopiesToOtherProgramsPastesBackAndUndoesToThePicture)
{
    const std::vector<uint8_t> original = bytesOf(work());
    const Point seed = chooseSeed(work());

    // A Shift press selects the wand's region and, handed on, lifts it at once.
    gesture(seed, seed, true);
    ASSERT_EQ(
        view->names, (std::vector<std::string> { "Create Magic Wand Selection", "Cut and Move Image Selection" }));
    Value start = tool->selectionTool()->selectionStartPoint();
    ASSERT_EQ(start.kind(), Value::Kind::Point);
    const seltest::Mask mask = seltest::floodMask(*pristine, start.asPoint(), kTolerance);
    Ref<Path> outline = tool->selectionPath();
    EXPECT_EQ(seltest::maskOfPath(outline.get(), kWidth, kHeight, FillRule::EvenOdd), mask);
    EXPECT_TRUE(tool->imageSelection());
    const seltest::Pixel hole = seltest::pixelAt(*pristine, size_t(start.asPoint().x), size_t(start.asPoint().y));

    // Dragged 40 right and 25 down on the screen.
    const Point target(seed.x + 40, seed.y + (view->isFlipped() ? 25 : -25));
    gesture(seed, target, false);
    EXPECT_EQ(view->names.back(), "Move Image Selection");
    const AffineTransform placed = tool->imageSelectionTransform();
    const int dx = int(std::lround(placed.tx)), dy = int(std::lround(placed.ty));
    EXPECT_EQ(dx, 40);
    EXPECT_NEAR(dy, -25, 1); // root pixels name a pixel's corner: a row may be one off
    EXPECT_EQ(placed, transformMakeTranslation(dx, dy));

    // Copied: xclip reads the region as PNG and as an archive.
    tool->copy(nullptr);
    std::optional<std::string> png = xclipOutput("image/png");
    ASSERT_TRUE(png);
    Ref<Image> decoded = Image::createWithData(Data(std::string_view(*png)));
    ASSERT_TRUE(decoded);
    Ref<BTCGBitmapLayer> fromPNG
        = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(double(decoded->width()), double(decoded->height())));
    fromPNG->beginCGEditing();
    fromPNG->imageCGContext()->drawImage(Rect(0, 0, double(decoded->width()), double(decoded->height())), *decoded);
    fromPNG->endCGEditing();
    // The region's pixels: the lifted ones inside the outline, nothing beside it.
    Rect box = tool->imageSelectionBounds();
    Ref<BTCGBitmapLayer> expected = seltest::bitmap(int(box.size.width), int(box.size.height), [&](int x, int y) {
        int sx = x + int(box.origin.x), sy = y + int(box.origin.y);
        return mask.at(sx, sy) ? seltest::pixelAt(*pristine, size_t(sx), size_t(sy)) : seltest::Pixel {};
    });
    EXPECT_LE(largestDifference(*fromPNG, *expected), 1);

    std::optional<std::string> archive = xclipOutput(BTArchivedImageRegionPboardType);
    ASSERT_TRUE(archive);
    auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(Data(std::string_view(*archive)));
    ASSERT_TRUE(unarchiver);
    Ref<ImageRegion> copied = ImageRegion::createWithCoder(*unarchiver);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->imageTransform(), placed);
    EXPECT_EQ(Value(copied->pathTransform()), tool->selectionPathTransform());
    EXPECT_EQ(copied->isPathFlippedHorizontally(), tool->isSelectionPathFlippedHorizontally());
    EXPECT_EQ(seltest::maskOfPath(copied->path(), kWidth, kHeight, FillRule::EvenOdd), mask);
    EXPECT_EQ(copied->imageBounds(), box);

    // A Shift click beside flattens the region; the same press lifts the region there, leaving
    // its hole in the colour under the click.
    Point beside(5.5, view->isFlipped() ? kHeight - 5.5 : 5.5);
    Ref<BTCGBitmapLayer> flattened = moved(*pristine, mask, hole, dx, dy);
    gesture(beside, beside, true);
    Value besideStart = tool->selectionTool()->selectionStartPoint();
    ASSERT_EQ(besideStart.kind(), Value::Kind::Point);
    const seltest::Mask besideMask = seltest::floodMask(*flattened, besideStart.asPoint(), kTolerance);
    const seltest::Pixel besideHole
        = seltest::pixelAt(*flattened, size_t(besideStart.asPoint().x), size_t(besideStart.asPoint().y));
    Ref<BTCGBitmapLayer> reference = seltest::bitmap(kWidth, kHeight, [&](int x, int y) {
        return besideMask.at(x, y) ? besideHole : seltest::pixelAt(*flattened, size_t(x), size_t(y));
    });
    EXPECT_LE(largestDifference(work(), *reference), 1);

    // xclip offers only the archive; pasting floats the copied region again.
    xclipHolds(*archive, BTArchivedImageRegionPboardType);
    EXPECT_TRUE(tool->validateAction(Sel("paste:")));
    // (Which view takes Paste is the card view's business, tested with the core.)
    ASSERT_TRUE(Pasteboard::generalPasteboard()->availableTypeFromArray({ BTArchivedImageRegionPboardType }));
    view->perform(Sel("paste:"), Value(static_cast<const plat::Object*>(nullptr)));
    ASSERT_TRUE(runMainPass());
    EXPECT_EQ(view->names.back(), "Paste Image Selection");
    EXPECT_EQ(tool->imageSelectionTransform(), placed);
    EXPECT_EQ(tool->imageSelectionBounds(), box);
    Ref<Path> pasted = tool->selectionPath();
    EXPECT_EQ(seltest::maskOfPath(pasted.get(), kWidth, kHeight, FillRule::EvenOdd), mask);
    Ref<BTCGBitmapLayer> pastedPixels = drawn(tool->imageSelection());
    Ref<BTCGBitmapLayer> copiedPixels = drawn(copied->image());
    ASSERT_TRUE(pastedPixels && copiedPixels);
    EXPECT_LE(largestDifference(*pastedPixels, *copiedPixels), 1);

    // Every step undone: the picture byte for byte.
    while (view->undoManager()->canUndo()) view->undoManager()->undo();
    EXPECT_EQ(bytesOf(work()), original);
}
