// The program's preferences window: a toolbar with one item per preference pane found in the
// program's bundle; choosing an item mounts that pane's view in the window, which takes the
// pane's height and keeps its top edge.
//
//   KXPreferencesController::sharedPreferencesController()->showWindow(nullptr);
//
// Panes are bundles "Resources/PreferencePanes/*.kxprefPane" whose code is loaded through the
// checked load and whose principal class is a plat::PreferencePane subclass. Their order comes
// from the main bundle's "PrefPanesOrder.plist" (an array of bundle identifiers; the others
// follow by identifier), their labels from the "PrefPaneNames" strings table, else the pane's
// "NSPrefPaneIconLabel", else its "CFBundleName".
//
// A pane that answers Later to leaving keeps the window on it until it replies: a confirmation
// then switches to the item that was chosen (or closes the window when a subclass waits for that),
// a cancellation stays. While a switch waits, other choices do nothing. Closing the window while
// a pane waits closes it; the pane stays mounted until it replies, and the reply switches nowhere.
//
// The shared controller lives for the process; its window is built on first use. Main thread only.
#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/ui/PreferencePane.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

class KXPreferencesController : public plat::Object, public plat::ToolbarDelegate, public plat::WindowDelegate {
    QUOR_OBJECT(KXPreferencesController, plat::Object)
public:
    static KXPreferencesController* sharedPreferencesController();
    KXPreferencesController() = default;

    // MARK: Names a subclass may change
    virtual std::string windowNibName() const { return "Preferences"; }
    virtual std::string preferencePaneExtension() const { return "kxprefPane"; }
    virtual std::string preferencePaneResourceFolder() const { return "PreferencePanes"; }
    virtual std::string nameForPreferencePanesOrderResource() const { return "PrefPanesOrder"; }
    virtual std::string localizedPreferencePaneNamesTable() const { return "PrefPaneNames"; }
    // The main bundle's identifier and ".preferences.toolbar".
    virtual std::string toolbarIdentifier() const;
    // The bundle the panes, the order list and the labels come from: the main bundle.
    virtual plat::Bundle* sourceBundle() const { return plat::Bundle::mainBundle(); }

    // MARK: The window
    // Built on first use: the window, the panes, the toolbar, the first pane; then centred.
    plat::Window* window();
    // The window when it was built, else null.
    plat::Window* preferencesControllerWindow() const { return window_.get(); }
    plat::View* contentView();
    // Mounts the pane shown last when none is mounted, then makes the window key and in front.
    void showWindow(plat::Object* sender);
    void orderFront(plat::Object* sender);
    // Leaves the mounted pane (no target) when no switch waits; the window may always close.
    bool windowShouldClose(plat::Window* window) override;
    // For subclasses; does nothing here.
    virtual void showPreferencePaneHelp(plat::Object*) { }

    // MARK: Toolbar
    std::vector<std::string> toolbarDefaultItemIdentifiers(plat::Toolbar*) override
    {
        return registeredPaneIdentifiers_;
    }
    std::vector<std::string> toolbarAllowedItemIdentifiers(plat::Toolbar*) override
    {
        return registeredPaneIdentifiers_;
    }
    std::vector<std::string> toolbarSelectableItemIdentifiers(plat::Toolbar*) override
    {
        return registeredPaneIdentifiers_;
    }
    plat::Ref<plat::ToolbarItem> toolbarItemForItemIdentifier(
        plat::Toolbar*, const std::string& identifier, bool) override;

    // MARK: Panes
    void registerPreferencePanes();
    // The order list: an array of bundle identifiers, empty when missing.
    std::vector<std::string> orderedPanes() const;
    const std::vector<std::string>& registeredPaneIdentifiers() const { return registeredPaneIdentifiers_; }
    // The toolbar items' action.
    void switchPane(plat::Object* sender);
    void switchToPaneWithIdentifier(const std::string& identifier);
    // Whether the mounted pane is gone (true without one); Later remembers `bundle` as the
    // switch to make once the pane confirms.
    bool deselectPaneForSwitchingToPaneWithBundle(plat::Bundle* bundle);
    void selectAndMountPreferencePane(plat::PreferencePane* pane);
    std::string labelForPaneFromBundle(plat::Bundle* bundle) const;
    plat::Ref<plat::PlatformImage> iconForPaneFromBundle(plat::Bundle* bundle) const;
    std::string localizedWindowTitle() const;
    void updateWindowTitle();
    void preferencePaneDoUnselect(const plat::Notification& notification);
    void preferencePaneCancelUnselect(const plat::Notification& notification);

    plat::PreferencePane* selectedPane() const { return selectedPane_.get(); }
    const std::string& lastSelectedPaneIdentifier() const { return lastSelectedPaneIdentifier_; }
    int32_t indexOfPaneToSwitch() const { return indexOfPaneToSwitch_; }
    bool waitingForClose() const { return waitingForClose_; }
    void setWaitingForClose(bool flag) { waitingForClose_ = flag; }
    plat::Toolbar* toolbar() const { return toolbar_.get(); }

protected:
    ~KXPreferencesController() override;
    // Builds the window; false when there is none (no display).
    virtual bool loadUI();

private:
    // The pane bundle with the identifier, among those found at registration.
    plat::Bundle* bundleWithIdentifier(const std::string& identifier) const;
    // Loads the bundle's code through the checked load and makes its principal class's pane;
    // null when the code does not load or the class is not a pane.
    plat::Ref<plat::PreferencePane> makePaneFromBundle(plat::Bundle* bundle) const;
    void stopObservingPane();

    plat::Ref<plat::Window> window_;
    std::vector<std::string> registeredPaneIdentifiers_;
    plat::Ref<plat::PreferencePane> selectedPane_;
    std::string lastSelectedPaneIdentifier_;
    int32_t indexOfPaneToSwitch_ = -1;
    bool waitingForClose_ = false;
    plat::Ref<plat::Toolbar> toolbar_;
    std::vector<plat::Ref<plat::Bundle>> paneBundles_;
    plat::PreferencePane* observedPane_ = nullptr;
    bool loaded_ = false;
};
