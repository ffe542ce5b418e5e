// The text view in which the system shows and edits styled text: the live view of a text-view
// object (inside a KXScrollView), the message texts of alerts, the player's own text fields.
//
// On top of plat::TextView it adds:
// - a background that may be translucent (filled source-over when the platform's own background
//   drawing is off) or left out altogether (`setNeverDrawsBackground`), a border rectangle that
//   follows the bounds at every drawing pass, a drawing scale factor (the unit square scaled), and
//   a marquee mode that draws a snapshot of the visible text shifted sideways;
// - a limit of 32,000 characters: typing beeps once the text holds 32,000 (the typed text and a
//   selection it would replace are not counted), and an insertion from a pasteboard that would
//   pass the limit asks, through a KXAlert, whether to insert what fits (cut on a whole character,
//   never between the halves of a surrogate pair);
// - two pasteboard types of its own (styled text and font attributes as text portions,
//   KXTextPortionSerialization.h) next to the platform's, RTF, and RTFD, HTML and tabular text
//   read through the RTF reader;
// - a delegate (KXNonOpaqueTextViewDelegate) that may veto raw keys (before the input method sees
//   them), key equivalents and formatting actions, and is told of clicks, insertions and colour
//   changes;
// - one continuous-spell-checking setting shared by all such views, kept in user defaults under
//   "KXTextViewContinuousSpellCheckingKeyString" (while on, misspelled words are underlined);
// - notifications about find-panel and spelling actions for observers outside the view.
//
// Keyed archive (class "KXNonOpaqueTextView"): the platform's form, then the typing attributes
// under "quorTypingAttributes".
//
// Main thread only.
#pragma once

#include "deckcore/text/KXTextViewSpellChecking.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"
#include "platform/ui/TextView.h"

#include <set>
#include <string>
#include <vector>

namespace plat {
class AttributedString;
class Color;
class Image;
} // namespace plat
class KXNonOpaqueTextView;
class KXScrollView;

inline constexpr const char* KXTextViewContinuousSpellCheckingKeyString = "KXTextViewContinuousSpellCheckingKeyString";
inline constexpr const char* KXFindPanelActionSetFindStringNotification = "KXFindPanelActionSetFindStringNotification";
inline constexpr const char* KXIgnoreMisspelledWordNotification = "KXIgnoreMisspelledWordNotification";
inline constexpr const char* KXCorrectMisspelledWordNotification = "KXCorrectMisspelledWordNotification";

// The most characters (UTF-16 units) typing and insertions leave in the view.
inline constexpr uint64_t KXNonOpaqueTextViewMaximumLength = 32000;

// What the view asks and tells its delegate beyond the platform's questions. Each answer here is
// what a delegate that does not care gives: questions answer true.
class KXNonOpaqueTextViewDelegate : public plat::TextViewDelegate {
public:
    // False drops the key before anything (the input method included) sees it.
    virtual bool textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event*) { return true; }
    // False swallows a key equivalent arriving outside the view's own key handling.
    virtual bool textViewShouldHandlePerformKeyEquivalentOutsideOfKeyDown(KXNonOpaqueTextView*, plat::Event*)
    {
        return true;
    }
    // After the view handled a click (the mouse-down event).
    virtual void textViewDidPerformClick(KXNonOpaqueTextView*, plat::Event*) { }
    // Before typed or inserted text enters the text (a string or an attributed string).
    virtual void textViewWillInsertText(KXNonOpaqueTextView*, const plat::Value& /*text*/) { }
    virtual bool textViewShouldQuorChangeFont(KXNonOpaqueTextView*, plat::Object* /*sender*/) { return true; }
    virtual bool textViewShouldQuorChangeAttributes(KXNonOpaqueTextView*, plat::Object* /*sender*/) { return true; }
    virtual bool textViewShouldQuorChangeColor(KXNonOpaqueTextView*, plat::Object* /*sender*/) { return true; }
    // After a colour action changed the text.
    virtual void textViewQuorColorDidChange(KXNonOpaqueTextView*, plat::Object* /*sender*/) { }
    virtual bool textViewShouldQuorDocumentBackgroundColor(KXNonOpaqueTextView*, plat::Object* /*sender*/)
    {
        return true;
    }
    // True when the delegate replaces the outline action (toggleOutlineInTextView then runs).
    virtual bool implementsToggleOutlineInTextView() const { return false; }
    virtual void toggleOutlineInTextView(KXNonOpaqueTextView*) { }

protected:
    ~KXNonOpaqueTextViewDelegate() = default;
};

class KXNonOpaqueTextView : public plat::TextView {
    QUOR_OBJECT(KXNonOpaqueTextView, plat::TextView)
public:
    KXNonOpaqueTextView();
    static plat::Ref<KXNonOpaqueTextView> create(plat::Rect frame);

    // The delegate when it is one of ours, else null.
    KXNonOpaqueTextViewDelegate* quorDelegate() const;

    // MARK: Appearance (setters that change something redisplay, except where said)
    bool neverDrawsBackground() const { return neverDrawsBackground_; }
    void setNeverDrawsBackground(bool flag);
    bool isOpaque() const override;
    bool drawsBorderRect() const { return drawsBorderRect_; }
    void setDrawsBorderRect(bool flag);
    // Replaced by the bounds at every drawing pass.
    plat::Rect borderRect() const { return borderRect_; }
    void setBorderRect(plat::Rect rect);
    // Grey when none is set.
    plat::Color* borderRectColor() const;
    void setBorderRectColor(plat::Color* color);
    double borderRectThickness() const { return borderRectThickness_; }
    void setBorderRectThickness(double thickness);
    // The scale applied to the view's unit square ((1, 1) at first).
    plat::Size scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(plat::Size factor);
    // Marquee mode: turning it on takes a snapshot of the visible text; no redisplay.
    bool scrollsHorizontally() const { return scrollsHorizontally_; }
    void setScrollsHorizontally(bool flag);
    // 0 shows the snapshot one visible width to the right of its place, 1 in place.
    double quorHorizontalScrollPosition() const { return horizontalScrollPosition_; }
    void setHorizontalScrollPosition(double position);
    // Kept for the owner; the view does not act on it.
    bool isRotatableText() const { return isRotatableText_; }
    void setRotatableText(bool flag) { isRotatableText_ = flag; }
    // The container's origin in the view with the container's size.
    plat::Rect containerRect() const;
    // The snapshot marquee mode draws (null before the first).
    plat::Image* clippedImage() const { return clippedImage_.get(); }
    void createImageFromVisibleText();

    // MARK: Geometry, scrolling, selection
    // Never shorter than the visible area inside a KXScrollView.
    void setConstrainedFrameSize(plat::Size size) override;
    // The enclosing scroll view when it is a KXScrollView, else null.
    KXScrollView* quorEnclosingScrollView() const;
    // The vertical position as a fraction: 0 top, 1 bottom; 0 when the text fits.
    double quorScrollPosition() const;
    void quorSafeSetScrollPosition(double fraction);
    // Sets the selection only when the range lies within the text (checked without overflow)
    // and differs from the current one.
    void quorSafeSetSelectedRange(plat::Range range);

    // MARK: Events
    void keyDown(plat::Event* event) override;
    bool performKeyEquivalent(plat::Event* event) override;
    void mouseDown(plat::Event* event) override;
    // False while the view has no window.
    bool becomeFirstResponder() override;

    // MARK: Formatting actions (each asks the delegate first; a veto is ignored silently)
    void changeFont(plat::Object* sender) override;
    void changeAttributes(plat::Object* sender);
    // `color` is the colour the sender offers.
    void changeColor(plat::Object* sender, plat::Color* color);
    void changeDocumentBackgroundColor(plat::Object* sender, plat::Color* color);
    void outline(plat::Object* sender);

    // MARK: Find panel and spelling
    // The find panel's command (plat::TextView's); tag 7 (set the find string) also posts
    // KXFindPanelActionSetFindStringNotification.
    void performFindPanelAction(plat::Object* sender, int64_t tag);
    void ignoreSpelling(plat::Object* sender);
    void changeSpelling(plat::Object* sender);
    // Stores 1 when `senderState` is 0, else 0, and posts the setting's notification.
    static void toggleContinuousSpellChecking(int64_t senderState);
    // Follows the stored setting (absent: off).
    void continuousSpellCheckingDidChange();

    // MARK: Insertion
    // Typing: a beep and nothing at 32,000 characters or more; else the delegate is told, then
    // the platform inserts.
    void insertText(const std::string& text) override;
    // Inserts pasteboard text (plain or styled) over the ranges of a user change, asking first
    // when the result would pass the limit. False only when no alert was shown and the view's
    // checks let nothing in.
    bool performInsertionOfString(const plat::AttributedString& text);
    bool performInsertionOfString(const std::string& text);
    // The alert about the limit; true when "Insert" ended it.
    bool showAlert();

    // MARK: Pasteboard
    std::vector<std::string> readablePasteboardTypes() const override;
    std::vector<std::string> writablePasteboardTypes() const override;
    std::vector<std::string> acceptableDragTypes() const { return readablePasteboardTypes(); }
    std::optional<std::string> preferredPasteboardTypeFromArray(
        const std::vector<std::string>& types, const std::vector<std::string>* restrictedTo) const override;
    bool readSelectionFromPasteboard(plat::Pasteboard* pasteboard, const std::string& type) override;
    bool writeSelectionToPasteboard(plat::Pasteboard* pasteboard, const std::string& type) override;
    bool writeSelectionToPasteboard(plat::Pasteboard* pasteboard, const std::vector<std::string>& types) override;
    using plat::TextView::readSelectionFromPasteboard;
    // Font attributes from `pasteboard` (the font pasteboard in the application) when it offers
    // ours, else nothing; answers whether it read.
    bool pasteFont(plat::Pasteboard* pasteboard);
    // The styled text of the pasteboard's own styled-text entry, or null.
    static plat::Ref<plat::AttributedString> nativelySerializedAttributedStringWithPasteboard(
        plat::Pasteboard* pasteboard);
    // `dictionary`'s link, paragraph style and attachment, then every entry of `fontAttributes`.
    static plat::Dictionary applyQuorFontAttributes(
        const plat::Dictionary& fontAttributes, const plat::Dictionary& dictionary);
    // The attributes a pasted set of font attributes leaves in place.
    static const std::set<std::string>& quorNonFontAttributes();

    // MARK: Drawing and archive
    void drawRect(plat::Rect dirtyRect) override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXNonOpaqueTextView() override;

private:
    void onceInit();
    bool insertAttributedString(const plat::AttributedString& text);

    bool inited_ = false;
    bool neverDrawsBackground_ = false;
    plat::Size scaleFactor_ { 1, 1 };
    bool scrollsHorizontally_ = false;
    plat::Ref<plat::Image> clippedImage_;
    bool drawsBorderRect_ = false;
    plat::Rect borderRect_;
    plat::Ref<plat::Color> borderRectColor_;
    double borderRectThickness_ = 0;
    double horizontalScrollPosition_ = 0;
    bool isWithinDefaultKeyDownImplementation_ = false;
    bool isRotatableText_ = false;
};
