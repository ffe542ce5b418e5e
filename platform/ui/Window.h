// Windows: one toolkit window each, with a content view and a backing store that views draw into
// (the 2D layer's native pixel format, one pixel a point). The screen shows the backing store;
// views are never toolkit widgets. Frames are in the original's global coordinates (origin at
// the lower left of the first screen); a titled window's frame includes the decorations the
// window manager reports.
//
// Dirty rectangles are drawn by a main run-loop observer just before the loop waits: the views
// under each one, back to front, clipped to it, then the window is put on the screen unless
// screen updates wait for a flush. Main-thread only.
#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Button;
class Event;
class WindowController;
class Window;

// What a window tells its delegate (not retained; every operation has a default). The window also
// posts the matching "NSWindow…Notification" with itself as object.
class WindowDelegate {
public:
    virtual bool windowShouldClose(Window*) { return true; }
    virtual void windowWillClose(Window*) { }
    virtual void windowDidMove(Window*) { }
    virtual void windowDidResize(Window*) { }
    virtual void windowDidBecomeMain(Window*) { }
    virtual void windowWillBeginSheet(Window*) { }
    virtual void windowDidEndSheet(Window*) { }
    virtual void windowWillMiniaturize(Window*) { }
    virtual void windowDidDeminiaturize(Window*) { }
    // The frame a zoom gives (default: the proposal).
    virtual Rect windowWillUseStandardFrame(Window*, Rect proposed) { return proposed; }

protected:
    ~WindowDelegate() = default;
};

namespace WindowStyle {
inline constexpr uint64_t Borderless = 0;
inline constexpr uint64_t Titled = 1;
inline constexpr uint64_t Closable = 2;
inline constexpr uint64_t Miniaturizable = 4;
inline constexpr uint64_t Resizable = 8;
// With Borderless: a panel that never takes the keyboard focus or activates the application
// (undecorated, no focus on a click or when mapped, no taskbar or pager entry). It keeps the
// normal window type, so that it can be placed below the application's other windows.
inline constexpr uint64_t NonactivatingPanel = 128;
} // namespace WindowStyle

// How a window takes part in workspaces (setCollectionBehavior).
namespace WindowCollectionBehavior {
inline constexpr uint64_t Default = 0;
// On every workspace (the window manager's "sticky" state).
inline constexpr uint64_t CanJoinAllSpaces = 1;
} // namespace WindowCollectionBehavior

enum class WindowOrderingMode : int { Below = -1, Out = 0, Above = 1 };

inline constexpr const char* WindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* WindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* WindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* WindowDidChangeScreenNotification = "NSWindowDidChangeScreenNotification";
inline constexpr const char* WindowDidChangeScreenProfileNotification = "NSWindowDidChangeScreenProfileNotification";
inline constexpr const char* WindowWillStartLiveResizeNotification = "NSWindowWillStartLiveResizeNotification";
inline constexpr const char* WindowDidEndLiveResizeNotification = "NSWindowDidEndLiveResizeNotification";
inline constexpr const char* WindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* WindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline constexpr const char* WindowWillBeginSheetNotification = "NSWindowWillBeginSheetNotification";
inline constexpr const char* WindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";
inline constexpr const char* WindowWillMiniaturizeNotification = "NSWindowWillMiniaturizeNotification";
inline constexpr const char* WindowDidMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
inline constexpr const char* WindowDidDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";

// Window levels: above the normal level a window stays above normal windows (keep-above), below
// it under them (keep-below).
namespace WindowLevel {
inline constexpr int Normal = 0;
inline constexpr int Floating = 3;
inline constexpr int Status = 9;
} // namespace WindowLevel

class Window : public Responder {
    QUOR_OBJECT(Window, Responder)
public:
    // Sides of a window's decorations (the window manager's frame extents).
    struct FrameExtents {
        double left = 0, right = 0, top = 0, bottom = 0;
    };

    // A window ordered out, with a content view of `contentRect`'s size. Sizes are cut to
    // 0 ... MaxSide, non-finite values taken as 0. Null when the toolkit is not running.
    static Ref<Window> create(Rect contentRect, uint64_t styleMask, Screen* screen = nullptr);
    // The same for a window of a subclass, made with make<T>(): false when the toolkit is not
    // running or no window could be made (the object is then unusable and is dropped).
    [[nodiscard]] bool initWithContentRect(Rect contentRect, uint64_t styleMask);
    static constexpr double MaxSide = 10000;

    // The decorations a titled window gets (learnt from the window manager; none without one).
    static FrameExtents titledFrameExtents();
    static Rect frameRectForContentRect(Rect content, uint64_t styleMask);
    static Rect contentRectForFrameRect(Rect frame, uint64_t styleMask);

    // MARK: Frame and style
    Rect frame() const { return frame_; }
    // Moves and resizes (the frame is first passed through constrainFrameRectToScreen); `display`
    // redraws at once.
    virtual void setFrame(Rect frame, bool display);
    // The frame as given, without constrainFrameRectToScreen (as a program sets it); `display`
    // redraws at once. A frame with a NaN or infinite value is refused (logged); sizes below 1
    // become 1.
    void setFrameDisplay(Rect frame, bool display);
    // The seconds an animated change to `newFrame` takes: 0.2 for each 150 points of the larger
    // of the width and height changes, never below 0.
    double animationResizeTime(Rect newFrame) const;
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);
    Rect contentRectForFrame(Rect frame) const;
    Rect frameRectForContent(Rect content) const;
    // Answers the rectangle a frame change may take; the proposal unchanged by default.
    virtual Rect constrainFrameRectToScreen(Rect frame, Screen* screen);
    uint64_t styleMask() const { return styleMask_; }
    virtual void setStyleMask(uint64_t styleMask);
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }

    // MARK: Content
    View* contentView() const { return contentView_.get(); }
    void setContentView(View* view);
    Responder* firstResponder() const { return firstResponder_; }
    bool makeFirstResponder(Responder* responder);

    // MARK: Ordering and key state
    // A number for the window while it lives (from 1), for ordering relative to it.
    long windowNumber() const { return number_; }
    static Window* windowWithNumber(long number);
    // In front of or behind `otherNumber` (0: all windows), or out.
    virtual void orderWindow(WindowOrderingMode place, long otherNumber);
    void orderFront() { orderWindow(WindowOrderingMode::Above, 0); }
    void orderBack() { orderWindow(WindowOrderingMode::Below, 0); }
    void orderOut() { orderWindow(WindowOrderingMode::Out, 0); }
    virtual void orderFrontRegardless();
    void makeKeyWindow();
    void makeKeyAndOrderFront();
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const;
    static Window* keyWindow();
    virtual bool canBecomeKeyWindow() const;
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    // Windows that move with this one and stay right above or below it.
    void addChildWindow(Window* child, WindowOrderingMode place);
    void removeChildWindow(Window* child);
    std::vector<Window*> childWindows() const;
    Window* parentWindow() const { return parent_; }
    virtual void setParentWindow(Window* parent);
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool flag);
    // A window that is not opaque clears what it redraws to its background colour, so that what
    // lies behind shows through its transparent parts. Opaque by default.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool flag);
    // An overlay: a borderless child window that is not opaque and ignores the mouse. X without
    // a compositing manager cannot show a toplevel's transparent pixels, so an overlay is never
    // put on the screen itself: its parent's window draws it over its own content (views and
    // OpenGL surfaces), where the overlay's frame lies, in the order of the child windows.
    bool isOverlay() const;
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool flag) { releasedWhenClosed_ = flag; }
    // Tells the delegate and the centre that the window will close, orders it out and takes it
    // off the Windows menu's list (the caller keeps its reference).
    void close();
    // Every window made and not yet freed, front to back as far as this process knows.
    static std::vector<Window*> windows();
    // Our windows on the screen, front to back as the display server stacks them (the window
    // manager's stacking list where one runs, else the root's children): window numbers, each
    // once; windows of other clients and windows not on the screen are left out.
    static std::vector<long> windowNumbers();
    // WindowCollectionBehavior: CanJoinAllSpaces puts the window on every workspace.
    void setCollectionBehavior(uint64_t behavior);
    uint64_t collectionBehavior() const { return collectionBehavior_; }
    // The display server's id of the window (an X window), 0 where the display is not X11.
    unsigned long windowSystemID() const;

    // MARK: Screens
    // The screen with the largest part of the frame, or null.
    Ref<Screen> screen() const;
    Ref<ColorSpace> colorSpace() const;
    Rect convertRectToScreen(Rect r) const;
    Rect convertRectFromScreen(Rect r) const;
    Point convertBaseToScreen(Point p) const;
    Point convertScreenToBase(Point p) const;
    Rect convertRectToBacking(Rect r) const { return r; }
    Rect convertRectFromBacking(Rect r) const { return r; }
    double backingScaleFactor() const { return 1; }
    // Called by the screen list when monitors or their profiles (by screen number) changed:
    // posts WindowDidChangeScreenNotification and, when the window's screen has another profile
    // now, WindowDidChangeScreenProfileNotification.
    void screensChanged(const std::vector<uint32_t>& changedProfiles);

    // MARK: Display
    // Draws the dirty rectangles now (the display pass does this before the loop waits).
    void displayIfNeeded();
    // Redraws everything.
    void display();
    bool viewsNeedDisplay() const;
    // Puts the backing store on the screen (what was drawn since the last flush).
    void flushWindow();
    // Holds screen updates of this window until its next flushWindow.
    void disableScreenUpdatesUntilFlush();
    bool areScreenUpdatesHeld() const { return holdUpdates_; }
    // The backing store (null while the content area is empty).
    BitmapContext* backingStore() const { return backing_.get(); }
    // A copy of part of the backing store (base coordinates, cut to the content area); null for
    // an empty or non-finite rectangle or one outside the content.
    Ref<Image> copyImageFromRect(Rect rect) const;
    // How often the toolkit has shown the backing store (tests wait for it).
    uint64_t screenUpdateCount() const { return screenUpdates_; }
    void setBackgroundColor(Ref<Color> color);

    // MARK: Events
    // Mouse events go to the view under the mouse (drags and the release to the view that took
    // the press), keys to the first responder; each passes up the responder chain unhandled.
    virtual void sendEvent(Event* event);
    bool inLiveResize() const { return liveResize_; }
    // The queue's current event (EventQueue.h).
    Event* currentEvent() const;
    // The next queued event of the types in `mask` (EventQueue::nextEventMatchingMask).
    Ref<Event> nextEventMatchingMask(uint64_t mask, Date limit, const std::string& mode, bool dequeue);
    void postEvent(Event* event, bool atStart);
    // Where the pointer is now, in base coordinates, whatever the queue holds.
    Point mouseLocationOutsideOfEventStream() const;
    // Tracking rectangles in base coordinates (View::addTrackingRect): the owner hears entered and
    // exited events as mouse events of this window cross them.
    int64_t addTrackingRect(Rect baseRect, Responder* owner, const Value& userData, bool assumeInside);
    void removeTrackingRect(int64_t tag);
    // Runs after each change of the window's place on the screen (moves and resizes, asked for
    // or not), after the notifications. Answers a token for removeMoveHook.
    size_t addMoveHook(std::function<void(Window*)> hook);
    void removeMoveHook(size_t token);

    // MARK: Controller, delegate and services (WindowServices.cpp)
    // The controller (not retained; it owns the window) is the window's next responder.
    WindowController* windowController() const { return controller_; }
    void setWindowController(WindowController* controller);
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    // The close button: asks the delegate (windowShouldClose), then closes. Also the command
    // "performClose:" (File > Close), which is enabled when the window has a close button.
    virtual void performClose(Object* sender);
    // The minimize button: the command "performMiniaturize:" (Window > Minimize), enabled when
    // the window has a minimize button.
    void performMiniaturize(Object* sender);
    // The window's own commands ("performClose:", "performMiniaturize:") follow its buttons;
    // every other command is enabled.
    bool validateUserInterfaceItem(const Sel& action) override;
    virtual bool canBecomeMainWindow() const;
    // The main window is the one whose document the user works on: a window that becomes key
    // becomes main too when it can; a panel that becomes key leaves the main window as it is.
    void makeMainWindow();
    bool isMainWindow() const;
    static Window* mainWindow();
    // Level (WindowLevel): above 0 keep-above, below 0 keep-below.
    void setLevel(int level);
    int level() const { return level_; }
    // Iconifies (deiconifies) through the window manager; isMiniaturized follows the window
    // manager's report, so it stays false where no window manager runs.
    void miniaturize(Object* sender);
    void deminiaturize(Object* sender);
    bool isMiniaturized() const { return miniaturized_; }
    // The window iconifies while the application is inactive and comes back when it is active.
    void setHidesOnDeactivate(bool flag) { hidesOnDeactivate_ = flag; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    // Full screen on the screen's monitor (null, or a screen whose monitor has gone: the window's
    // own screen, else the main one); the frame the window manager reports counts as asked.
    void enterFullScreenOnScreen(Screen* screen);
    void exitFullScreen();
    bool isFullScreen() const { return fullScreen_; }
    // Counted: flushWindow does nothing while disabled; enabling does not flush.
    void disableFlushWindow() { ++flushDisabled_; }
    void enableFlushWindow()
    {
        if (flushDisabled_ > 0) --flushDisabled_;
    }
    bool isFlushWindowDisabled() const { return flushDisabled_ > 0; }
    // Sheets: a transient modal dialog over this window, centred below its top edge. The
    // completion hears the code given to endSheet. The delegate and the centre hear will-begin
    // and did-end. One sheet at a time: a second one while one is attached is not shown and its
    // completion never runs.
    void beginSheet(Window* sheet, std::function<void(long)> completion);
    void endSheet(Window* sheet, long returnCode);
    Window* attachedSheet() const { return sheet_.get(); }
    // The window a sheet is attached to (null for other windows).
    Window* sheetParent() const { return sheetParent_; }
    // Saved frames: "x y w h sx sy sw sh" (the frame, then its screen's visible frame).
    std::string stringWithSavedFrame() const;
    // Four or eight numbers; otherwise false and the window does not move.
    virtual bool setFrameFromString(const std::string& string);
    // Under the defaults key "NSWindow Frame <name>".
    virtual bool setFrameUsingName(const std::string& name);
    void saveFrameUsingName(const std::string& name) const;
    void setRepresentedFilename(const std::string& path) { representedFilename_ = path; }
    const std::string& representedFilename() const { return representedFilename_; }
    void setHasShadow(bool flag) { hasShadow_ = flag; }
    bool hasShadow() const { return hasShadow_; }
    void invalidateShadow() { }
    // 0 ... 1 (non-finite values count as 1); shown where a compositing manager runs.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }
    // A left press that no view takes moves the window.
    void setMovableByWindowBackground(bool flag) { movableByBackground_ = flag; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovable(bool flag) { movable_ = flag; }
    bool isMovable() const { return movable_; }
    // Frame sizes the user can resize the window to (the toolkit's geometry hints; the program's
    // own setFrame is not held to them).
    Size minSize() const { return minSize_; }
    Size maxSize() const { return maxSize_; }
    void setMinSize(Size size);
    void setMaxSize(Size size);
    void setContentMinSize(Size size);
    // Whether the Windows menu lists the window (titled windows are listed by default).
    virtual bool isExcludedFromWindowsMenu() const;
    void setExcludedFromWindowsMenu(bool flag) { excludedFromWindowsMenu_ = flag; }

    // A left press that no view takes moves the window when it is movable by its background.
    void mouseDown(Event* event) override;

    // MARK: Default button and menu bar (Button.cpp, MenuBar.cpp)
    // The button that takes Return and Enter that no view took (not retained; null for none).
    void setDefaultButton(Button* button);
    Button* defaultButton() const;
    // Return and Enter without Command, Control or Option press the default button; other keys
    // go on up the chain.
    void keyDown(Event* event) override;
    // The height of the application's menu bar shown above the content (0 without one). The bar
    // counts as decoration: the frame includes it, the content's size and place do not change.
    double menuBarHeight() const;

    Window() = default;

protected:
    ~Window() override;

private:
    friend struct WindowToolkit;
    friend struct WindowServicesToolkit;
    friend class View;
    bool setUp(Rect contentRect, uint64_t styleMask);
    void applyGeometry();
    void toolkitConfigured(Rect content);
    void toolkitFocus(bool in);
    void restackChildren();
    void drawDirty();
    void ensureBackingStore();
    void showOnScreen(Rect baseRect);
    // Adds `baseRect` to what the next flush shows.
    void addUnflushed(Rect baseRect);
    // A view's OpenGL surface shows other pixels in `baseRect` (or none).
    void openGLSurfaceChanged(Rect baseRect);
    void frameMovedOrResized(bool moved, bool resized);
    void noteLiveResize();
    void endLiveResize();
    void learnFrameExtents();
    void checkScreenChange();
    void dispatch(Event* event, Responder* to);
    void collectPendingRects(View* view);
    Point lastClickPoint_;
    double lastClickTime_ = -1;
    long lastClickButton_ = -1;
    long clickCount_ = 0;
    void addDirtyRect(Rect baseRect);
    // Maps or unmaps the toolkit window as the window is visible and not an overlay.
    void updateToolkitMapping();
    // Has the parent put part of this overlay (base coordinates of the overlay) on the screen.
    void showOverlayArea(Rect baseRect);

    long number_ = 0;
    void* toolkit_ = nullptr; // GtkWidget*
    Rect frame_;
    struct AskedGeometry {
        Rect content;
        double when;
    };
    std::vector<AskedGeometry> asked_; // asked of the toolkit and not yet confirmed
    FrameExtents extents_;
    uint64_t styleMask_ = 0;
    std::string title_;
    Ref<View> contentView_;
    Responder* firstResponder_ = nullptr;
    Ref<BitmapContext> backing_;
    Ref<Color> background_;
    std::vector<Rect> dirty_; // base coordinates
    Rect unflushed_; // drawn and not yet on the screen (base coordinates)
    bool holdUpdates_ = false;
    bool visible_ = false;
    bool ignoresMouseEvents_ = false;
    bool opaque_ = true;
    bool mapped_ = false; // the toolkit window is shown
    bool releasedWhenClosed_ = false;
    bool liveResize_ = false;
    Ref<Object> liveResizeTimer_;
    Window* parent_ = nullptr;
    std::vector<std::pair<Ref<Window>, WindowOrderingMode>> children_;
    WeakRef<View> mouseTarget_;
    // Touches and trackpad gestures in progress: the fingers on a touch screen (the toolkit's
    // sequence, position in base coordinates), the view that took the first of them, the scale
    // a pinch had at its last event, and how far a swipe has gone (toolkit pixels, y down).
    struct ActiveTouch {
        uint64_t identity;
        Point location;
    };
    std::vector<ActiveTouch> touches_;
    WeakRef<View> touchTarget_;
    double pinchScale_ = 1;
    double swipeX_ = 0, swipeY_ = 0;
    std::vector<std::pair<size_t, std::function<void(Window*)>>> moveHooks_;
    size_t nextHook_ = 1;
    struct TrackingRect {
        int64_t tag;
        Rect rect; // base coordinates
        WeakRef<Responder> owner;
        Value userData;
        bool inside;
    };
    std::vector<TrackingRect> trackingRects_;
    void updateTrackingRects(Event* event);
    uint64_t screenUpdates_ = 0;
    uint32_t screenNumber_ = 0;
    bool inDisplay_ = false;

    // Services (WindowServices.cpp).
    WindowController* controller_ = nullptr;
    WindowDelegate* delegate_ = nullptr;
    int level_ = 0;
    int flushDisabled_ = 0;
    bool miniaturized_ = false;
    bool hidesOnDeactivate_ = false;
    bool fullScreen_ = false;
    bool hasShadow_ = true;
    bool movableByBackground_ = false;
    bool movable_ = true;
    std::optional<bool> excludedFromWindowsMenu_;
    double alpha_ = 1;
    Size minSize_, maxSize_ { MaxSide, MaxSide };
    Ref<Window> sheet_;
    Window* sheetParent_ = nullptr;
    std::function<void(long)> sheetCompletion_;
    Rect frameBeforeFullScreen_;
    bool iconifiedOnDeactivation_ = false;
    std::string representedFilename_;
    uint64_t collectionBehavior_ = 0;
    // Moves and resizes to a frame already constrained (setFrame, setFrameDisplay).
    void applyFrame(Rect frame, bool display);

    // Default button and menu bar (Button.cpp, MenuBar.cpp).
    friend struct WindowMenuBar;
    WeakRef<View> defaultButton_;
    void* menuBar_ = nullptr; // the bar's toolkit state (MenuBar.cpp), null without a bar
};

} // namespace plat
