/*
 * Shows a list of problems as one rich text and folds it away behind a disclosure button. New
 * entries go through setScriptErrors to setupOutput, which fills a copy of a template for each,
 * joins the copies and hands the text and the band ranges to the text view. Folding is separate:
 * hideTextView and showTextView take the scroll view out or put it back, change the frame to match
 * and have the enclosing alert lay itself out. Both check collapsed_ first, so a repeated call has
 * no effect.
 */
#include "deckcore/app/KXErrorsAlertView.h"

#include "deckcore/app/KXAlertView.h"
#include "deckcore/app/KXErrorsAlertTextView.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RTF.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <fstream>
#include <iterator>

namespace {

constexpr double ViewWidth = 400;
constexpr double ViewHeight = 150;
constexpr double ScrollHeight = 124;
constexpr double DisclosureGap = 8;
// Templates are small; anything larger is not one of ours.
constexpr std::streamsize TemplateBudget = 1 << 20;

const char* const StandardTemplate = "StandardTemplate.rtf";
const char* const WarningTemplate = "WarningTemplate.rtfd";

// The rich text of a template (a .rtfd is a folder holding "TXT.rtf"); null when it cannot be
// read.
plat::Ref<plat::AttributedString> readTemplate(const std::string& path)
{
    if (path.empty()) return nullptr;
    std::string file = path;
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".rtfd") == 0) file += "/TXT.rtf";
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes;
    char chunk[8192];
    // The last read usually comes up short and fails, yet gcount still tells how many bytes it
    // brought; the one after it brings none and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        // Checked after each chunk, so an oversized file is given up early instead of being read
        // whole.
        if (std::streamsize(bytes.size()) > TemplateBudget) return nullptr;
    }
    return plat::attributedStringFromRTF(std::span<const uint8_t>(bytes));
}

// Replaces the first occurrence of `placeholder`; false when there is none.
bool replaceFirst(plat::MutableAttributedString& text, std::u16string_view placeholder, std::string_view value)
{
    if (placeholder.empty()) return false;
    const size_t at = text.characters().find(placeholder);
    if (at == std::u16string::npos) return false;
    text.replaceCharactersInRange({ at, placeholder.size() }, value);
    return true;
}

// A text an error info answers under `name`; empty when it has none.
std::string infoText(plat::Object* info, const char* name)
{
    const plat::Sel selector(name);
    // Asked first because an info need not have each of these methods; a result that is not a
    // string, null included, also counts as empty.
    if (!info->respondsToSelector(selector)) return {};
    const plat::Value value = info->perform(selector);
    return value.isString() ? value.asString() : std::string();
}

std::vector<std::string> splitLines(const std::string& text)
{
    // Yields at least one line whatever the text, which filledEntry relies on when it takes
    // front(): an empty text gives one empty line, and "a" with a line feed after it gives "a" and
    // an empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

QUOR_DEFINE_CLASS(
    KXErrorsAlertView, "KXErrorsAlertView", [](plat::Class& c) { c.method("onExpand:", &KXErrorsAlertView::onExpand); })

KXErrorsAlertView::KXErrorsAlertView() { build(); }

KXErrorsAlertView::~KXErrorsAlertView()
{
    // Another holder of the button could keep it alive longer than this view, and its action must
    // not then go to a destroyed target.
    if (expandButton_) expandButton_->setTarget(nullptr);
}

plat::Ref<KXErrorsAlertView> KXErrorsAlertView::create() { return plat::make<KXErrorsAlertView>(); }

void KXErrorsAlertView::build()
{
    setFrame({ 0, 0, ViewWidth, ViewHeight });
    expandButton_ = plat::make<plat::Button>(plat::Button::Type::Disclosure);
    expandButton_->setFrame({ 0, ViewHeight - 18, 16, 16 });
    expandButton_->setTarget(this);
    expandButton_->setAction(plat::Sel("onExpand:"));
    addSubview(expandButton_.get());

    title_ = plat::make<plat::Label>();
    title_->setWraps(false);
    title_->setFrame({ 20, ViewHeight - 19, ViewWidth - 20, 18 });
    addSubview(title_.get());

    scrollView_ = plat::ScrollView::create({ 0, 0, ViewWidth, ScrollHeight });
    scrollView_->setHasVerticalScroller(true);
    textView_ = KXErrorsAlertTextView::create({ 0, 0, ViewWidth - 16, ScrollHeight });
    textView_->setEditable(false);
    textView_->setRichText(true);
    scrollView_->setDocumentView(textView_.get());
    addSubview(scrollView_.get());
}

std::string KXErrorsAlertView::titleText() const { return title_ ? title_->text() : std::string(); }

void KXErrorsAlertView::setTitleText(const std::string& text)
{
    if (title_) title_->setText(text);
}

std::string KXErrorsAlertView::pathForResource(const std::string& fileName) const
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle) return {};
    // "WarningTemplate.rtfd" is looked up as name "WarningTemplate" and type "rtfd"; a name with
    // no dot, or whose last dot is its first character, goes whole with an empty type.
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return bundle->pathForResource(fileName, {});
    return bundle->pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
}

void KXErrorsAlertView::setScriptErrors(const std::vector<plat::Value>& errors)
{
    // The empty check lets a first call with no entries through, so that the title still gets its
    // count of 0; without it the new view's empty list would look unchanged.
    if (!scriptErrors_.empty() && errors == scriptErrors_) return;
    scriptErrors_ = errors;
    errorsNumber_ = uint32_t(errors.size());
    setupOutput();
}

plat::Ref<plat::MutableAttributedString> KXErrorsAlertView::filledEntry(
    const plat::AttributedString& templateText, const plat::Value& entry, size_t index, size_t count)
{
    auto text = plat::MutableAttributedString::createWithAttributedString(templateText);
    replaceFirst(*text, u"<<#>>", std::to_string(uint64_t(index) + 1));
    if (entry.isString()) {
        replaceFirst(*text, u"<<Description>>", entry.asString());
        return text;
    }
    plat::Object* info = entry.asObject();
    if (!info) return text;
    replaceFirst(*text, u"<<Reason>>", infoText(info, "levelString"));
    replaceFirst(*text, u"<<Error>>", infoText(info, "shortMessage"));
    replaceFirst(*text, u"<<Description>>", infoText(info, "message"));
    int64_t line = 0;
    if (info->respondsToSelector(plat::Sel("line"))) line = info->perform(plat::Sel("line")).asInt();
    replaceFirst(*text, u"<<LineNumber>>", plat::format("%d", { line }));
    const std::vector<std::string> lines = splitLines(infoText(info, "sourceCode"));
    if (!replaceFirst(*text, u"<<ContentLine1>>", lines.front())) return text;
    if (lines.size() < 2) {
        replaceFirst(*text, u"<<ContentLine2>>", "");
        return text;
    }
    std::string rest;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (i > 1) rest += '\n';
        rest += lines[i];
    }
    // With a source of the three lines "a", "b" and "c", the first of two entries gets "b" and "c"
    // each followed by a line feed, while the last entry gets none after "c".
    if (index + 1 < count) rest += '\n';
    replaceFirst(*text, u"<<ContentLine2>>", rest);
    return text;
}

void KXErrorsAlertView::setupOutput()
{
    const std::string format = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "Details", "Details (%u)", "Alerts");
    setTitleText(plat::format(format, { uint64_t(errorsNumber_) }));

    const std::string name = isSimpleView_ ? StandardTemplate : WarningTemplate;
    plat::Ref<plat::AttributedString> templateText = readTemplate(pathForResource(name));
    auto all = plat::MutableAttributedString::create();
    std::vector<plat::Range> bands;
    for (size_t i = 0; i < scriptErrors_.size(); ++i) {
        if (!templateText) continue; // no text for this entry
        plat::Ref<plat::MutableAttributedString> entry
            = filledEntry(*templateText, scriptErrors_[i], i, scriptErrors_.size());
        const uint64_t length = entry->length();
        // An empty entry has nothing to band (and in the simple form nothing to shorten).
        const uint64_t banded = isSimpleView_ ? (length > 0 ? length - 1 : 0) : length;
        // Odd indexes are the second entry, the fourth and so on. The length of the joined text is
        // still this entry's start, because the entry is appended only afterwards: with simple
        // entries of 10 characters, the second gives a range at 10 of length 9.
        if (i % 2 == 1 && banded > 0) bands.push_back({ all->length(), banded });
        all->appendAttributedString(*entry);
    }
    if (textView_) {
        textView_->textStorage()->setAttributedString(*all);
        // Set after the text, since the ranges count characters of the new text.
        textView_->setHighlitedRanges(bands);
    }
}

// MARK: - Disclosure

void KXErrorsAlertView::onExpand(plat::Object* sender)
{
    // Follows the button's state instead of flipping collapsed_; a sender that is no button folds
    // the list.
    auto* button = plat::objectCast<plat::Button>(sender);
    if (button && button->state() != 0)
        showTextView();
    else
        hideTextView();
}

void KXErrorsAlertView::viewWillMoveToWindow(plat::Window* window)
{
    plat::View::viewWillMoveToWindow(window);
    // A null window means the view is leaving one; a list already folded stays so.
    if (!window || !scrollView_ || collapsed_) return;
    // Taken before folding, since hideTextView and showTextView both reckon with this height.
    viewExpandedSize_ = scrollView_->frame().size;
    hideTextView();
}

void KXErrorsAlertView::hideTextView()
{
    if (collapsed_ || !scrollView_) return;
    collapsed_ = true;
    scrollView_->removeFromSuperview();
    // With y up, raising the origin by what the height loses keeps the top edge in place: 124 + 8
    // = 132 turns y 0, height 150 into y 132, height 18.
    const double change = viewExpandedSize_.height + DisclosureGap;
    plat::Rect frame = this->frame();
    frame.size.height -= change;
    frame.origin.y += change;
    setFrame(frame);
    if (expandButton_) expandButton_->setState(0);
    relayoutAlert();
}

void KXErrorsAlertView::showTextView()
{
    if (!collapsed_ || !scrollView_) return;
    collapsed_ = false;
    const double change = viewExpandedSize_.height + DisclosureGap;
    plat::Rect frame = this->frame();
    frame.size.height += change;
    frame.origin.y -= change;
    setFrame(frame);
    addSubview(scrollView_.get());
    // The width follows the frame, which may have changed while the list was folded; the height is
    // the remembered one. A frame 400 wide gives the list 392.
    viewExpandedSize_.width = frame.size.width - DisclosureGap;
    scrollView_->setFrameSize({ viewExpandedSize_.width, viewExpandedSize_.height });
    if (expandButton_) expandButton_->setState(1);
    relayoutAlert();
}

void KXErrorsAlertView::relayoutAlert()
{
    // Only the nearest KXAlertView above is asked; without one, just the view's own frame changes.
    for (plat::View* view = superview(); view; view = view->superview())
        if (auto* alertView = plat::objectCast<KXAlertView>(view)) {
            alertView->layoutAll();
            return;
        }
}
