// The view inside the alert panel that stacks its texts and extras from the top down, 8 points
// apart: the message (bold), the informative text, the custom view, the bottom text and the
// "do not show again" check box. Setting any of them lays everything out again and may resize
// the panel, which keeps its top edge and never gets lower than its least height (the
// informative text takes up the difference).
//
// Main thread only.
#pragma once

#include "deckcore/text/KXNonOpaqueTextView.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>

namespace plat {
class Button;
class Font;
} // namespace plat

class KXAlertView : public plat::View, public KXNonOpaqueTextViewDelegate {
    QUOR_OBJECT(KXAlertView, plat::View)
public:
    static plat::Ref<KXAlertView> create(plat::Rect frame);

    // The fonts: the theme's family, bold at 13 points for the message, 11 for the rest.
    static plat::Ref<plat::Font> messageFont();
    static plat::Ref<plat::Font> informativeFont();

    void setMessageText(const std::string& text);
    std::string messageText() const;
    void setInformativeText(const std::string& text);
    std::string informativeText() const;
    // Empty removes the bottom text view.
    void setBottomInformativeText(const std::string& text);
    std::string bottomInformativeText() const;
    void setCustomView(plat::View* view);
    plat::View* customView() const { return customView_.get(); }
    // Empty removes the key and the check box; a new key sets the box from the boolean default
    // of that key.
    void setDoNotShowAgainPreferenceKey(const std::string& key);
    const std::string& doNotShowAgainPreferenceKey() const { return key_; }

    KXNonOpaqueTextView* messageTextView() const { return message_.get(); }
    KXNonOpaqueTextView* informativeTextView() const { return informative_.get(); }
    KXNonOpaqueTextView* bottomInformativeTextView() const { return bottom_.get(); }
    plat::Button* doNotShowAgainCheckBox() const { return checkBox_.get(); }

    // The least content height of the panel (its height as made); 0 when unbounded.
    void setMinimumWindowHeight(double height) { minimumWindowHeight_ = height; }
    double minimumWindowHeight() const { return minimumWindowHeight_; }

    // Runs after layoutAll resized the window (the panel keeps its top-fixed views in place).
    void setWindowResizeHandler(std::function<void()> handler) { windowResized_ = std::move(handler); }

    // Places the subviews at the present height.
    void layout();
    // Lays out and resizes the view and its window to the height the contents need.
    void layoutAll();
    // The size a text view's text needs at this view's width.
    plat::Size sizeForTextView(const KXNonOpaqueTextView* view) const;
    // The check box's action: stores the box's state under the key.
    void KXAlertView_doNotShowAgain(plat::Object* sender);

protected:
    KXAlertView() = default;
    ~KXAlertView() override;

private:
    plat::Ref<KXNonOpaqueTextView> makeTextView() const;

    plat::Ref<plat::View> customView_;
    plat::Ref<KXNonOpaqueTextView> message_;
    plat::Ref<KXNonOpaqueTextView> informative_;
    plat::Ref<KXNonOpaqueTextView> bottom_;
    plat::Ref<plat::Button> checkBox_;
    std::string key_;
    std::function<void()> windowResized_;
    double minimumWindowHeight_ = 0;
    bool layoutAll_ = false;
};
