#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"
#include "platform/ui/Window.h"

namespace plat {

void TextView::setSelectedRanges(std::vector<Range> ranges, bool)
{
    selection_ = ranges.empty() ? std::vector<Range> { Range {} } : ranges;
}
void TextView::setSelectedRange(Range range) { setSelectedRanges({ range }); }
uint64_t TextView::characterIndexForPoint(Point) { return 0; }
void TextView::setMarkedText(const AttributedString&, Range) { }
void TextView::setMarkedText(std::string_view, Range) { }
void TextView::unmarkText() { marked_ = {}; }
Range TextView::markedRange() const { return marked_.length ? marked_ : Range { NotFound, 0 }; }
void TextView::setTypingAttributes(const Dictionary& attributes) { typing_ = attributes; }
void TextView::insertText(const std::string&) { }
void TextView::doCommandBySelector(const Sel& selector) { Responder::doCommandBySelector(selector); }
bool TextView::respondsToCommand(const Sel&) const { return false; }
Sel TextView::commandForKeyEvent(const Event*) { return Sel(); }
void TextView::breakUndoCoalescing() { coalescing_ = false; }
UndoManager* TextView::undoManager() { return delegate_ ? delegate_->undoManagerForTextView(this) : nullptr; }
std::vector<Range> TextView::rangesForUserTextChange() const { return editable_ ? selection_ : std::vector<Range> {}; }
std::vector<Range> TextView::rangesForUserCharacterAttributeChange() const { return rangesForUserTextChange(); }
std::vector<Range> TextView::rangesForUserParagraphAttributeChange() const { return rangesForUserTextChange(); }
bool TextView::shouldChangeTextInRanges(const std::vector<Range>& ranges, const std::vector<std::string>* strings)
{
    if (!editable_) return false;
    return delegate_ ? delegate_->textViewShouldChangeTextInRanges(this, ranges, strings) : true;
}
bool TextView::shouldChangeTextInRange(Range range, const std::string* string)
{
    std::vector<std::string> strings;
    if (string) strings.push_back(*string);
    return shouldChangeTextInRanges({ range }, string ? &strings : nullptr);
}
void TextView::didChangeText() { }
bool TextView::replaceCharactersAsUser(Range, std::string_view) { return false; }
bool TextView::becomeFirstResponder() { return true; }
bool TextView::resignFirstResponder() { return true; }
bool TextView::isFirstResponder() const { return window() && window()->firstResponder() == this; }
bool TextView::performKeyEquivalent(Event*) { return false; }
void TextView::mouseDown(Event*) { }
void TextView::mouseDragged(Event*) { }
void TextView::mouseUp(Event*) { }

} // namespace plat
