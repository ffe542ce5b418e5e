// The base window controller of every window that shows a stack: the player's window controller
// derives from it, and an editing application may derive its own. It owns nothing of the card
// display: it binds the window to the document's current stack, keeps the window title in step
// with the card shown, remembers the window frame per document file, answers the window's
// delegate calls (zoom, resize, sheets, closing), validates a handful of menu actions, and offers
// the hooks a subclass fills in (the card view, its container, fitting the window to the card).
//
// Windows are built in code (a subclass's loadWindow); headless, the controller has none and the
// document's commands, alerts and action runs go on without a window (sheets then run modally).
// Main thread only.
#pragma once

#include "deckcore/player/KXModalRunNotifications.h"
#include "deckcore/text/KXTextViewSpellChecking.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <optional>
#include <string>

class EXToolbarController;
class KXAttributeCallbackObserver;
class KXCard;
class KXCardView;
class KXDocument;
class KXMinimalWindowApplier;
class KXModeSwitcher;
class KXNavigationController;
class KXStack;
namespace plat {
class Notification;
class Screen;
class UndoManager;
class View;
} // namespace plat

// Posted with the window as object once the window is built.
inline constexpr const char* KXDocumentWindowDidLoadNotification = "KXDocumentWindowDidLoadNotification";
// Posted with the window as object when the window became main.
inline constexpr const char* KXDocumentWindowDidBecomeMainNotification = "KXDocumentWindowDidBecomeMainNotification";
// Posted with the closing window as object when it is the last document window.
inline constexpr const char* KXLastDocumentWindowWillCloseNotification = "KXLastDocumentWindowWillCloseNotification";
// Posted with the document's stack as object after the window title changed.
inline constexpr const char* KXDocumentTitleHasChangedNotification = "KXDocumentTitleHasChangedNotification";
// A change of the "stackTitle" preference; posted by the application's preferences.
inline constexpr const char* KXStackTitleDidChangeNotification = "KXStackTitleDidChangeNotification";

// User defaults.
inline constexpr const char* KXDocumentWindowStatesKey = "KXDocumentWindowStates";
inline constexpr const char* KXMainWindowFrameAsStringKey = "KXMainWindowFrameAsStringKey";
inline constexpr const char* KXStackTitleKey = "stackTitle";
inline constexpr const char* KXTextViewContinuousSpellCheckingKey = "KXTextViewContinuousSpellCheckingKeyString";

// The main menu's go-home item: the item of this tag in the submenu of the item of this tag.
inline constexpr int KXGoMenuItemTag = 4;
inline constexpr int KXGoToHomeMenuItemTag = 4;

// Every window: fully transparent (alpha 0) and back (alpha 1), e.g. while a mode switch moves it.
void quorMakeTransparent(plat::Window* window);
void quorMakeNonTransparent(plat::Window* window);

class KXMainWindowController : public plat::WindowController,
                               public plat::WindowDelegate,
                               public plat::MenuItemValidation,
                               public plat::ToolbarItemValidation {
    QUOR_OBJECT(KXMainWindowController, plat::WindowController)
public:
    KXMainWindowController();

    // MARK: Toolbars
    // The window's toolbar controller (not retained): a subclass or its window's builder sets it.
    EXToolbarController* toolbarController() const { return toolbarController_; }
    void setToolbarController(EXToolbarController* controller) { toolbarController_ = controller; }
    // The bottom toolbar's flag from the UI modes' "isBottomToolbarShown" (stored as yes when
    // absent). The base runs it once the window is built; the player's controller does not.
    void setupBottomToolbar();

    // MARK: Document and stack
    KXDocument* quorDocument() const;
    // Rebinds to the new document's stack and follows its stack changes.
    void setDocument(plat::Document* document) override;
    KXStack* currentActiveStack() const;
    // The card of the card view.
    KXCard* activeCard() const;
    void setActiveCard(KXCard* card);
    KXNavigationController* navigationController() const;
    // Whether the object is a drop-off target (an editing application shows it a coaching hint).
    static bool needsHelpCoachingHintForObject(plat::Object* object);

    // MARK: Hooks (subclasses fill them in)
    virtual KXCardView* cardView() const { return nullptr; }
    // The player settings an editing application's window presents with; none here.
    virtual plat::Object* playerSettingsDataSource() const { return nullptr; }
    virtual plat::View* cardViewContainer() const { return nullptr; }
    // The frame the window takes for the current stack (none here).
    virtual plat::Rect bestWindowFrameForCurrentStack() { return {}; }
    virtual void adjustWindowFrame() { }
    // Ends the editing of a text field so that a save or a print takes what was typed.
    virtual void saveEditingState() { }
    virtual void bindToModelOnLoad() { }
    // Once the window is built, before binding: the bottom toolbar's flag.
    virtual void awakeFromNib() { setupBottomToolbar(); }
    virtual void attachToStackAndUpdateView() { attachToStack(); }
    // After a change of the stack's attributes (null: set-up): sizes the card container.
    virtual void stackDidChangeAttributes(plat::Object* notification);

    // MARK: Sheets (a sheet on the window)
    virtual bool isSheetRunning() const;
    plat::Window* sheetWindow() const;

    // MARK: What Print Text prints and validation asks: an editing application's controller
    // offers a selection; the player's the card view's active text field.
    virtual bool isSelectionAccessor() const { return false; }
    virtual size_t countOfSelectedObjects() const { return 0; }
    virtual std::optional<std::string> selectedObjectText() const { return std::nullopt; }
    virtual std::optional<std::string> activeTextFieldText() const { return std::nullopt; }

    // MARK: Undo
    plat::UndoManager* preferedUndoManager() const;
    void setPreferedUndoManager(plat::UndoManager* manager);

    // MARK: Window title
    // "stackTitle": 0 the name; bit 0 the card number, bit 1 the card title (both: "%@ - %@ (%u of %u)").
    std::string windowTitleForDocumentDisplayName(const std::string& displayName) const;
    // Nothing without an active card; else the window's title follows and the title notice goes.
    void synchronizeWindowTitleWithDocumentName();

    // MARK: Window frames
    bool isBottomToolbarVisible() const { return bottomToolbarVisible_; }
    void setBottomToolbarVisible(bool flag) { bottomToolbarVisible_ = flag; }
    // 640 × 100 with the bottom toolbar, 150 × 100 otherwise.
    plat::Size mainWindowMinCardAreaSize() const;
    // The frame cut to the screen's visible frame and the window's size limits, moved inside it
    // when it does not fit (a null screen: the main screen; none: unchanged).
    plat::Rect constrainSizeOfWindowFrameForScreen(plat::Rect frame, const plat::Screen* screen) const;
    // The content size that shows the current card (at least the minimum card area) as a frame.
    plat::Size windowFrameSizeAdjustedToCurrentContent() const;
    void updateContentMinSizeForWindow(plat::Size size, plat::Window* window, bool animated);
    void setCardViewFrame(plat::Rect frame);

    // MARK: Mode switching (an editing application's mode switcher calls these; the player never)
    virtual bool supportsMinimalWindowMode() const { return false; }
    // The card view a switcher shows for this controller; none here.
    virtual KXCardView* modeSwitcherCardView(KXModeSwitcher*) const { return nullptr; }
    virtual void applyMinimalWindowModeAttributeIfNeeded() { }
    virtual void windowControllerDidBindToWindowInModeSwitcher(KXModeSwitcher*) { }
    // Yes when `controller` offers a card view to the switcher and supports the minimal mode.
    static bool modeControllerSupportsMinimalWindowMode(plat::Object* controller, KXModeSwitcher* switcher);
    void willBecomeWorkingInModeSwitcher(KXModeSwitcher* switcher);
    void didBecomeWorkingInModeSwitcher(KXModeSwitcher* switcher);
    void willBecameNonWorkingInModeSwitcher(KXModeSwitcher* switcher);
    void didBecomeNonWorkingInModeSwitcher(KXModeSwitcher* switcher);
    bool shouldDisableAnimationInModeSwitcher(KXModeSwitcher* switcher) const;
    plat::Window* mainModeSwitcherWindow(KXModeSwitcher*) { return isWindowLoaded() ? window() : nullptr; }
    std::vector<plat::Window*> secondaryModeSwitcherWindows(KXModeSwitcher*) const { return {}; }
    bool hasPendingRequestToRefreshMinimalWindowModeSupport() const { return pendingMinimalWindowModeRefresh_; }
    // The document's applier (an editing application's document), or null.
    KXMinimalWindowApplier* minimalWindowApplier() const;
    void documentDidCreateMinimalWindowApplier() { applyMinimalWindowModeAttributeIfNeeded(); }

    // MARK: The go-home key while a sheet or modal window is up
    // Yes: the main menu's go-home item takes Option-"h" (so it does not fire); no: Command-"H"
    // again. Sheets and modal windows nest: the key comes back when the last of them ends.
    static void updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(bool temporary);

    // MARK: Window delegate
    void windowWillClose(plat::Window* window) override;
    void windowDidResize(plat::Window* window) override;
    void windowDidBecomeMain(plat::Window* window) override;
    void windowWillBeginSheet(plat::Window* window) override;
    void windowDidEndSheet(plat::Window* window) override;
    // Zoom: the size of the current card, top edge kept, inside the screen's visible frame.
    plat::Rect windowWillUseStandardFrame(plat::Window* window, plat::Rect proposed) override;
    // Around modal window loops (the application's notices): the go-home key moves aside.
    virtual void willRunModalWindow(const plat::Notification*);
    virtual void didEndModalWindow(const plat::Notification*);

    // MARK: Actions
    void titleCard(plat::Object* sender);
    void runMakeEveryCardNextCardExtra(plat::Object* sender);
    void toggleContinuousSpellChecking(plat::Object* sender);
    // Shows or hides the window's toolbar.
    void hideShowToolbar(plat::Object* sender);
    // GTK 3 has no customization palette: never enabled, and does nothing.
    void customizeToolbar(plat::Object* sender);
    // NO while a sheet, a modal session or the document's closing is under way; then by action.
    bool validateUserInterfaceItem(const plat::Sel& action) override;
    // The same with the item asking (either may be null), whose state, title or labels follow.
    virtual bool validateItem(const plat::Sel& action, plat::MenuItem* menuItem, plat::ToolbarItem* toolbarItem);
    bool validateMenuItem(plat::MenuItem* item) override;
    bool validateToolbarItem(plat::ToolbarItem* item) override;
    // The window's toolbar, or null.
    plat::Toolbar* windowToolbar() const;

protected:
    ~KXMainWindowController() override;
    // The three binding steps after the window is built.
    void windowDidLoad() override;
    virtual void willBindToModelOnLoad();
    virtual void didBindToModelOnLoad();
    void activateOnLoad();
    // Every action of the stack, its cards and the cards' children brought up from older versions.
    void convertOldVersionActions();
    void attachToStack();
    void detachFromStack();
    bool isClosingDocument() const;
    // Whether a modal session runs for the document (a sheet on one of its windows).
    bool isModalSessionPresent() const;

private:
    void observeDocument(KXDocument* document);
    void forgetDocument(KXDocument* document);

    EXToolbarController* toolbarController_ = nullptr;
    plat::Ref<plat::UndoManager> preferedUndoManager_;
    plat::Ref<KXAttributeCallbackObserver> stackObserver_;
    bool bottomToolbarVisible_ = false;
    bool observingModalWindows_ = false;
    bool pendingMinimalWindowModeRefresh_ = false;
};
