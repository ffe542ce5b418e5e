// The slide-show and picture-show actions and the picture-show settings: the card slideshow they
// start in a headless player view (on a virtual clock), the transition the slide show owns, the
// pictures of a folder (order, links, types, fitting), the picture show's run and its single end,
// the missing folder, and their stored and exchange forms.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/library/KXPictureShowAction.h"
#include "deckcore/library/KXPictureshowAttributes.h"
#include "deckcore/library/KXSlideShowAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXVisualUserObject.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXSlideshow.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Event.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace documenttest;
using plat::Rect;
using plat::Size;
namespace fs = std::filesystem;

namespace {

// Moves each operation straight to the player view: stage 12 with the asked card, then, when the
// view finishes it, stage 13 and the did-finish notice.
class ShowsController : public KXNavigationController {
    QUOR_OBJECT(ShowsController, KXNavigationController)
public:
    // Refuses while another operation is current, so a second one cannot take its place halfway.
    // The card and stack are filled in before the view is handed the operation.
    bool startNavigationOperation(KXNavigationOperation* operation) override
    {
        if (currentNavigationOperation()) return false;
        setNavigationOperation(operation);
        KXStack* stack = document()->stack();
        const int64_t index = operation->destinationCardIndex();
        if (index < 0 || size_t(index) >= stack->quorCount()) return false;
        operation->setDestinationCard(plat::objectCast<KXCard>(stack->quorChildAtIndex(size_t(index))));
        operation->setDestinationStack(stack);
        operation->setStage(12);
        if (view) view->performNavigationOperation(operation);
        return true;
    }
    // The controller moves the document's current card only here, once the view is done. The
    // operation is cleared before the notice goes out, so an observer that starts the next
    // operation in response is not turned away by the check in startNavigationOperation().
    void finishNavigationOperation(KXNavigationOperation* operation) override
    {
        operation->setStage(13);
        if (operation->destinationCard()) document()->setCurrentCard(operation->destinationCard());
        setNavigationOperation(nullptr);
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXNavigationControllerDidFinishNavigationOperationNotification, this);
    }
    // Not owned: the Player fixture points it at the view it holds itself. While it is null, an
    // operation is prepared but goes no further.
    KXPlayerView* view = nullptr;
};

class ShowsDelegate : public KXPlayerViewDelegate {
public:
    virtual ~ShowsDelegate() = default;
    void cardViewInPlayerViewDidSetCard(KXPlayerCardView*, KXPlayerView* view, KXCard* card) override
    {
        // The view can also report that it has no card. Such calls are skipped, so the list holds
        // the stack indexes of the cards in the order they came up.
        if (card) shown.push_back(view->stack()->indexOfQuorChild(card));
    }
    std::vector<size_t> shown;
};

// The run context of the player's card view, as the document's context is while it shows.
class ShowsContext : public KXActionExecutionContext {
    QUOR_OBJECT(ShowsContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return view.get(); }
    plat::Ref<KXCardView> view;
};

// A picture show whose slideshow frame is fixed.
class FramedPictureShow : public KXPictureShowAction {
    QUOR_OBJECT(FramedPictureShow, KXPictureShowAction)
public:
    // With a frame given here the slides can be drawn without any player view, which is how the
    // fitting test uses it.
    std::optional<plat::Rect> slideshowFrame() override { return frame; }
    std::optional<plat::Rect> frame;
};

// Keeps converted media by key and lists what is added.
class RecordingExportContext : public plat::Object, public KXExportContext {
    QUOR_OBJECT(RecordingExportContext, plat::Object)
public:
    bool shouldTerminateExport() const override { return false; }
    void addMedia(KXNewMedia* media) override { added.emplace_back(media); }
    // Null means that nothing has been converted under this key yet. The map holds a reference to
    // each medium, so the returned pointer stays good as long as its entry is not replaced.
    KXNewMedia* convertedMediaForKey(const std::string& key) const override
    {
        auto found = converted.find(key);
        return found == converted.end() ? nullptr : found->second.get();
    }
    void setConvertedMediaForKey(KXNewMedia* media, const std::string& key) override
    {
        converted[key] = plat::Ref<KXNewMedia>(media);
    }
    const std::string& documentType() const override { return type; }
    const std::string* mediaNameForUID(const KXUID*) const override { return nullptr; }
    void addUIDWithMediaName(const KXUID*, const std::string&) override { }

    std::vector<plat::Ref<KXNewMedia>> added;
    std::map<std::string, plat::Ref<KXNewMedia>> converted;
    std::string type = "KXHTML5DocumentType";
};

} // namespace

QUOR_DEFINE_CLASS(ShowsController, "ShowActionsTest_Controller")
QUOR_DEFINE_CLASS(ShowsContext, "ShowActionsTest_Context")
QUOR_DEFINE_CLASS(FramedPictureShow, "ShowActionsTest_FramedPictureShow")
QUOR_DEFINE_CLASS(RecordingExportContext, "ShowActionsTest_ExportContext",
    [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

namespace {

// Runs the main loop, moving the virtual clock from one timer to the next, until `done` holds.
bool runUntil(const std::function<bool()>& done)
{
    // Each step runs what is due without waiting and then jumps the clock to the next timer, so a
    // show of several seconds takes hardly any real time. No timer, or one beyond 1e8, means that
    // nothing more will happen, and the last answer of done() stands. The limit on steps ends a
    // loop whose timers keep coming back. With a condition that never holds, the function serves
    // to run out the timers left over.
    plat::RunLoop* loop = plat::RunLoop::main();
    for (int step = 0; step < 10000; ++step) {
        if (done()) return true;
        loop->runInMode(plat::DefaultRunLoopMode, 0, false);
        if (done()) return true;
        const double next = loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate;
        if (!std::isfinite(next) || next > 1e8) return done();
        // The clock only moves forwards; for a timer that is already due it stays where it is, and
        // the next step runs that timer.
        if (plat::Clock::now().sinceReferenceDate < next) plat::Clock::shared()->advanceTo(plat::Date { next });
    }
    return done();
}

plat::Ref<KXColor> solidFill(double r, double g, double b)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1).get());
    return fill;
}

// A document of `count` cards of 40 × 30 shown by a player view of 200 × 150, and the context of
// its card view.
struct Player {
    explicit Player(size_t count)
    {
        stack->setQuorCardSize(Size(40, 30));
        for (size_t i = 0; i < count; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            auto cover = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
                plat::BezierPath::bezierPathWithRect(Rect(0, 0, 40, 30)).get(), plat::Point());
            // The green part grows with the index, so the cards differ in colour: card 0 is (0, 0,
            // 1) and card 2 is (0, 0.2, 1).
            cover->setBackgroundGraphics(solidFill(0, 0.1 * double(i), 1).get());
            card->addChild(cover.get());
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        controller->setDocument(document.get());
        controller->view = view.get();
        document->setNavigationController(controller.get());
        // The delegate is in place before the stack, so a card reported while the stack is being
        // set is recorded too. A test that compares the list has to clear it first.
        view->setDelegate(&delegate);
        view->setStack(stack.get());
        context->setDocument(document.get());
        context->view = view->cardView();
    }
    // The main run loop outlives the fixture, so work left on it could reach a view or delegate
    // that is gone. The show is therefore stopped, the view's delayed calls are cancelled and the
    // remaining timers are run out while the members still exist. The delegate is detached only
    // after that.
    ~Player()
    {
        if (view->isSlideshow()) view->stopSlideshow();
        plat::Thread::cancelPreviousPerformRequests(view.get());
        runUntil([] { return false; });
        view->setDelegate(nullptr);
        document->removeSlideshowCache();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<ShowsController> controller = plat::make<ShowsController>();
    plat::Ref<KXPlayerView> view = KXPlayerView::initWithFrame(Rect(0, 0, 200, 150));
    plat::Ref<ShowsContext> context = plat::make<ShowsContext>();
    ShowsDelegate delegate;
};

plat::Ref<plat::Event> keyDown(uint16_t code)
{
    plat::Event::Fields fields;
    fields.type = plat::EventType::KeyDown;
    fields.keyCode = code;
    // Code 53 is the Escape key and carries the escape character; every other code gets the letter
    // "a", whichever key it belongs to.
    fields.characters = code == 53 ? "\x1b" : "a";
    return plat::Event::create(fields);
}

plat::Ref<plat::Event> eventOfType(plat::EventType type)
{
    plat::Event::Fields fields;
    fields.type = type;
    return plat::Event::create(fields);
}

// Premultiplied A, R, G, B of the slide's pixel at (x, y) counted from the bottom left.
std::array<int, 4> pixelOf(plat::PlatformImage* image, int64_t x, int64_t y)
{
    auto* rep = dynamic_cast<plat::BitmapImageRep*>(image->bestRepresentation());
    // The values are negative and not zero because the tests expect an alpha of 0 from clear
    // pixels. An image without a bitmap must not pass for a clear one.
    if (!rep) return { -1, -1, -1, -1 };
    // Rows are stored from the top while y counts from the bottom: in a slide 500 pixels high, y =
    // 0 reads row 499. A pixel takes four bytes, and the row length comes from the bitmap since
    // rows may be padded.
    const uint8_t* p = rep->bitmapData() + (rep->pixelsHigh() - 1 - y) * rep->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

class ShowActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // Alerts go to a scripted presenter that the tests can question and answer. The previous
        // one is remembered so that TearDown can put it back.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // Counts the finishes of every action, keyed by the posting object. Looking up an action
        // that has not finished gives 0, so the tests can ask for a count at any time.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { ++finishes[n.object()]; }, KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // Undoes SetUp in the shared objects before the base class cleans up. The two settings
        // entries are removed because new actions and settings read them, and a later test would
        // otherwise start from this one's values. The pool is drained while the base fixture is
        // still set up.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        for (const char* key : { KXSlideshowAttributesKeyString, KXPictureshowAttributesKeyString })
            plat::UserDefaults::standardUserDefaults()->removeObjectForKey(key);
        pool.drain();
        DocumentTestBase::TearDown();
    }
    // A folder of the test with pictures of the given sizes, named in that order.
    std::string picturesFolder(const std::vector<std::pair<std::string, Size>>& pictures)
    {
        // The folder is the same on every call within a test, so a second call adds to it, and a
        // call with an empty list merely returns its path. Each file receives PNG data whatever
        // its name says, which lets a test tell a choice by extension from a choice by content.
        const fs::path path = folder.path / "Pictures";
        fs::create_directories(path);
        for (const auto& [name, size] : pictures) {
            const plat::Data png = mediatest::pngBytes(int64_t(size.width), int64_t(size.height));
            std::ofstream(path / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.size()));
        }
        return path.string();
    }
    plat::Ref<KXPictureShowAction> pictureShowOf(const std::string& folderPath)
    {
        auto action = plat::make<KXPictureShowAction>();
        action->setURL(KXURL::fileURLWithPath(folderPath).get());
        return action;
    }

    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    // Members are set up in the order of their declaration, so the clock exists before it is
    // installed, and both are ready before SetUp runs or a player is made. The pool comes last and
    // is therefore destroyed before the clock is taken away.
    plat::ScopedClock useClock { clock };
    std::map<plat::Object*, int> finishes;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    plat::AutoreleasePool pool;
};

} // namespace

// MARK: The slide show

TEST_F(ShowActions, ANewSlideShowTakesTheUsersDurationAndLoopAndReturnsIgnoringClicks)
{
    // Only part of the entry carries over to a new action. The duration is taken as it is and
    // "stopsAfterEnd" becomes its opposite, the loop flag, but "useClickOnExitCard" is stored as
    // true and still expected to be off.
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        plat::Value(plat::Dictionary { { "durationBetweenSlides", plat::Value(3.5) },
            { "stopsAfterEnd", plat::Value(true) }, { "useClickOnExitCard", plat::Value(true) } }),
        KXSlideshowAttributesKeyString);
    auto action = plat::make<KXSlideShowAction>();
    EXPECT_EQ(action->slideDuration(), 3.5);
    EXPECT_FALSE(action->loopSlideShow());
    EXPECT_TRUE(action->returnsToOriginalCard());
    EXPECT_FALSE(action->useClickOnExitCard());
    ASSERT_TRUE(action->slideTransition());
    EXPECT_EQ(action->slideTransition()->name(), KXNoTransitionName);
    // The cast selects the delegate part of the action, which is the type the transition hands
    // back and need not lie at the address of the action itself.
    EXPECT_EQ(action->slideTransition()->delegate(), static_cast<KXTransitionDelegate*>(action.get()));
}

TEST_F(ShowActions, ASlideShowPlaysTheCardsOnceAndReturnsAndAStartDuringOneStartsNothing)
{
    Player player(3);
    auto action = plat::make<KXSlideShowAction>();
    action->setSlideDuration(1);
    action->setLoopSlideShow(false);
    action->setReturnsToOriginalCard(true);
    // Drops whatever was reported while the player was set up, so that the list holds only what
    // the show brings up.
    player.delegate.shown.clear();

    action->startInContext(player.context.get());
    EXPECT_EQ(finishes[action.get()], 1) << "the run ends as soon as the show has started";
    ASSERT_TRUE(player.view->isSlideshow());
    EXPECT_TRUE(player.view->slideshowExecutedByAction());

    // A second start while the show runs starts nothing, and still finishes.
    auto second = plat::make<KXSlideShowAction>();
    second->setSlideDuration(100);
    second->startInContext(player.context.get());
    EXPECT_EQ(finishes[second.get()], 1);

    const double started = clock->date().sinceReferenceDate;
    ASSERT_TRUE(runUntil([&] { return !player.view->isSlideshow(); }));
    // Stopping the show may leave work on the loop. It is run out before the list is compared, so
    // the return to the original card and any surplus card are both seen.
    runUntil([] { return false; });
    // The show starts from card 0, which is already visible and not reported again. Cards 1 and 2
    // follow, and the last entry is the return to card 0. Three cards at one second each account
    // for the 3.0 below.
    EXPECT_EQ(player.delegate.shown, (std::vector<size_t> { 1, 2, 0 }));
    EXPECT_GE(clock->date().sinceReferenceDate - started, 3.0) << "one second a card, then the way back";
    EXPECT_EQ(finishes[action.get()], 1);
}

TEST_F(ShowActions, TheSlideShowOwnsItsTransitionAndAnnouncesItsNameChanges)
{
    auto action = plat::make<KXSlideShowAction>();
    // A reference of the test's own, because the action lets go of this transition further down
    // and the test still renames it afterwards.
    plat::Ref<KXTransition> first(action->slideTransition());
    std::vector<plat::Ref<KXAttributeNotification>> heard;
    // The observer is registered for the action and not for the transition, so what it hears about
    // a rename has been passed on by the action.
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification* n) { heard.emplace_back(n); },
        KXAllAttributeChanges, &KXSlideTransitionAttribute::protocol(), action.get(), 0);

    // A name change of the transition is a change of the action's slide transition.
    first->setTransitionName("Dissolve");
    ASSERT_EQ(heard.size(), 2u) << "will and did change";
    EXPECT_EQ(heard[0]->attributeChange(), KXAttributeWillChange);
    EXPECT_EQ(heard[1]->attributeChange(), KXAttributeDidChange);
    // The transition's own notification travels inside the action's: the outer one speaks for the
    // action's attribute, the inner one names the object that really changed.
    auto* under = heard[1]->userInfo()[KXUnderlyingAttributeNotificationKey].asObject<KXAttributeNotification>();
    ASSERT_TRUE(under);
    EXPECT_EQ(under->object(), first.get());

    // A replaced transition is let go: no delegate, no observer; the new one is taken.
    auto other = plat::make<KXTransition>("Dissolve");
    action->setSlideTransition(other.get());
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(other->delegate(), static_cast<KXTransitionDelegate*>(action.get()));
    // Empties the list of anything the replacement itself announced. Both renames that follow go
    // from "Dissolve" to no transition and are real changes, so silence after the first shows that
    // the old transition is no longer observed.
    heard.clear();
    first->setTransitionName(KXNoTransitionName);
    EXPECT_TRUE(heard.empty());
    other->setTransitionName(KXNoTransitionName);
    EXPECT_EQ(heard.size(), 2u);
    action->setSlideTransition(nullptr);
    EXPECT_EQ(action->slideTransition(), other.get()) << "never without a transition";
    watch->invalidate();
}

TEST_F(ShowActions, TheDestinationCardFollowsTheSourceAndWrapsToTheFirst)
{
    // With one card the last is also the first, so the way onwards leads back to the same card.
    // With three, index 2 wraps to 0, while index 1 goes on to 2.
    for (size_t count : { size_t(1), size_t(3) }) {
        Player player(count);
        auto action = plat::make<KXSlideShowAction>();
        KXCard* last = player.card(count - 1);
        // Nothing sets the source card directly; it follows from the card whose actor holds the
        // action.
        last->actor()->addActionForEvent(action.get(), KXActionEvent::click());
        EXPECT_EQ(action->sourceCard(), last);
        EXPECT_EQ(action->destinationCard(), player.card(0)) << count << " cards";
        if (count > 1) {
            auto middle = plat::make<KXSlideShowAction>();
            player.card(1)->actor()->addActionForEvent(middle.get(), KXActionEvent::click());
            EXPECT_EQ(middle->destinationCard(), player.card(2));
        }
    }
    EXPECT_EQ(plat::make<KXSlideShowAction>()->destinationCard(), nullptr) << "no card, no destination";
}

TEST_F(ShowActions, SlideShowSettingsAreStoredReadBackAndUndoneAndBadStoredValuesLeftOut)
{
    auto action = plat::make<KXSlideShowAction>();
    auto transition = plat::make<KXTransition>("Dissolve");
    transition->setDuration(2);
    action->setSlideTransition(transition.get());
    action->setSlideDuration(4.25);
    action->setLoopSlideShow(true);
    // This flag and the next are set to the opposite of what a new action has. If loading passed
    // over them, the checks below would fail instead of passing by chance.
    action->setReturnsToOriginalCard(false);
    action->setUseClickOnExitCard(true);
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    auto loaded = objectWithExtraDictionary<KXSlideShowAction>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->slideTransition()->isEqual(transition.get()));
    EXPECT_EQ(loaded->slideTransition()->delegate(), static_cast<KXTransitionDelegate*>(loaded.get()));
    EXPECT_EQ(loaded->slideDuration(), 4.25);
    EXPECT_TRUE(loaded->loopSlideShow());
    EXPECT_FALSE(loaded->returnsToOriginalCard());
    EXPECT_TRUE(loaded->useClickOnExitCard());

    // Wrong kinds, durations that are no duration: the new action's values stay.
    plat::Dictionary bad = stored.asDictionary();
    bad.set("slideTransition", plat::Value("Dissolve"));
    bad.set("slideDuration", plat::Value(std::numeric_limits<double>::quiet_NaN()));
    bad.set("loopSlideShow", plat::Value("yes"));
    bad.set("returnsToOriginalCard", plat::Value(plat::Array {}));
    auto odd = objectWithExtraDictionary<KXSlideShowAction>(plat::Value(bad));
    ASSERT_TRUE(odd);
    // The duration and loop flag of a new action come from the user's settings, so they are
    // compared with a fresh action and not with fixed numbers.
    auto fresh = plat::make<KXSlideShowAction>();
    EXPECT_EQ(odd->slideDuration(), fresh->slideDuration());
    EXPECT_EQ(odd->loopSlideShow(), fresh->loopSlideShow());
    EXPECT_TRUE(odd->returnsToOriginalCard());
    EXPECT_EQ(odd->slideTransition()->name(), KXNoTransitionName);
    // Unlike the values above, this one is an ordinary number. It is turned down for its range
    // alone, and the fresh duration stays.
    bad.set("slideDuration", plat::Value(-1));
    EXPECT_EQ(objectWithExtraDictionary<KXSlideShowAction>(plat::Value(bad))->slideDuration(), fresh->slideDuration());
}

// MARK: The picture-show settings

TEST_F(ShowActions, PictureShowSettingsStepByClickAndKeyAndEndOnlyByEscape)
{
    auto settings = plat::make<KXPictureshowAttributes>();
    EXPECT_TRUE(settings->useClickOnNextSlide());
    EXPECT_TRUE(settings->useKeystrokeOnNextSlide());
    // The answer is yes only if the setting is on and the event is a key-down of Escape. With the
    // setting on, another key, a mouse press, a key-up and a missing event still give no; with it
    // off, even Escape does.
    struct Case {
        bool stored;
        plat::Ref<plat::Event> event;
        bool ends;
    };
    const Case cases[] = {
        { true, keyDown(53), true },
        { false, keyDown(53), false },
        { true, keyDown(36), false },
        { true, eventOfType(plat::EventType::LeftMouseDown), false },
        { true, eventOfType(plat::EventType::KeyUp), false },
        { true, nullptr, false },
    };
    for (const Case& c : cases) {
        settings->setUseKeystrokeOnExitCard(c.stored);
        EXPECT_EQ(settings->useKeystrokeOnExitCard(c.event.get()), c.ends)
            << "stored " << c.stored << ", event " << (c.event ? int(c.event->type()) : -1);
    }

    // The defaults come from their own entry, whatever class name the dictionary carries.
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        plat::Value(plat::Dictionary { { EXClassNameKey, plat::Value("KXSlideshowAttributes") },
            { "useKeystrokeOnExitCard", plat::Value(true) }, { "durationBetweenSlides", plat::Value(7) } }),
        KXPictureshowAttributesKeyString);
    plat::Ref<KXPictureshowAttributes> defaults = KXPictureshowAttributes::defaultPictureshowAttributes();
    EXPECT_EQ(defaults->durationBetweenSlides(), 7);
    EXPECT_TRUE(defaults->useKeystrokeOnExitCard(keyDown(53).get()));
    // The entry written above belongs to the picture show alone, so the slide show's defaults
    // still answer no.
    EXPECT_FALSE(KXSlideshowAttributes::defaultSlideshowAttributes()->useKeystrokeOnExitCard());
}

// MARK: The picture show

TEST_F(ShowActions, PicturesAreTheFoldersImagesByNameFollowingLinks)
{
    // "A.PNG" is expected in the list, so the case of the extension does not matter. "c.jpg.txt"
    // and "noext" contain valid pictures and are expected to be missing, so the extension decides
    // and not the content.
    const std::string pictures = picturesFolder(
        { { "b.png", Size(4, 4) }, { "A.PNG", Size(4, 4) }, { "c.jpg.txt", Size(4, 4) }, { "noext", Size(4, 4) } });
    // A directory is no picture even if its name ends like one.
    fs::create_directories(fs::path(pictures) / "sub.png");
    // The path leads out of the folder again, so this picture lies beside it and can be found only
    // through the link made below.
    const std::string elsewhere = picturesFolder({}) + "/../outside.png";
    {
        const plat::Data png = mediatest::pngBytes(3, 3);
        std::ofstream(elsewhere, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.size()));
    }
    // fs::canonical() needs an existing file, so the picture is written before this line. It also
    // removes the "/../" from the path that the link stores.
    fs::create_symlink(fs::canonical(elsewhere), fs::path(pictures) / "d-link.png");
    // These two links point at each other, so following them never arrives at a file. The search
    // has to give up on them, and on the link to a missing file, without losing the other
    // pictures.
    fs::create_symlink(fs::path(pictures) / "loop1.png", fs::path(pictures) / "loop2.png");
    fs::create_symlink(fs::path(pictures) / "loop2.png", fs::path(pictures) / "loop1.png");
    fs::create_symlink(fs::path(pictures) / "gone.png", fs::path(pictures) / "dangling.png");

    auto action = pictureShowOf(pictures);
    std::vector<std::string> names;
    for (const std::string& path : action->URLs()) names.push_back(fs::path(path).filename().string());
    // The link appears under the name of its target, "outside.png", and not as "d-link.png".
    EXPECT_EQ(names, (std::vector<std::string> { "A.PNG", "b.png", "outside.png" }));
    EXPECT_TRUE(action->isValid());

    // The list is kept until the folder changes or a run starts.
    fs::remove(fs::path(pictures) / "b.png");
    EXPECT_EQ(action->URLs().size(), 3u);
    action->invalidateURLs();
    EXPECT_EQ(action->URLs().size(), 2u);

    // No URL, a folder that does not exist and a web address all give an empty list, and an action
    // without pictures is not valid.
    for (plat::Ref<KXURL> none : { plat::Ref<KXURL>(), KXURL::fileURLWithPath(folder / "Nothing"),
             KXURL::URLWithString("http://example.com/pictures") }) {
        action->setURL(none.get());
        EXPECT_TRUE(action->URLs().empty());
        EXPECT_FALSE(action->isValid());
    }
}

TEST_F(ShowActions, APictureIsFittedAndCentredInTheFrameNeverEnlarged)
{
    const std::string pictures = picturesFolder({ { "1-wide.png", Size(2000, 1000) }, { "2-small.png", Size(100, 50) },
        { "3-tall.png", Size(100, 1000) }, { "4-broken.png", Size(1, 1) } });
    // Opening the file for writing empties it first, so nothing of the valid picture remains
    // except its name. It still counts as one of the four items.
    std::ofstream(fs::path(pictures) / "4-broken.png", std::ios::binary) << "no picture at all";
    auto action = plat::make<FramedPictureShow>();
    action->frame = Rect(0, 0, 500, 500);
    action->setURL(KXURL::fileURLWithPath(pictures).get());
    ASSERT_EQ(action->numberOfSlideshowItems(), 4u);

    // The scale is the smaller of 500 / width and 500 / height, but at most 1. The wide picture is
    // scaled by 0.25 to 500 × 250 and leaves (500 - 250) / 2 = 125 below it. The small one keeps
    // its 100 × 50 and starts at (200, 225). The tall one is scaled by 0.5 to 50 × 500 and starts
    // at x = 225.
    struct Case {
        size_t index;
        Rect drawn; // in the 500 × 500 slide, from the bottom left
    };
    const Case cases[] = {
        { 0, Rect(0, 125, 500, 250) },
        { 1, Rect(200, 225, 100, 50) },
        { 2, Rect(225, 0, 50, 500) },
    };
    for (const Case& c : cases) {
        const plat::Value item = action->slideshowItemAtIndex(c.index);
        auto* slide = item.asObject<plat::PlatformImage>();
        ASSERT_TRUE(slide);
        EXPECT_EQ(slide->size(), Size(500, 500));
        const auto x0 = int64_t(c.drawn.origin.x), y0 = int64_t(c.drawn.origin.y);
        // The last column and row that still belong to the picture: for the wide one 0 + 500 - 1 =
        // 499 and 125 + 250 - 1 = 374.
        const auto x1 = int64_t(c.drawn.origin.x + c.drawn.size.width) - 1;
        const auto y1 = int64_t(c.drawn.origin.y + c.drawn.size.height) - 1;
        // Two opposite corners and the middle have to be opaque red, which fixes both the place
        // and the size of the picture.
        for (auto [x, y] : { std::pair { x0, y0 }, std::pair { x1, y1 }, std::pair { (x0 + x1) / 2, (y0 + y1) / 2 } })
            EXPECT_EQ(pixelOf(slide, x, y), (std::array<int, 4> { 255, 255, 0, 0 }))
                << c.index << " at " << x << ", " << y;
        // One pixel further out the slide has to be clear. A side on which the picture reaches the
        // edge of the slide is skipped, as there is no pixel beyond it to read.
        if (y0 > 0) {
            EXPECT_EQ(pixelOf(slide, x0, y0 - 1)[0], 0) << c.index << ": clear below";
        }
        if (x0 > 0) {
            EXPECT_EQ(pixelOf(slide, x0 - 1, y0)[0], 0) << c.index << ": clear to the left";
        }
        if (y1 < 499) {
            EXPECT_EQ(pixelOf(slide, x1, y1 + 1)[0], 0) << c.index << ": clear above";
        }
    }
    // A file that is no picture gives an empty slide of the frame's size.
    const plat::Value brokenItem = action->slideshowItemAtIndex(3);
    auto* broken = brokenItem.asObject<plat::PlatformImage>();
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->size(), Size(500, 500));

    // The file name is written over the picture at the bottom left.
    action->setShowsFilenameOnPicture(true);
    const plat::Value namedItem = action->slideshowItemAtIndex(0);
    auto* named = namedItem.asObject<plat::PlatformImage>();
    ASSERT_TRUE(named);
    bool white = false;
    // Picture 0 begins at y = 125, so without the name this corner would be clear. One nearly
    // white, opaque pixel is enough, and the exact shape and shade of the letters do not matter.
    for (int64_t y = 0; y < 20 && !white; ++y)
        for (int64_t x = 0; x < 80 && !white; ++x) {
            const auto p = pixelOf(named, x, y);
            white = p[0] > 200 && p[1] > 200 && p[2] > 200 && p[3] > 200;
        }
    EXPECT_TRUE(white);
}

TEST_F(ShowActions, APictureShowRunsInThePlayerAndEndsOnceWhoeverStopsIt)
{
    Player player(2);
    const std::string pictures = picturesFolder({ { "a.png", Size(8, 8) }, { "b.png", Size(8, 8) } });
    // The card with index 1 is made active first. A show that took over the card's index would
    // then begin with the second picture and fail the check below.
    player.view->setActiveCard(player.card(1));

    // A single pass of two pictures: the show ends by itself after the last one.
    auto once = pictureShowOf(pictures);
    once->setTimeDelay(2);
    once->startInContext(player.context.get());
    ASSERT_TRUE(player.view->isSlideshow());
    EXPECT_TRUE(player.view->isPictureShow());
    EXPECT_EQ(player.view->slideshow()->indexOfCurrentSlideshowItem(), 0u) << "the first picture, not the card's index";
    // The slide show's run is over as soon as the show has started; this run stays open until the
    // show has ended.
    EXPECT_EQ(finishes[once.get()], 0);
    EXPECT_FALSE(once->canChangeSynchronousFlag());
    EXPECT_TRUE(once->isSynchronous());
    // The automatic advance runs on the shared timer thread in real time: its work is done here.
    KXSlideshow* slideshow = player.view->slideshow();
    ASSERT_TRUE(slideshow->autoPlayTimer());
    // With two pictures the first step goes from index 0 to 1. The second finds no further picture
    // and ends both the show and the run.
    slideshow->KXSlideshow_stepSlideshow(slideshow->autoPlayTimer());
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 1u);
    EXPECT_EQ(finishes[once.get()], 0);
    slideshow->KXSlideshow_stepSlideshow(slideshow->autoPlayTimer());
    EXPECT_FALSE(player.view->isSlideshow());
    EXPECT_EQ(finishes[once.get()], 1);

    // Looping: it runs until it is stopped; the stop ends the run exactly once.
    auto looping = pictureShowOf(pictures);
    looping->setLoopPictureShow(true);
    looping->startInContext(player.context.get());
    // Five steps over two pictures pass the end several times (1, 0, 1, 0, 1), and the show must
    // survive each of them.
    for (int step = 0; step < 5; ++step) slideshow->KXSlideshow_stepSlideshow(slideshow->autoPlayTimer());
    EXPECT_TRUE(player.view->isSlideshow());
    EXPECT_EQ(finishes[looping.get()], 0);
    ASSERT_TRUE(looping->canBeStopped());
    looping->stop(nullptr);
    EXPECT_FALSE(player.view->isSlideshow());
    // Lets any remaining work run before counting, so that a second finish arriving late would be
    // noticed.
    runUntil([] { return false; });
    EXPECT_EQ(finishes[looping.get()], 1);

    // During a card transition nothing is shown and the run ends at once.
    player.context->setTransitionPlaying(true);
    auto during = pictureShowOf(pictures);
    during->startInContext(player.context.get());
    EXPECT_EQ(finishes[during.get()], 1);
    EXPECT_FALSE(player.view->isSlideshow());
    player.context->setTransitionPlaying(false);
}

TEST_F(ShowActions, OnlyEscapeEndsALoopingPictureShowByKeyOtherKeysAndClicksStep)
{
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        plat::Value(plat::Dictionary { { "useKeystrokeOnExitCard", plat::Value(true) } }),
        KXPictureshowAttributesKeyString);
    Player player(1);
    auto action = pictureShowOf(picturesFolder({ { "a.png", Size(8, 8) }, { "b.png", Size(8, 8) } }));
    action->setLoopPictureShow(true);
    // The delay is so long that the show does not advance by itself here; the steps seen below
    // come from the key and the click.
    action->setTimeDelay(1000);
    action->startInContext(player.context.get());
    KXSlideshow* slideshow = player.view->slideshow();
    ASSERT_TRUE(slideshow->isRunning());
    slideshow->transitionView()->keyDown(keyDown(36).get());
    // The step may follow the key only at a later turn of the loop, so the loop runs until the
    // index changes. If it never did, runUntil() would give up once no timer is left, and the next
    // check would fail.
    runUntil([&] { return slideshow->indexOfCurrentSlideshowItem() == 1; });
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 1u);
    slideshow->transitionView()->mouseUp(eventOfType(plat::EventType::LeftMouseUp).get());
    runUntil([&] { return slideshow->indexOfCurrentSlideshowItem() == 0; });
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 0u) << "wraps to the first";
    EXPECT_TRUE(slideshow->isRunning());
    EXPECT_EQ(finishes[action.get()], 0);
    slideshow->transitionView()->keyDown(keyDown(53).get());
    // Escape takes effect within the call itself: the show has stopped and the run has finished
    // without the loop being run in between.
    EXPECT_FALSE(slideshow->isRunning());
    EXPECT_EQ(finishes[action.get()], 1);
}

TEST_F(ShowActions, AMissingFolderAsksForAnotherAndCancelEndsTheRun)
{
    Player player(1);
    auto action = pictureShowOf(folder / "Gone");
    action->startInContext(player.context.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Cannot perform PictureShow NBA");
    EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string> { "Choose Folder...", "Cancel" }));
    EXPECT_TRUE(action->isMissingFolder());
    EXPECT_FALSE(action->canBeStopped()) << "not while the sheet is up";
    EXPECT_EQ(finishes[action.get()], 0);
    // The buttons are counted from 0 in the order listed above, so 1 is "Cancel".
    ASSERT_TRUE(alerts.pressSheetButton(1));
    EXPECT_EQ(finishes[action.get()], 1);
    EXPECT_FALSE(action->isMissingFolder());

    // A folder chosen in the panel becomes the action's (undoable) and the next panel's, and
    // the show starts on it at the next turn.
    const std::string chosen = picturesFolder({ { "a.png", Size(8, 8) } });
    action->startInContext(player.context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    // The panel's answer is handed to the action directly, while the sheet of the second start is
    // still open.
    action->openPanelDidEnd(1, { chosen });
    EXPECT_EQ(action->URL()->path(), chosen);
    EXPECT_EQ(KXPathsProvider::sharedPathsProvider()->picturesFolder(), std::optional<std::string>(chosen));
    EXPECT_FALSE(player.view->isSlideshow());
    // The show does not start inside the call above but at a later turn of the loop, so the loop
    // has to run before the view can show it.
    runUntil([&] { return player.view->isSlideshow(); });
    EXPECT_TRUE(player.view->isSlideshow());
    EXPECT_FALSE(action->isMissingFolder());
    action->stop(nullptr);
    // One finish belongs to the cancelled first run and one to the run stopped here.
    EXPECT_EQ(finishes[action.get()], 2);
    // The paths provider is shared, so the chosen folder is taken out of it again and does not
    // carry over into other tests.
    KXPathsProvider::sharedPathsProvider()->setPicturesFolder(std::nullopt);
}

TEST_F(ShowActions, PictureShowStoredAndExchangedFormsReadBack)
{
    const std::string pictures = picturesFolder({ { "a.png", Size(6, 4) }, { "b.png", Size(6, 4) } });
    auto action = pictureShowOf(pictures);
    action->setLoopPictureShow(true);
    action->setShowsFilenameOnPicture(true);
    action->setTimeDelay(1.5);
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    EXPECT_TRUE(stored.asDictionary().find("URL-EXMultiRepresentations"));
    auto loaded = objectWithExtraDictionary<KXPictureShowAction>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->loopPictureShow());
    EXPECT_FALSE(loaded->leavesLastPictureOnExit());
    EXPECT_TRUE(loaded->showsFilenameOnPicture());
    EXPECT_EQ(loaded->timeDelay(), 1.5);
    ASSERT_TRUE(loaded->URL());
    EXPECT_TRUE(loaded->URL()->isEqual(action->URL()));

    plat::Dictionary bad = stored.asDictionary();
    // A negative delay and a string in place of a flag are both left out: the delay falls back to
    // 2.0, and the show does not loop even though the text is "1".
    bad.set("timeDelay", plat::Value(-3));
    bad.set("loopPictureShow", plat::Value("1"));
    // The folder is stored under this longer key. With that removed and a number under the plain
    // one, neither form yields a folder and the URL stays null.
    bad.remove("URL-EXMultiRepresentations");
    bad.set("URL", plat::Value(12));
    auto odd = objectWithExtraDictionary<KXPictureShowAction>(plat::Value(bad));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->timeDelay(), 2.0);
    EXPECT_FALSE(odd->loopPictureShow());
    EXPECT_EQ(odd->URL(), nullptr);

    // The exchange element: behaviour, the folder, one media item per picture content and name.
    auto exporting = plat::make<RecordingExportContext>();
    const KXXMLElement element = action->XMLElementRepresentationInContext(exporting.get());
    EXPECT_EQ(element.name, "actPictureShow");
    const KXXMLElement* behavior = element.firstChild("behavior");
    ASSERT_TRUE(behavior);
    EXPECT_EQ(*behavior->attribute("loopPictureShow"), "1");
    EXPECT_EQ(*behavior->attribute("timeDelay"), "1.500000");
    const KXXMLElement* media = element.firstChild("pictureShowFolderMedia");
    ASSERT_TRUE(media);
    EXPECT_EQ(*media->attribute("url"), action->URL()->absoluteString());
    ASSERT_EQ(media->children.size(), 2u);
    EXPECT_EQ(exporting->converted.size(), 2u) << "same content, different names";
    // The second export into the same context has to find the media kept under their keys by the
    // first, and so refer to them by the same identifier.
    const KXXMLElement again = action->XMLElementRepresentationInContext(exporting.get());
    EXPECT_EQ(*again.firstChild("pictureShowFolderMedia")->children[0].attribute("refId"),
        *media->children[0].attribute("refId"))
        << "one item per content and name for the whole export";

    auto imported = plat::make<KXPictureShowAction>();
    // The import gets by without a context: the folder comes back from the address written in the
    // element and not from the exported media.
    imported->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_TRUE(imported->loopPictureShow());
    EXPECT_EQ(imported->timeDelay(), 1.5);
    ASSERT_TRUE(imported->URL());
    EXPECT_EQ(imported->URL()->absoluteString(), action->URL()->absoluteString());
    KXXMLElement withoutBehavior = element;
    // Only the "behavior" child is removed from the copy. The folder's element is still there, yet
    // the import does not take the folder from it.
    std::erase_if(withoutBehavior.children, [](const KXXMLElement& c) { return c.name == "behavior"; });
    auto unset = plat::make<KXPictureShowAction>();
    unset->importFromXMLElementRepresentationInContext(withoutBehavior, nullptr);
    EXPECT_EQ(unset->URL(), nullptr);
}
