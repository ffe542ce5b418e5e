// A picture pressed in the player card view, through the X server: while the button is held the
// window shows the picture tinted with the control tint at alpha 0.5 painted through the
// picture's alpha (transparent pixels untinted, half-transparent ones half); released, the
// window shows what it showed before.
#include "../deckcore/RenderTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "platform/foundation/RunLoopPerform.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/ControlTint.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

constexpr int kBand = 40, kPictureWidth = 3 * kBand, kPictureHeight = 40;
constexpr double kCardWidth = 400, kCardHeight = 300;
const Point kPictureOrigin(100, 80);

// Three bands: opaque red, blue at half alpha, transparent.
Ref<KXNewMedia> bandsMedia()
{
    auto bitmap = BitmapImageRep::create(kPictureWidth, kPictureHeight, 8, 4, true, false, DeviceRGBColorSpace);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            uint8_t* p = bitmap->bitmapData() + size_t(y) * bitmap->bytesPerRow() + size_t(x) * 4;
            const std::array<uint8_t, 4> colour = x < kBand ? std::array<uint8_t, 4> { 255, 0, 0, 255 }
                : x < 2 * kBand                             ? std::array<uint8_t, 4> { 0, 0, 128, 128 }
                                                            : std::array<uint8_t, 4> { 0, 0, 0, 0 };
            std::copy(colour.begin(), colour.end(), p);
        }
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(BitmapImageFileType::PNG), "Bands.png", "png");
}

// The picture's alpha at a column of the window (0 outside it).
double pictureAlphaAt(int x, int y)
{
    const int px = x - int(kPictureOrigin.x), py = y - int(kPictureOrigin.y);
    if (px < 0 || py < 0 || px >= kPictureWidth || py >= kPictureHeight) return 0;
    return px < kBand ? 1 : px < 2 * kBand ? 128.0 / 255 : 0;
}

} // namespace

TEST(PlayerHighlightWindow, APressedPictureShowsTheTintThroughItsAlphaAndReleasedAsBefore)
{
    ASSERT_TRUE(startToolkit()) << "no display";
    RenderTestScreen screen;
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    auto media = bandsMedia();
    ASSERT_TRUE(media);
    auto picture = KXImageObject::initWithMedia(media.get());
    ASSERT_TRUE(picture);
    auto* geometry = query<KXMutableGeometryAttributes>(picture.get());
    geometry->setSize({ kPictureWidth, kPictureHeight });
    geometry->setAffineTransform(transformMakeTranslation(kPictureOrigin.x, kPictureOrigin.y));
    picture->setCanBeHighlighted(true);
    // A picture that does nothing lets a press through to the card; one with a click action
    // takes it and shows the press.
    auto actor = make<KXActor>();
    actor->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
    picture->setActor(actor.get());
    card->addChild(picture.get());

    // Away from the screen's corner, where the windows of other tests come and go.
    auto window = plat::Window::create(Rect(820, 620, kCardWidth, kCardHeight), WindowStyle::Borderless);
    auto view = KXPlayerCardView::create(Rect(0, 0, kCardWidth, kCardHeight));
    window->contentView()->addSubview(view.get());
    view->setCard(card.get());
    view->activate();
    ASSERT_TRUE(showAndWait(*window));
    // What shows once the card is drawn and nothing else lies over the window any more (a
    // window of an earlier test may take a moment to go): the opaque band red, twice the same.
    Pixels before;
    ASSERT_TRUE(runUntil([&] {
        Pixels now = screenshot(*window);
        const bool settled = now.width == int(kCardWidth)
            && now.at(int(kPictureOrigin.x) + 10, int(kPictureOrigin.y) + 10) == 0xFF0000
            && largestDifference(now, before) == 0;
        before = std::move(now);
        return settled;
    }));
    ASSERT_EQ(before.width, int(kCardWidth));

    // What the pressed picture must show: the tint at alpha 0.5 through the picture's alpha over
    // what was shown (out = tint · 0.5a + shown · (1 − 0.5a)).
    const RGBA tint = currentControlTintColor()->rgba();
    Pixels expected = before;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const double cover = 0.5 * pictureAlphaAt(x, y);
            const uint32_t shown = before.at(x, y);
            uint32_t out = 0;
            const double channels[3] = { tint.red, tint.green, tint.blue };
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const double value = channels[c] * 255 * cover + double((shown >> shift) & 0xFF) * (1 - cover);
                out |= uint32_t(std::lround(value)) << shift;
            }
            expected.rgb[size_t(y) * size_t(expected.width) + size_t(x)] = out;
        }

    // The press is tracked inside the event handling, so the pressed window is read from there:
    // a perform of the tracking mode waits for the tint to show on the opaque band, takes the
    // screenshot and releases the button.
    Display* d = xDisplay();
    int rx, ry;
    rootPoint(window->convertBaseToScreen(view->convertPointToView(
                  Point(kPictureOrigin.x + kBand / 2 + 0.5, kPictureOrigin.y + kPictureHeight / 2 + 0.5), nullptr)),
        rx, ry);
    Pixels pressed;
    bool released = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> watch = [&] {
        Pixels now = screenshot(*window);
        const int bx = int(kPictureOrigin.x) + 10, by = int(kPictureOrigin.y) + 10;
        const bool tinted = now.width == before.width && now.at(bx, by) != before.at(bx, by);
        if (!tinted && std::chrono::steady_clock::now() < deadline) {
            RunLoopPerform::performFunction(RunLoop::main(), watch, nullptr, 0, { EventTrackingRunLoopMode });
            return;
        }
        pressed = std::move(now);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        released = true;
    };
    RunLoopPerform::performFunction(RunLoop::main(), watch, nullptr, 0, { EventTrackingRunLoopMode });
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return released; }));
    EXPECT_LE(largestDifference(pressed, expected), 3);
    // Transparent pixels untinted, opaque ones tinted.
    EXPECT_EQ(pressed.at(int(kPictureOrigin.x) + 2 * kBand + 10, int(kPictureOrigin.y) + 10),
        before.at(int(kPictureOrigin.x) + 2 * kBand + 10, int(kPictureOrigin.y) + 10));
    EXPECT_NE(pressed.at(int(kPictureOrigin.x) + 10, int(kPictureOrigin.y) + 10),
        before.at(int(kPictureOrigin.x) + 10, int(kPictureOrigin.y) + 10));

    // Released: as before.
    EXPECT_TRUE(runUntil([&] { return largestDifference(screenshot(*window), before) <= 2; }));
    EXPECT_FALSE(picture->isHighlightedInInteractiveMode());

    view->deactivate();
    view->setCard(nullptr);
    ASSERT_TRUE(runUntil([&] { return !view->isCursorInvalidationScheduled(); }));
    view->removeFromSuperview();
    window->orderOut();
}
