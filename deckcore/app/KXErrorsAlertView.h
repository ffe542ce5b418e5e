// The errors alert's list: a disclosure button with the list's title ("Details" with the number
// of entries) and, when disclosed, a scroll view with the entries' text.
//
// Entries are strings (a plain problem) or script error infos: objects that answer
// "levelString", "shortMessage", "message", "line" and "sourceCode" (any of them may be missing
// or null). Each entry is one copy of a rich-text template with its placeholders replaced, in
// this order, at their first occurrence:
//
//   "<<#>>"            the entry's number from 1
//   "<<Reason>>"       the info's level                      (strings: left as is)
//   "<<Error>>"        the info's short message, or nothing   (strings: left as is)
//   "<<Description>>"  the string, or the info's message
//   "<<LineNumber>>"   the info's line                       (strings: left as is)
//   "<<ContentLine1>>" the first line of the info's source    (strings: left as is)
//   "<<ContentLine2>>" after ContentLine1 only: the other lines, joined by line feeds, and one
//                      more line feed unless the entry is the last; deleted for a source of one
//                      line
//
// The simple form uses "StandardTemplate.rtf", the other "WarningTemplate.rtfd" (its TXT.rtf),
// both resources of the core. Every second entry is banded; in the simple form the band leaves
// out the entry's last character. An entry whose template cannot be read is empty and gets no
// band.
//
// The list starts collapsed when the view comes into a window; collapsing takes the scroll
// view's height and 8 points off the view's frame (its top edge stays), expanding puts them
// back, and either has the alert lay itself out again. Main thread only.
#pragma once

#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace plat {
class Button;
class Label;
class ScrollView;
class AttributedString;
class MutableAttributedString;
} // namespace plat
class KXErrorsAlertTextView;

class KXErrorsAlertView : public plat::View {
    QUOR_OBJECT(KXErrorsAlertView, plat::View)
public:
    KXErrorsAlertView();
    // A new list view made with its controls (the view "KXErrorsAlertView").
    static plat::Ref<KXErrorsAlertView> create();

    // A new list of entries rebuilds the text; the same entries again do nothing.
    void setScriptErrors(const std::vector<plat::Value>& errors);
    const std::vector<plat::Value>& scriptErrors() const { return scriptErrors_; }
    // Takes effect at the next rebuild.
    void setSimpleView(bool flag) { isSimpleView_ = flag; }
    bool isSimpleView() const { return isSimpleView_; }
    std::string titleText() const;
    void setTitleText(const std::string& text);
    uint32_t errorsNumber() const { return errorsNumber_; }

    // The path of a resource of the core ("StandardTemplate.rtf"), or empty.
    virtual std::string pathForResource(const std::string& fileName) const;
    // Fills the title and the text from the entries.
    void setupOutput();

    // The disclosure button's action.
    void onExpand(plat::Object* sender);
    void showTextView();
    void hideTextView();
    void viewWillMoveToWindow(plat::Window* window) override;

    KXErrorsAlertTextView* textView() const { return textView_.get(); }
    plat::ScrollView* scrollView() const { return scrollView_.get(); }
    plat::Button* expandButton() const { return expandButton_.get(); }

    // The filled text of one entry (index from 0 of `count`) for a template's text; exposed for
    // the entry rules above.
    static plat::Ref<plat::MutableAttributedString> filledEntry(
        const plat::AttributedString& templateText, const plat::Value& entry, size_t index, size_t count);

protected:
    ~KXErrorsAlertView() override;

private:
    void build();
    void relayoutAlert();

    plat::Ref<KXErrorsAlertTextView> textView_;
    plat::Ref<plat::ScrollView> scrollView_; // kept while it is out of the view
    plat::Ref<plat::Button> expandButton_;
    plat::Ref<plat::Label> title_;
    uint32_t errorsNumber_ = 0;
    plat::Size viewExpandedSize_;
    std::vector<plat::Value> scriptErrors_;
    bool isSimpleView_ = false;
    bool collapsed_ = false;
};
// The view as made (y up), 400 x 150: the disclosure button at (0, 132), 16 x 16; the title at
// (20, 131), 380 x 18; the scroll view with the text at (0, 0), 400 x 124.
