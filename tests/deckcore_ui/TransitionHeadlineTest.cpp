// A card change through a one-second "Fade" in a real window (Xvfb), on the playback clock: half
// way the transition view's frame is render_cards' cards 1 and 2 blended by Cairo at one half;
// at the end it is card 2; the transition finishes once, and only then do card 2's arrive actions
// run.
#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CardRendering.h"
#include "tests/ui/UITestSupport.h"

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

namespace {

// Keeps every frame the transition view sends, with the transition time it was drawn at.
class FrameRecorder : public plat::Object, public KXCapturingConsumer {
    QUOR_OBJECT(FrameRecorder, plat::Object)
public:
    // Must be set before capturing starts, since each frame asks the view for its transition time.
    KXTransitionView* view = nullptr;
    std::vector<std::pair<double, plat::Ref<plat::BitmapContext>>> frames;
    // The time passed with the frame is left unnamed and unused. Frames are filed under the view's
    // own transition time, which runs from 0 to 1 and is what the test looks them up by.
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer* frame, double) override
    {
        auto image = CGEImageCreateWithPixelBuffer(
            frame, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
        frames.emplace_back(view->transitionTime(), playertest::bitmapOf(image.get()));
    }
    plat::BitmapContext* frameAt(double time) const
    {
        // Comparing doubles exactly works here because the test's clock moves in halves, which
        // binary floating point holds without rounding: 30000.5 less 30000 is exactly 0.5. If
        // several frames share a time, the first one is returned.
        for (const auto& [t, bitmap] : frames)
            if (t == time) return bitmap.get();
        // Null means that no frame was drawn at that time yet, which lets the test wait on this
        // call.
        return nullptr;
    }
};

} // namespace

QUOR_DEFINE_CLASS(
    FrameRecorder, "TransitionHeadline_FrameRecorder", [](plat::Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

namespace {

namespace fs = std::filesystem;

// A 200 by 150 rectangle with a 12-point outline. The two shapes differ in place and in their red
// and blue parts, so a picture shows which card it came from.
plat::Ref<KXVectorGraphicsObject> shape(const char* name, plat::Point origin, double red, double blue)
{
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        quorBezierPathWithString("M 0 0 L 200 0 L 200 150 L 0 150 Z").get(), origin);
    object->setName(name);
    object->setStrokeColor(plat::Color::createDeviceRGB(red, 0.2, blue, 1).get());
    object->setLineWidth(12);
    return object;
}

KXCard* cardAt(KXStack* stack, size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

// Card 1: shape B, whose click goes to the next card through a one-second "Fade"; card 2: shape
// H, which the card's arrive action hides.
plat::Ref<KXStack> fadeStack()
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize(plat::Size(640, 480));
    // The temporary reference ends with the statement, so from then on it is the stack that keeps
    // the card alive.
    for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto b = shape("B", { 40, 40 }, 0.9, 0.1);
    auto next = plat::make<KXNextCardAction>();
    auto fade = KXTransition::transitionWithName("Fade");
    // At one second, clock seconds and transition time are the same number: adding 0.5 to the
    // clock gives time 0.5.
    fade->setDuration(1);
    next->setTransition(fade.get());
    b->actor()->addQuorActionForEvent(next.get(), KXActionEvent::click());
    cardAt(stack.get(), 0)->addChild(b.get());
    auto h = shape("H", { 300, 200 }, 0.1, 0.9);
    cardAt(stack.get(), 1)->addChild(h.get());
    auto hide = plat::make<KXShowHideObjectAction>();
    // The action names the shape by its UID rather than by pointer. Both effect settings are null,
    // so no effect is configured for showing or for hiding.
    hide->addObjectUIDActionShowEffectSettingsHideEffectSettings(h->UID(), KXHideVisibilityAction, nullptr, nullptr);
    plat::query<KXActor>(cardAt(stack.get(), 1))->addQuorActionForEvent(hide.get(), KXActionEvent::arrive());
    return stack;
}

// Cairo's dissolve of two card pictures as render_cards writes them (clear where the card has no
// background): the first, then the second over it at `alpha`; shown over white as the frames are.
plat::Ref<plat::BitmapContext> blended(const fs::path& first, const fs::path& second, double alpha)
{
    auto a = plat::Image::createWithFile(first.string()), b = plat::Image::createWithFile(second.string());
    // A picture that cannot be read gives null, which the caller checks before comparing.
    if (!a || !b) return nullptr;
    auto bitmap = plat::BitmapContext::create(
        nullptr, a->width(), a->height(), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    const plat::Rect all(0, 0, double(a->width()), double(a->height()));
    // Copy puts the first picture in with its clear parts as they are. Normal then lays the second
    // over it, weighted by its own alpha times `alpha`. At one half, a solid pixel of the second
    // card mixes evenly with what is below, while a clear one leaves the first card's pixel at
    // full strength.
    bitmap->setBlendMode(plat::BlendMode::Copy);
    bitmap->drawImage(all, *a);
    bitmap->setBlendMode(plat::BlendMode::Normal);
    bitmap->setAlpha(alpha);
    // Drawn into the first picture's rectangle, so the result has the first picture's size
    // whatever the second one's is.
    bitmap->drawImage(all, *b);
    return playertest::bitmapOf(bitmap->createImage().get());
}

class TransitionHeadline : public playertest::PlayedPackageTest {
protected:
    // Declared before the override that reads it, so it exists for as long as the override does.
    // Playback time stands still unless the test changes this value.
    double now = 30000;
    KXPlaybackClock::Override clock { [this] { return now; } };
};

} // namespace

TEST_F(TransitionHeadline, AOneSecondFadeBlendsTheCardsHalfWayEndsOnCardTwoThenRunsItsArriveActions)
{
    const fs::path path = save(fadeStack().get(), "Fade.stack");
    // Rendering also leaves the pictures in the folder, where the half-way check reads them later
    // as 0.png and 1.png for cards 1 and 2.
    const auto cards = playertest::renderedCards(path, folder.path);
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_TRUE(cards[0] && cards[1]);
    // If the two cards looked alike, the comparisons below would pass whatever the transition
    // drew.
    ASSERT_GT(testsupport::largestDifference(cards[0].get(), cards[1].get()), 2);

    // A fatal failure inside a helper ends only the helper, so it is checked here to end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(open(path));
    KXStack* stack = document->stack();
    KXTransitionView* view = playerController()->playerView()->transitionView();
    auto recorder = plat::make<FrameRecorder>();
    recorder->view = view;
    // Capturing starts before the click, so frames are recorded from the beginning of the
    // transition.
    view->startCapturingForConsumer(recorder.get());

    // Both observers append to this one list, so its order is the order in which the notifications
    // came.
    std::vector<std::string> events;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Notes whether the view still plays at the moment the navigation reports its end; asking
    // later would not show the order. `this` is the key under which both observers are removed.
    center.addObserver(
        this,
        [&](const plat::Notification&) {
            events.push_back(
                std::string("operation finished, transition ") + (view->isTransitionPlaying() ? "playing" : "over"));
        },
        KXNavigationControllerDidFinishNavigationOperationNotification);
    center.addObserver(
        this,
        [&](const plat::Notification& n) {
            auto* event = n.userInfo()[KXActionsForObjectDidFinishEventKey].asObject<KXActionEvent>();
            if (event) events.push_back("actions finished " + n.object()->className() + " " + event->eventType());
        },
        KXActionsForObjectDidFinishNotification);

    KXNode* b = nullptr;
    // The document was read back from the saved package, so its objects are not the ones fadeStack
    // made. Shape B is found by its name.
    for (const plat::Ref<KXNode>& child : cardAt(stack, 0)->quorChildren())
        if (auto* object = plat::objectCast<KXUserObject>(child.get()); object && object->quorName() == "B")
            b = child.get();
    ASSERT_TRUE(b);
    document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
        b, KXActionEvent::click(), document->actionExecutionContext(), nullptr);
    // The clock must not move before the transition has started. Moved earlier, the start would be
    // taken from the later time and the frame at 0.5 would not come.
    ASSERT_TRUE(quortest::runUntil([&] { return view->isTransitionPlaying(); }));

    now += 0.5;
    ASSERT_TRUE(quortest::runUntil([&] { return recorder->frameAt(0.5); }))
        << recorder->frames.size() << " frames, first at "
        << (recorder->frames.empty() ? -1.0 : recorder->frames[0].first) << ", time " << view->transitionTime()
        << ", in window " << (view->window() != nullptr) << ", device " << view->deviceSize().width;
    const fs::path cardsFolder = folder.path / "Fade-cards";
    auto expected = blended(cardsFolder / "0.png", cardsFolder / "1.png", 0.5);
    ASSERT_TRUE(expected);
    // One step of difference in a channel is allowed for rounding.
    EXPECT_LE(testsupport::largestDifference(recorder->frameAt(0.5), expected.get()), 1) << "half way";

    now += 0.5;
    // The last event is read only after the list is known to have one. Waiting for the arrive
    // event as well as for idle actions keeps the test from stopping between the card change and
    // the arrive actions.
    ASSERT_TRUE(quortest::runUntil([&] {
        return document->currentCard() == cardAt(stack, 1)
            && !document->actionExecutionManager()->areAnyActionsRunning() && !events.empty()
            && events.back().find("KXArriveActionEventType") != std::string::npos;
    }));
    ASSERT_TRUE(recorder->frameAt(1));
    // This frame is compared with card 2 as rendered, before its arrive action has hidden H.
    EXPECT_LE(testsupport::largestDifference(recorder->frameAt(1), cards[1].get()), 1) << "the end";
    // Removes both observers, whose functions refer to locals of this test.
    center.removeObserver(this);
    view->stopCapturingForConsumer(recorder.get());

    std::vector<std::string> order;
    // Other events, such as the end of B's click actions, are left out because their place in the
    // order is not what is tested. A second end of the navigation would show up as an extra entry.
    for (const std::string& e : events)
        if (e.starts_with("operation") || e.find("KXArriveActionEventType") != std::string::npos) order.push_back(e);
    EXPECT_EQ(order,
        (std::vector<std::string> {
            "operation finished, transition over", "actions finished KXCard KXArriveActionEventType" }));
}
