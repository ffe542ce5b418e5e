/*
 * Runs a preferences window whose toolbar offers the pane bundles found in the source bundle's
 * resources. The window is built on first request: panes are checked and sorted, the toolbar is
 * attached and the first pane is shown. A switch asks the selected pane to leave, makes the new
 * pane from its bundle, mounts its view and fits the window to its height. A pane may put off its
 * answer; the target then waits in indexOfPaneToSwitch_, where -1 means none, until the pane's
 * notification resumes or drops the switch.
 */
#include "deckcore/app/KXPreferencesController.h"

#include "deckcore/app/KXPluginBundleCheck.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

// The toolbar items name their action by this selector string, so it must match the one set in
// toolbarItemForItemIdentifier.
QUOR_DEFINE_CLASS(KXPreferencesController, "KXPreferencesController",
    [](plat::Class& c) { c.method("switchPane:", &KXPreferencesController::switchPane); })

namespace {

constexpr double InitialWidth = 480, InitialHeight = 300;

} // namespace

KXPreferencesController* KXPreferencesController::sharedPreferencesController()
{
    // Kept for the process.
    static auto* shared = new plat::Ref<KXPreferencesController>(plat::make<KXPreferencesController>());
    return shared->get();
}

// Undoes what loadUI and a put-off switch set up: observers whose closures hold this, and the
// delegate links of toolbar and window, so that none of them calls into a controller that is gone.
KXPreferencesController::~KXPreferencesController()
{
    stopObservingPane();
    if (toolbar_) toolbar_->setDelegate(nullptr);
    if (window_) {
        window_->setDelegate(nullptr);
        window_->orderOut();
    }
}

// A bundle identifier of "demo" gives "demo.preferences.toolbar"; without a bundle only the suffix
// is left.
std::string KXPreferencesController::toolbarIdentifier() const
{
    plat::Bundle* bundle = sourceBundle();
    return (bundle ? bundle->bundleIdentifier() : std::string()) + ".preferences.toolbar";
}

plat::Window* KXPreferencesController::window()
{
    if (!loaded_) {
        // Set before loading, so a call that comes back here during loadUI gets the window as it
        // stands instead of starting a second load. A failed load is not tried again either.
        loaded_ = true;
        if (loadUI() && window_) {
            updateWindowTitle();
            if (plat::Ref<plat::Screen> screen = plat::Screen::mainScreen()) {
                const plat::Rect area = screen->visibleFrame();
                plat::Rect frame = window_->frame();
                // Centres the window in the visible area at whole coordinates: an area 1920 wide
                // starting at 0 and a window 480 wide give x = 720. This comes after loadUI
                // because mounting the first pane may have changed the height.
                frame.origin.x = area.origin.x + std::floor((area.size.width - frame.size.width) / 2);
                frame.origin.y = area.origin.y + std::floor((area.size.height - frame.size.height) / 2);
                window_->setFrame(frame, false);
            }
        }
    }
    return window_.get();
}

plat::View* KXPreferencesController::contentView()
{
    plat::Window* w = window();
    return w ? w->contentView() : nullptr;
}

bool KXPreferencesController::loadUI()
{
    window_ = plat::Window::create(plat::Rect(0, 0, InitialWidth, InitialHeight),
        plat::WindowStyle::Titled | plat::WindowStyle::Closable | plat::WindowStyle::Miniaturizable);
    if (!window_) return false;
    window_->setDelegate(this);
    // Must come before the toolbar gets its delegate: items are built by looking up paneBundles_,
    // which is filled here.
    registerPreferencePanes();
    toolbar_ = plat::make<plat::Toolbar>(toolbarIdentifier());
    toolbar_->setDisplayMode(plat::ToolbarDisplayModeIconAndLabel);
    toolbar_->setAllowsUserCustomization(false);
    toolbar_->setDelegate(this);
    toolbar_->attachToWindow(window_.get());
    // Comes last because switching needs the window to mount into and the toolbar to mark the
    // selected item. With no panes the window stays empty.
    if (!registeredPaneIdentifiers_.empty()) switchToPaneWithIdentifier(registeredPaneIdentifiers_.front());
    return true;
}

std::vector<std::string> KXPreferencesController::orderedPanes() const
{
    // Read once for the process.
    static const std::vector<std::string> order = [this] {
        // Each early return gives an empty list, for a missing file as for one that is no array;
        // the panes are then sorted by identifier alone. Entries that are not strings are skipped.
        std::vector<std::string> list;
        plat::Bundle* bundle = sourceBundle();
        const std::string path = bundle ? bundle->pathForResource(nameForPreferencePanesOrderResource(), "plist") : "";
        if (path.empty()) return list;
        const plat::Value value = plat::PropertyList::readFile(path);
        if (!value.isArray()) return list;
        for (const plat::Value& item : value.asArray())
            if (item.isString()) list.push_back(item.asString());
        return list;
    }();
    return order;
}

void KXPreferencesController::registerPreferencePanes()
{
    const std::vector<std::string> order = orderedPanes();
    plat::Bundle* main = sourceBundle();
    paneBundles_.clear();
    std::vector<std::string> identifiers;
    if (main)
        for (const std::string& path :
            main->pathsForResourcesOfType(preferencePaneExtension(), preferencePaneResourceFolder())) {
            // A pane's code runs inside the program: a bundle that fails the plug-in checks is
            // not offered (the check logs why).
            if (checkPluginBundle(plat::filepath::parent(path), path)) continue;
            plat::Bundle* bundle = plat::Bundle::bundleWithPath(path);
            if (!bundle) continue;
            const std::string identifier = bundle->bundleIdentifier();
            // The identifier is the key for toolbar items and lookups, so a bundle without one is
            // left out, and of two with the same one the first found is kept.
            if (identifier.empty()
                || std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end())
                continue;
            paneBundles_.emplace_back(bundle);
            identifiers.push_back(identifier);
        }
    // Listed identifiers first, in the list's order; the rest by identifier.
    auto rank = [&](const std::string& identifier) {
        // Unlisted identifiers share the rank order.size(), behind all listed ones. With the list
        // c, a and the panes a, b, c, d the ranks are 1, 2, 0, 2, and the result is c, a, b, d.
        auto found = std::find(order.begin(), order.end(), identifier);
        return found == order.end() ? order.size() : size_t(found - order.begin());
    };
    std::sort(identifiers.begin(), identifiers.end(), [&](const std::string& a, const std::string& b) {
        const size_t ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    registeredPaneIdentifiers_ = std::move(identifiers);
}

// The pointer is borrowed from paneBundles_ and is null for an unknown identifier.
plat::Bundle* KXPreferencesController::bundleWithIdentifier(const std::string& identifier) const
{
    for (const auto& bundle : paneBundles_)
        if (bundle->bundleIdentifier() == identifier) return bundle.get();
    return nullptr;
}

std::string KXPreferencesController::labelForPaneFromBundle(plat::Bundle* bundle) const
{
    if (!bundle) return {};
    const std::string identifier = bundle->bundleIdentifier();
    plat::Bundle* main = sourceBundle();
    // A label equal to the identifier counts as having no localized name; the bundle's own
    // NSPrefPaneIconLabel comes next, then its CFBundleName, then an empty string.
    const std::string label
        = main ? main->localizedStringForKey(identifier, {}, localizedPreferencePaneNamesTable()) : identifier;
    if (label != identifier) return label;
    const plat::Value iconLabel = bundle->objectForInfoDictionaryKey("NSPrefPaneIconLabel");
    if (iconLabel.isString()) return iconLabel.asString();
    const plat::Value name = bundle->objectForInfoDictionaryKey("CFBundleName");
    return name.isString() ? name.asString() : std::string();
}

plat::Ref<plat::PlatformImage> KXPreferencesController::iconForPaneFromBundle(plat::Bundle* bundle) const
{
    if (!bundle) return nullptr;
    // The pane's own icon key goes first. A missing name, file or readable image just moves on to
    // the next key.
    for (const char* key : { "NSPrefPaneIconFile", "CFBundleIconFile" }) {
        const plat::Value name = bundle->objectForInfoDictionaryKey(key);
        if (!name.isString() || name.asString().empty()) continue;
        const std::string path = bundle->pathForResource(name.asString(), {});
        if (path.empty()) continue;
        if (plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(path)) return image;
    }
    return nullptr;
}

plat::Ref<plat::ToolbarItem> KXPreferencesController::toolbarItemForItemIdentifier(
    plat::Toolbar*, const std::string& identifier, bool)
{
    plat::Bundle* bundle = bundleWithIdentifier(identifier);
    // Identifiers that belong to no registered pane get no item.
    if (!bundle) return nullptr;
    auto item = plat::make<plat::ToolbarItem>(identifier);
    const std::string label = labelForPaneFromBundle(bundle);
    item->setLabel(label);
    item->setPaletteLabel(label);
    item->setToolTip(label);
    if (plat::Ref<plat::PlatformImage> icon = iconForPaneFromBundle(bundle)) item->setImage(icon.get());
    item->setTarget(this);
    item->setAction(plat::Sel("switchPane:"));
    return item;
}

// Reached through the "switchPane:" action; the item's identifier is the pane's, so it can be
// passed straight on. Other kinds of sender are ignored.
void KXPreferencesController::switchPane(plat::Object* sender)
{
    if (auto* item = plat::objectCast<plat::ToolbarItem>(sender)) switchToPaneWithIdentifier(item->itemIdentifier());
}

plat::Ref<plat::PreferencePane> KXPreferencesController::makePaneFromBundle(plat::Bundle* bundle) const
{
    // The checked load: the code file passes the bundle's ownership, placement and format checks
    // before it is opened.
    plat::Error error;
    if (!bundle->isLoaded() && !bundle->loadExecutable(&error)) return nullptr;
    // The principal class: the class the code registered under Info.plist's "NSPrincipalClass".
    const plat::Class* cls = bundle->principalClass();
    // Tested before make(), so that only a class that is a preference pane and can be created is
    // ever instantiated.
    if (!cls || !cls->isSubclassOf(plat::PreferencePane::classObject()) || !cls->canMake()) {
        plat::log("Preferences: " + bundle->bundlePath() + " has no preference pane class; not shown");
        return nullptr;
    }
    plat::Ref<plat::PreferencePane> pane = plat::objectCast<plat::PreferencePane>(cls->make());
    // The bundle is set here, before selectAndMountPreferencePane asks the pane to load its main
    // view.
    if (pane) pane->setBundle(bundle);
    return pane;
}

void KXPreferencesController::switchToPaneWithIdentifier(const std::string& identifier)
{
    plat::Ref<plat::Bundle> bundle(bundleWithIdentifier(identifier));
    // While a pane still owes its answer, further requests are ignored, so the waiting target is
    // not replaced.
    if (!bundle || indexOfPaneToSwitch_ != -1) return;
    // False means the old pane stays for now. If it answers later, preferencePaneDoUnselect calls
    // this method again with the stored target.
    if (!deselectPaneForSwitchingToPaneWithBundle(bundle.get())) return;
    plat::Ref<plat::PreferencePane> pane = makePaneFromBundle(bundle.get());
    if (!pane) return;
    selectAndMountPreferencePane(pane.get());
    // Recorded before updateWindowTitle, which takes the title from this identifier.
    lastSelectedPaneIdentifier_ = identifier;
    if (toolbar_) toolbar_->setSelectedItemIdentifier(identifier);
    updateWindowTitle();
}

// Returns true when no pane is selected any more and the caller may go on. Pass the bundle to
// switch to, or null when nothing is to follow.
bool KXPreferencesController::deselectPaneForSwitchingToPaneWithBundle(plat::Bundle* bundle)
{
    if (!selectedPane_) return true;
    // Keeps the pane alive through its callbacks even after selectedPane_ is cleared.
    plat::Ref<plat::PreferencePane> pane = selectedPane_;
    switch (pane->shouldUnselect()) {
    case plat::PreferencePane::UnselectReply::Now:
        // The view is taken out between the two calls, so the pane is still mounted in
        // willUnselect and no longer in didUnselect.
        pane->willUnselect();
        if (pane->mainView()) pane->mainView()->removeFromSuperview();
        pane->didUnselect();
        selectedPane_ = nullptr;
        return true;
    case plat::PreferencePane::UnselectReply::Later: {
        // The target is kept as an index into registeredPaneIdentifiers_: with c, a, b, d
        // registered, a switch to b stores 2. A null or unregistered bundle leaves -1.
        indexOfPaneToSwitch_ = -1;
        if (bundle) {
            auto found = std::find(
                registeredPaneIdentifiers_.begin(), registeredPaneIdentifiers_.end(), bundle->bundleIdentifier());
            if (found != registeredPaneIdentifiers_.end())
                indexOfPaneToSwitch_ = int32_t(found - registeredPaneIdentifiers_.begin());
        }
        // Drops observers from an earlier put-off answer, so that one reply is not handled twice.
        stopObservingPane();
        observedPane_ = pane.get();
        auto& center = plat::NotificationCenter::defaultCenter();
        // Observing this pane only keeps another pane's notification from completing the switch.
        center.addObserver(
            this, [this](const plat::Notification& n) { preferencePaneDoUnselect(n); },
            plat::PreferencePaneDoUnselectNotification, pane.get());
        center.addObserver(
            this, [this](const plat::Notification& n) { preferencePaneCancelUnselect(n); },
            plat::PreferencePaneCancelUnselectNotification, pane.get());
        return false;
    }
    case plat::PreferencePane::UnselectReply::Cancel:
        break;
    }
    return false;
}

void KXPreferencesController::stopObservingPane()
{
    if (!observedPane_) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Removal names the same notifications and pane as the registration did, so other observers of
    // this controller are left alone.
    center.removeObserver(this, plat::PreferencePaneDoUnselectNotification, observedPane_);
    center.removeObserver(this, plat::PreferencePaneCancelUnselectNotification, observedPane_);
    observedPane_ = nullptr;
}

void KXPreferencesController::preferencePaneDoUnselect(const plat::Notification&)
{
    // The pane's callbacks or the closing window may drop the last outside reference, and members
    // are still used after them.
    plat::Ref<KXPreferencesController> keep(this);
    // Copied and reset first, because switchToPaneWithIdentifier refuses to run while the index is
    // not -1.
    const int32_t index = indexOfPaneToSwitch_;
    indexOfPaneToSwitch_ = -1;
    stopObservingPane();
    // The pane agreed to go: it leaves now.
    if (plat::Ref<plat::PreferencePane> pane = selectedPane_) {
        pane->willUnselect();
        if (pane->mainView()) pane->mainView()->removeFromSuperview();
        pane->didUnselect();
        selectedPane_ = nullptr;
    }
    if (waitingForClose_) {
        waitingForClose_ = false;
        if (window_) window_->close();
        return;
    }
    // An index of -1 means that no pane was to follow; the upper bound guards against a list that
    // has changed since.
    if (index >= 0 && size_t(index) < registeredPaneIdentifiers_.size())
        switchToPaneWithIdentifier(registeredPaneIdentifiers_[size_t(index)]);
}

void KXPreferencesController::preferencePaneCancelUnselect(const plat::Notification&)
{
    // The selected pane stays mounted; resetting the index lets new switch requests through again.
    indexOfPaneToSwitch_ = -1;
    waitingForClose_ = false;
    stopObservingPane();
}

void KXPreferencesController::selectAndMountPreferencePane(plat::PreferencePane* pane)
{
    if (!pane || !window_) return;
    // A pane that already has its view keeps it; otherwise it is loaded now. Without a view the
    // pane is never told that it is selected.
    plat::View* view = pane->mainView() ? pane->mainView() : pane->loadMainView();
    if (!view) return;
    plat::Ref<plat::PreferencePane> keep(pane);
    pane->willSelect();
    plat::View* content = window_->contentView();
    const plat::Rect c = content->bounds();
    plat::Rect v = view->frame();
    // A narrower pane is stretched to the content width; a wider one keeps its own width, and the
    // window's width is not changed.
    if (c.size.width > v.size.width) {
        v.origin.x = c.origin.x;
        v.size.width = c.size.width;
    }
    if (v.size.height != c.size.height) {
        // The window takes the pane's height and keeps its top edge.
        const double delta = v.size.height - c.size.height;
        // With y growing upwards, the origin must drop by as much as the height grows. A pane of
        // 420 in a content of 300 gives a delta of 120: a frame at y 400 with height 320 becomes y
        // 280 with height 440, and the top stays at 720.
        plat::Rect frame = window_->frame();
        frame.size.height += delta;
        frame.origin.y -= delta;
        if (!plat::rectEqualToRect(frame, window_->frame())) window_->setFrame(frame, window_->isVisible());
        v.origin.y = 0;
    }
    view->setFrame(v);
    content->addSubview(view);
    // Set before didSelect, so the pane is already the current one when it is told. The first
    // responder comes last because its view must be in the window by then.
    selectedPane_ = pane;
    pane->didSelect();
    if (plat::View* first = pane->initialKeyView()) window_->makeFirstResponder(first);
}

// Until a pane has been selected the identifier is empty, matches no bundle and gives an empty
// title.
std::string KXPreferencesController::localizedWindowTitle() const
{
    return labelForPaneFromBundle(bundleWithIdentifier(lastSelectedPaneIdentifier_));
}

void KXPreferencesController::updateWindowTitle()
{
    if (window_) window_->setTitle(localizedWindowTitle());
}

void KXPreferencesController::showWindow(plat::Object*)
{
    plat::Window* w = window();
    if (!w) return;
    // Closing unselects the pane but keeps its identifier, so showing the window again brings that
    // pane back as a new instance. On the first call window() has normally selected a pane
    // already.
    if (!selectedPane_ && !lastSelectedPaneIdentifier_.empty()) switchToPaneWithIdentifier(lastSelectedPaneIdentifier_);
    w->makeKeyAndOrderFront();
}

void KXPreferencesController::orderFront(plat::Object*)
{
    if (plat::Window* w = window()) w->orderFront();
}

bool KXPreferencesController::windowShouldClose(plat::Window*)
{
    // Null, as no pane follows a close. The call is skipped while a switch is waiting, since the
    // pane has then been asked already.
    if (indexOfPaneToSwitch_ == -1) deselectPaneForSwitchingToPaneWithBundle(nullptr);
    return true;
}
