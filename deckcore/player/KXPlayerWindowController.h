// The window controller of a stack opened in the player. Its window (built in code) holds the
// player view, which holds the player card view. The controller fits the window to the card,
// switches between the titled window, a borderless window and a full-screen window as the stack's
// presentation settings ask, sets the system UI mode, starts and stops slideshows, keeps the
// title in step with the card shown, routes keys and the cancel command to the player view, and
// lets location events that land on an opaque pixel of a window layer over the card reach the
// card view.
//
// Headless (the toolkit not running), loadWindow builds the player view and its card view and no
// window: the document's navigation and actions then run over the card view alone.
//
//   auto controller = plat::make<KXPlayerWindowController>();
//   document->addWindowController(controller.get());   // binds to the document's stack
//   controller->window();                               // builds the player view (and the window)
//
// Main thread only.
#pragma once

#include "deckcore/player/KXBorderlessWindow.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXPlayerView.h"

#include <unordered_map>

class KXBorderlessAttributes;
class KXSlideshowAttributes;
class KXPresentationSync;

// Posted with the controller as object whenever it changes windows.
inline constexpr const char* KXPlayerDidChangeWindowNotification = "KXPlayerDidChangeWindowNotification";

class KXPlayerWindowController : public KXMainWindowController,
                                 public KXPlayerViewDelegate,
                                 public KXWindowDelegate,
                                 public KXCancellable {
    QUOR_OBJECT(KXPlayerWindowController, KXMainWindowController)
public:
    KXPlayerWindowController();

    // MARK: Views
    // The player view; asking builds the window (and the view) when not built yet.
    KXPlayerView* playerView();
    KXCardView* cardView() const override;
    plat::View* cardViewContainer() const override;
    plat::Ref<plat::Screen> windowScreen();
    KXPresentationSync* presentationSync() const;

    // MARK: Stack presentation settings (read from the document's stack on every call)
    bool isFullScreen() const;
    bool isTitlebarDisabled() const;
    bool isMenuShown() const;
    bool isBackgroundGraphics() const;
    // The card size in view space (zoom included); zero without a stack.
    plat::Size adjustedCardSize() const;

    // MARK: Modes
    bool isFullScreenMode() const { return fullScreenMode_; }
    bool isBorderlessWindowMode() const { return borderlessMode_; }
    // The titled window while the borderless or full-screen window is in use.
    plat::Window* oldWindow() const { return oldWindow_.get(); }
    // The windows of the two modes, made on first use and kept.
    plat::Window* borderlessWindow() const { return borderlessWindow_.get(); }
    plat::Window* fullScreenWindow() const { return fullScreenWindow_.get(); }
    KXBorderlessAttributes* borderlessAttributes() const { return borderlessAttributes_.get(); }
    void makeWindowBorderlessWithFullScreen(bool fullScreen);
    void exitBorderlessModeIfNeeded();
    // Menu action: borderless on and off.
    void borderlessWindowMode(plat::Object* sender);
    // Takes the window (the controller's window changes with the mode).
    void setWindow(plat::Window* window) override;

    // MARK: Fitting the window
    void adjustWindowFrame() override;
    plat::Rect bestWindowFrameForCurrentStack() override;
    void centerWindowFrame();
    void verifyCardViewZoomFactor();
    void verifyWindowMode();
    void setupRoundedCornersIfNeeded();
    void stackDidChangeAttributes(plat::Object* notification) override;
    void attachToStackAndUpdateView() override;

    // Unless the stack's presentation notices are held, the background window follows the
    // cover-desktop settings on this window's screen.
    void coverDesktopAttributesDidChange();

    // MARK: UI mode
    // Only for the document's current window controller: menu shown → normal mode (0, 0), else
    // everything hidden with the menu bar on demand (3, 1).
    void setupUIMode();
    void revertUIMode();
    // Whether this controller put a mode in force (closing its window reverts it).
    bool hasSetUIMode() const { return setUIMode_; }

    // MARK: Slideshows
    // Pauses a running picture show or stops any other slideshow; true when one ran.
    bool stopSlideShow();
    // True: a picture show resumes, any other slideshow starts again with the session's settings.
    void restoreSlideShow(bool restart);
    // Stops a running slideshow; else starts one with the user's default settings (the session's
    // settings dropped).
    void slideshow(plat::Object* sender);
    // Stops a running slideshow; else asks for the settings (the slideshow dialog) and starts a
    // live one with them, or nothing after Cancel.
    void liveSlideShow(plat::Object* sender);
    // Null does nothing. With the settings of a stopped live show kept, the show starts with
    // `attributes`; without, they become the session's settings and the show starts with those.
    void startSlideShowWithAttributes(KXSlideshowAttributes* attributes);
    // The two commands' work. Not live: stops a running show, else starts one with the defaults.
    // Live: a running show's settings are kept as the last live show's and it stops; else the
    // dialog's settings start one.
    void startSlideShowIsLive(bool live);
    // The settings of this session's slideshows, made from the user's defaults on first use.
    KXSlideshowAttributes* sessionSlideshowAttributes();
    // The settings of the last live slideshow stopped, or null.
    KXSlideshowAttributes* lastSlideShowOptions() const { return lastSlideShowOptions_.get(); }
    // The settings the dialog starts from: fresh defaults with the session's timing and end
    // settings; or the last live show's, which take again from the defaults every setting that
    // changed there since (and the transition).
    plat::Ref<KXSlideshowAttributes> slideshowAttributesForDialog();
    // Runs the slideshow dialog modally: the settings chosen after OK, null after Cancel.
    virtual plat::Ref<KXSlideshowAttributes> slideshowAttributesFromDialog();
    // The dialog, given the settings it starts from: the application's panels install it when
    // the library loads.
    using SlideshowDialog = plat::Ref<KXSlideshowAttributes> (*)(KXSlideshowAttributes* defaults);
    static void setSlideshowDialog(SlideshowDialog dialog);

    // MARK: Keys and commands
    void keyDown(plat::Event* event) override;
    void mouseMoved(plat::Event* event) override;
    void insertTab(plat::Object* sender);
    void insertBacktab(plat::Object* sender);
    void insertNewline(plat::Object* sender);
    // Escape (from the full-screen window): stops a slideshow, else a transition.
    void cancelOperation() override;
    void cancelOperationCommand(plat::Object* sender);
    // The font panel's bold (tag 2) or italic (tag 1) item: the trait goes from the active text
    // field's selection when the item is on, else it is given.
    void changeFontTrait(plat::Object* sender);
    bool validateItem(const plat::Sel& action, plat::MenuItem* menuItem, plat::ToolbarItem* toolbarItem) override;
    // The window's and the controller's validation are one.
    bool validateUserInterfaceItem(const plat::Sel& action) override
    {
        return KXMainWindowController::validateUserInterfaceItem(action);
    }
    bool quorWindowShouldSendLocationEvent(KXWindow* window, plat::Event* event) override
    {
        return shouldSendLocationEvent(window, event);
    }

    // MARK: Location events on the card view's window layers
    // True lets the window deliver the event; false: it went to the card view here (a press on
    // an opaque pixel of the first window layer, and that press's drags and release).
    bool shouldSendLocationEvent(plat::Window* window, plat::Event* event);

    // MARK: Start-up
    void runAutomaticTimersAndArrivingActions();

    // MARK: KXPlayerViewDelegate
    KXNavigationController* navigationControllerForPlayerView(KXPlayerView*) override;
    void navigationOperationDidFinishInPlayerView(KXPlayerView*) override;

    // MARK: Window delegate
    void windowWillClose(plat::Window* window) override;
    void windowDidMove(plat::Window* window) override;
    void windowWillMiniaturize(plat::Window* window) override;
    void windowDidDeminiaturize(plat::Window* window) override;
    void windowWillBeginSheet(plat::Window* window) override;
    void windowDidEndSheet(plat::Window* window) override;
    void willRunModalWindow(const plat::Notification* notification) override;
    void didEndModalWindow(const plat::Notification* notification) override;

    void saveEditingState() override;
    std::optional<std::string> activeTextFieldText() const override;

protected:
    ~KXPlayerWindowController() override;
    void loadWindow() override;
    // The content of the window (a subclass or a test may give another player view).
    virtual plat::Ref<KXPlayerView> makePlayerView(plat::Rect frame);
    void bindToModelOnLoad() override;
    // The player shows no bottom toolbar: the base's set-up does not run.
    void awakeFromNib() override { }
    void didBindToModelOnLoad() override;
    void handleWindowDidLoad();
    void windowDidLoad() override;

private:
    void applicationDidBecomeActive();
    void screenParametersDidChange();
    void defaultBorderlessAttributesDidChange();
    void activeCardDidChange();
    void defaultSlideshowAttributesDidChange(const plat::Notification& notification);
    void moveContentToWindow(plat::Window* from, plat::Window* to, plat::Size size);
    bool deliverToCardView(plat::Event* event);

    plat::Ref<KXPlayerView> playerView_;
    plat::Ref<plat::Window> oldWindow_;
    plat::Ref<KXBorderlessWindow> borderlessWindow_;
    plat::Ref<KXFullScreenBorderlessWindow> fullScreenWindow_;
    plat::Ref<KXBorderlessAttributes> borderlessAttributes_;
    int oldLevel_ = 0;
    // The event number of each button's last press taken through the first window layer.
    std::unordered_map<long, long> lastCardViewMouseDownEventNumbers_;
    bool fullScreenMode_ = false;
    bool borderlessMode_ = false;
    bool inResizeMainWindow_ = false;
    bool miniaturizeWhenSlideShow_ = false;
    bool beginSheetWhenSlideShow_ = false;
    bool setUIMode_ = false;
    bool observingCardView_ = false;
    bool observingSlideshowDefaults_ = false;
    plat::Ref<KXSlideshowAttributes> sessionSlideshowAttributes_;
    plat::Ref<KXSlideshowAttributes> lastSlideShowOptions_;
    // Settings changed in the defaults since the last live show stopped.
    std::vector<std::string> modifiedAttributesSet_;
};
