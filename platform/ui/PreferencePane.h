// A preference pane: one page of a preferences window, made with the bundle it was loaded from.
// The window asks it for its main view (loadMainView, once), tells it around selection, and asks
// whether it may be left. A pane that must first ask the user answers Later and, once it knows,
// calls replyToShouldUnselect; the window hears the answer as a notification.
//
//   class SoundPane : public plat::PreferencePane {
//       plat::View* loadMainView() override { setMainView(makeSoundView()); return mainView(); }
//   };
//
// Main thread only.
#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/ui/View.h"

namespace plat {

// Posted on the default centre (object: the pane) by replyToShouldUnselect.
inline constexpr const char* PreferencePaneDoUnselectNotification = "NSPreferencePaneDoUnselectNotification";
inline constexpr const char* PreferencePaneCancelUnselectNotification = "NSPreferencePaneCancelUnselectNotification";

class PreferencePane : public Object {
    QUOR_OBJECT(PreferencePane, Object)
public:
    enum class UnselectReply { Cancel = 0, Now = 1, Later = 2 };

    explicit PreferencePane(Bundle* bundle = nullptr);

    Bundle* bundle() const { return bundle_.get(); }
    // For panes made by class name (a bundle's principal class): the bundle, given before use.
    void setBundle(Bundle* bundle) { bundle_ = bundle; }

    // Makes the main view (setMainView) and answers it. The base makes nothing and answers null.
    virtual View* loadMainView();
    // The pane's view (retained), or null before it is loaded.
    View* mainView() const { return mainView_.get(); }
    void setMainView(View* view) { mainView_ = view; }
    // The view that takes the keyboard first when the pane shows (not retained), or null.
    View* initialKeyView() const { return initialKeyView_.get(); }
    void setInitialKeyView(View* view) { initialKeyView_ = view; }

    // Around showing and leaving the pane; the base does nothing.
    virtual void willSelect() { }
    virtual void didSelect() { }
    virtual void willUnselect() { }
    virtual void didUnselect() { }

    // Whether the pane may be left now; Now by default.
    virtual UnselectReply shouldUnselect() { return UnselectReply::Now; }
    // The answer a pane that said Later gives: true posts the do-unselect notification, false the
    // cancel-unselect one.
    void replyToShouldUnselect(bool shouldUnselect);

protected:
    ~PreferencePane() override;

private:
    Ref<Bundle> bundle_;
    Ref<View> mainView_;
    WeakRef<View> initialKeyView_;
};

} // namespace plat
