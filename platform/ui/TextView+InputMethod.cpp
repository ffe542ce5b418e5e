// The text view's keys: the input method first, then the key table, then typing; the caret's
// blinking.
#include "platform/foundation/Timer.h"
#include "platform/text/UTF8.h"
#include "platform/ui/Event.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {

// The caret's half period.
constexpr double kBlinkInterval = 0.5;

bool isTextCharacter(const std::string& characters)
{
    if (characters.empty()) return false;
    auto c = static_cast<unsigned char>(characters[0]);
    if (c < 0x20 || c == 0x7F) return false;
    // The function keys' private-use characters (U+F700…U+F8FF) give no text.
    std::u16string units = utf16FromUTF8(characters);
    return !(units.size() == 1 && units[0] >= 0xF700 && units[0] <= 0xF8FF);
}

} // namespace

void TextView::keyDown(Event* event)
{
    if (!event) return;
    Ref<TextView> keep(this);
    if (ui::inputMethodFilterKey(this, event)) return;
    const uint64_t flags = event->modifierFlags();
    if ((flags & (EventModifier::Control | EventModifier::Command)) && performKeyEquivalent(event)) return;
    if (Sel command = commandForKeyEvent(event)) {
        doCommandBySelector(command);
        return;
    }
    if (!(flags & (EventModifier::Control | EventModifier::Command)) && isTextCharacter(event->characters())) {
        if (editable_) insertText(event->characters());
        return;
    }
    View::keyDown(event);
}

void TextView::keyUp(Event* event)
{
    if (event && ui::inputMethodFilterKey(this, event)) return;
    View::keyUp(event);
}

void TextView::flagsChanged(Event* event)
{
    // Modifier keys matter to the context too (a released Control and Shift go on with a
    // character typed by its code).
    if (event && ui::inputMethodFilterKey(this, event)) return;
    View::flagsChanged(event);
}

void TextView::selectionDidMove()
{
    if (window() && isFirstResponder()) ui::inputMethodCaretMoved(this);
}

void TextView::setInsertionPointBlinks(bool flag)
{
    blinks_ = flag;
    updateBlinking();
}

void TextView::updateBlinking()
{
    bool wanted = blinks_ && editable_ && window() && isFirstResponder();
    if (!wanted) {
        if (auto* timer = objectCast<Timer>(d_->blinkTimer.get())) timer->invalidate();
        d_->blinkTimer = nullptr;
        if (!d_->caretOn) {
            d_->caretOn = true;
            setNeedsDisplay(true);
        }
        return;
    }
    if (d_->blinkTimer) return;
    WeakRef<TextView> weak(this);
    d_->blinkTimer = Timer::scheduledTimer(kBlinkInterval, true, [weak](Timer* timer) {
        Ref<TextView> view = weak.get();
        if (!view || !view->window() || !view->isFirstResponder()) {
            timer->invalidate();
            if (view) {
                view->d_->blinkTimer = nullptr;
                view->d_->caretOn = true;
                view->setNeedsDisplay(true);
            }
            return;
        }
        view->d_->caretOn = !view->d_->caretOn;
        if (view->selection_.size() == 1 && view->selection_.front().length == 0)
            view->setNeedsDisplayInRect(view->insertionPointRect());
    });
}

void TextView::viewDidMoveToWindow()
{
    View::viewDidMoveToWindow();
    updateBlinking();
}

} // namespace plat
