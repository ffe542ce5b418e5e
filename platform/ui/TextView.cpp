/*
 * Joins a text storage, a layout manager and a container into one text system, and sizes, draws
 * and archives a view on top of it. Text goes into the storage; drawing and measuring ask the
 * layout manager for glyph ranges and rectangles, which the inset then shifts from container to
 * view coordinates. A container that tracks the view takes its width from the bounds and inset, so
 * syncContainerWidth has to run after either changes and before layout is measured. The selection,
 * marked range and typing attributes are shared state that drawing and caret placement read.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Assert.h"
#include "platform/text/Font.h"
#include "platform/text/SpellChecker.h"
#include "platform/ui/TextViewPrivate.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(TextView, "NSTextView", [](Class& c) { c.adopt(Coding::protocol()); })

namespace {

// The caret's width.
constexpr double kCaretWidth = 1;

Dictionary defaultTypingAttributes()
{
    Dictionary attributes;
    attributes.set(FontAttributeName, Value(Font::createWithName("Helvetica", 12)));
    return attributes;
}

// Keeps NaN and infinity out of the size arithmetic; std::max(0.0, v) alone would let infinity
// through.
double usable(double v, double fallback) { return ui::finite(v) ? v : fallback; }

} // namespace

TextView::TextView()
    : d_(std::make_unique<Private>())
{
    d_->storage = TextStorage::create();
    d_->manager = LayoutManager::create();
    // The height of 1e7 leaves the text room to grow downwards. The width of 0 is a placeholder
    // until initWithFrame sets the frame and syncs it.
    d_->container = TextContainer::create({ 0, 1e7 });
    d_->container->setWidthTracksTextView(true);
    d_->manager->addTextContainer(d_->container);
    d_->storage->addLayoutManager(d_->manager.get());
    d_->background = Color::white();
    d_->insertionPointColor = Color::black();
    typing_ = defaultTypingAttributes();
}

TextView::~TextView()
{
    // The caret's timer holds the view weakly; it has nothing left to blink.
    if (auto* timer = objectCast<Timer>(d_->blinkTimer.get())) timer->invalidate();
}

Ref<TextView> TextView::create(Rect frame)
{
    auto view = make<TextView>();
    view->initWithFrame(frame);
    return view;
}

Ref<TextView> TextView::createWithTextContainer(Rect frame, TextContainer* container)
{
    auto view = make<TextView>();
    view->initWithFrame(frame, container);
    return view;
}

// Without a container the parts made by the constructor stay. A container that already has a
// layout manager brings that manager, and the manager's storage if it has one; a container without
// a manager is put into the view's own.
void TextView::initWithFrame(Rect frame, TextContainer* container)
{
    if (container) {
        Ref<TextContainer> keep(container);
        LayoutManager* manager = container->layoutManager();
        if (!manager) {
            // The constructor's container sits at index 0 and has to go first, so that the given
            // one takes its place rather than following it.
            d_->manager->removeTextContainerAtIndex(0);
            d_->manager->addTextContainer(keep);
            manager = d_->manager.get();
        } else {
            // Must come before d_->manager is reassigned, while the old manager can still be
            // named; otherwise the view's storage would keep laying out through it.
            d_->storage->removeLayoutManager(d_->manager.get());
            d_->manager = manager;
            if (TextStorage* storage = manager->textStorage())
                d_->storage = storage;
            else
                d_->storage->addLayoutManager(manager);
        }
        d_->container = keep;
    }
    // The frame comes after the container is settled, since the sync reads the new bounds and
    // writes to whichever container the view ended up with.
    setFrame(frame);
    syncContainerWidth();
}

// MARK: Text system

TextStorage* TextView::textStorage() const { return d_->storage.get(); }
LayoutManager* TextView::layoutManager() const { return d_->manager.get(); }
TextContainer* TextView::textContainer() const { return d_->container.get(); }

// Swaps the manager but keeps the storage and the view's own container, so the text survives. Null
// or the current manager changes nothing.
void TextView::replaceLayoutManager(LayoutManager* manager)
{
    if (!manager || manager == d_->manager.get()) return;
    Ref<LayoutManager> keep(manager);
    Ref<LayoutManager> old = d_->manager;
    const auto& containers = old->textContainers();
    // Counting down keeps the remaining indices valid as entries are removed: with two containers
    // it removes 1, then 0. The container must leave the old manager before the new one takes it.
    for (size_t i = containers.size(); i-- > 0;) old->removeTextContainerAtIndex(i);
    d_->storage->removeLayoutManager(old.get());
    manager->addTextContainer(d_->container);
    d_->storage->addLayoutManager(manager);
    d_->manager = keep;
    setNeedsDisplay(true);
}

Point TextView::textContainerOrigin() const { return Point(inset_.width, inset_.height); }

void TextView::setTextContainerInset(Size inset)
{
    // Negative and non-finite insets become 0, so the text origin never lies left of or above the
    // view's bounds origin.
    inset_ = Size(std::max(0.0, usable(inset.width, 0)), std::max(0.0, usable(inset.height, 0)));
    syncContainerWidth();
    setNeedsDisplay(true);
}

// The inset counts on both sides: a view 200 wide with an inset of 5 gives a container of 190, and
// one 8 wide gives 0 rather than -2. The container's height is kept.
void TextView::syncContainerWidth()
{
    if (!d_->container->widthTracksTextView()) return;
    double width = std::max(0.0, usable(bounds().size.width, 0) - 2 * inset_.width);
    Size size = d_->container->containerSize();
    // Drawing calls this each time, so an unchanged width must not disturb the finished layout.
    if (size.width == width) return;
    d_->container->setContainerSize(Size(width, size.height));
    // The manager is told after the new size is in place, so that it lays out against the new
    // width.
    d_->manager->textContainerChangedGeometry(d_->container.get());
}

std::string TextView::string() const { return d_->storage->string(); }

// Replaces the whole text directly in the storage, without asking shouldChangeTextInRanges. The
// new text takes the typing attributes.
void TextView::setString(std::string_view text)
{
    breakUndoCoalescing();
    // The marked range counts positions in the old text and would point at the wrong characters in
    // the new one.
    marked_ = {};
    auto replacement = AttributedString::createWithUTF8(text, typing_);
    d_->storage->replaceCharactersInRange(Range { 0, d_->storage->length() }, *replacement);
    sizeToFit();
    setSelectedRange({ d_->storage->length(), 0 });
    setNeedsDisplay(true);
}

// MARK: Flags and appearance

void TextView::setEditable(bool flag)
{
    editable_ = flag;
    // Together with setSelectable, which clears editable when selection is switched off, this
    // keeps editable text selectable.
    if (flag) selectable_ = true;
    // Read-only text cannot go on being composed, so the marked range is dropped.
    if (!flag) marked_ = {};
    setNeedsDisplay(true);
}

void TextView::setSelectable(bool flag)
{
    selectable_ = flag;
    if (!flag) editable_ = false;
    setNeedsDisplay(true);
}

void TextView::setDrawsBackground(bool flag)
{
    if (drawsBackground_ == flag) return;
    drawsBackground_ = flag;
    setNeedsDisplay(true);
}

Color* TextView::backgroundColor() const { return d_->background.get(); }

void TextView::setBackgroundColor(Color* color)
{
    // Null brings back the constructor's white instead of leaving the view without a color.
    d_->background = color ? Ref<Color>(color) : Color::white();
    setNeedsDisplay(true);
}

Color* TextView::insertionPointColor() const { return d_->insertionPointColor.get(); }

void TextView::setInsertionPointColor(Color* color)
{
    d_->insertionPointColor = color ? Ref<Color>(color) : Color::black();
    setNeedsDisplay(true);
}

// drawRect fills the whole dirty rectangle with the background, so full alpha there is enough to
// cover what lies behind.
bool TextView::isOpaque() const { return drawsBackground_ && d_->background && d_->background->alpha() >= 1; }

// MARK: Sizing

void TextView::sizeToFit()
{
    // The width has to be right first, since it decides where lines wrap and so how tall the used
    // rectangle is.
    syncContainerWidth();
    d_->manager->ensureLayoutForTextContainer(d_->container.get());
    Rect used = d_->manager->usedRectForTextContainer(d_->container.get());
    Size size = frame().size;
    if (verticallyResizable_) {
        // Rounded up so that a fraction of the last line is not cut off: a used height of 36.4
        // with an inset of 4 gives 44.4, then 45.
        double height = std::ceil(usable(used.maxY(), 0) + 2 * inset_.height);
        // std::clamp needs its lower bound no greater than its upper. If the minimum exceeds the
        // maximum, the maximum wins: 50 and 30 give the bounds 30 and 30.
        size.height = std::clamp(height, std::min(minSize_.height, maxSize_.height), maxSize_.height);
    }
    if (horizontallyResizable_) {
        double width = std::ceil(usable(used.maxX(), 0) + 2 * inset_.width);
        size.width = std::clamp(width, std::min(minSize_.width, maxSize_.width), maxSize_.width);
    }
    if (size.width != frame().size.width || size.height != frame().size.height) setConstrainedFrameSize(size);
}

// Takes the size as given; the minimum and maximum are applied in sizeToFit. The container follows
// the new width at once.
void TextView::setConstrainedFrameSize(Size size)
{
    setFrameSize(size);
    syncContainerWidth();
}

// MARK: Drawing

void TextView::drawViewBackgroundInRect(Rect rect)
{
    if (!drawsBackground_ || !d_->background) return;
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    context->saveGState();
    context->setFillColorWithColor(d_->background.get());
    context->fillRect(rect);
    context->restoreGState();
}

// Paints back to front: background, selection, glyphs, spelling marks, composition underline,
// caret. Each step that sets a color saves and restores the graphics state, so its color does not
// leak into the next.
void TextView::drawRect(Rect dirtyRect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    syncContainerWidth();
    drawViewBackgroundInRect(dirtyRect);
    Point origin = textContainerOrigin();
    // Layout works in container coordinates, so the dirty rectangle is moved back by the origin:
    // with an inset height of 4, a y of 100 becomes 96.
    Rect inContainer(
        dirtyRect.origin.x - origin.x, dirtyRect.origin.y - origin.y, dirtyRect.size.width, dirtyRect.size.height);
    LayoutManager* manager = d_->manager.get();

    // The selection lies under the text.
    if (selectable_ && isFirstResponder() && !(selection_.size() == 1 && selection_.front().length == 0)) {
        context->saveGState();
        context->setRGBFillColor(0.71, 0.84, 1.0, 1);
        for (const Range& r : selection_) {
            // Among several ranges some may be empty, and those have nothing to fill.
            if (r.length == 0) continue;
            for (const Rect& rect : selectionRects(r)) context->fillRect(rect);
        }
        context->restoreGState();
    }

    // Only glyphs that meet the dirty rectangle are drawn, which keeps a small redraw of a long
    // text cheap.
    Range glyphs = manager->glyphRangeForBoundingRect(inContainer, d_->container.get());
    if (glyphs.length > 0) {
        manager->drawBackgroundForGlyphRange(glyphs, origin);
        manager->drawGlyphsForGlyphRange(glyphs, origin);
    }

    // Misspelled words: a dotted red line under each.
    if (spellChecking_) {
        const std::vector<Range> words = misspelledRanges();
        if (!words.empty()) {
            context->saveGState();
            context->setRGBFillColor(0.9, 0.1, 0.1, 1);
            // Dots are 2 wide and start every 3 units as long as one more unit fits: a word from 0
            // to 10 gets dots at 0, 3, 6 and 9.
            for (const Range& word : words)
                for (const Rect& rect : selectionRects(word))
                    for (double x = rect.origin.x; x + 1 <= rect.maxX(); x += 3)
                        context->fillRect(Rect(x, rect.maxY() - 2, 2, 2));
            context->restoreGState();
        }
    }

    // What an input method composes is underlined.
    if (marked_.length > 0) {
        context->saveGState();
        context->setFillColorWithColor(d_->insertionPointColor.get());
        for (const Rect& rect : selectionRects(marked_))
            context->fillRect(Rect(rect.origin.x, rect.maxY() - 2, rect.size.width, 1));
        context->restoreGState();
    }

    if (shouldDrawInsertionPoint()) {
        Rect caret = insertionPointRect();
        context->saveGState();
        context->setFillColorWithColor(d_->insertionPointColor.get());
        context->fillRect(caret);
        context->restoreGState();
    }
}

void TextView::setContinuousSpellCheckingEnabled(bool flag)
{
    if (spellChecking_ == flag) return;
    spellChecking_ = flag;
    setNeedsDisplay(true);
}

// Every drawing pass asks for these, so the result is cached and worked out again only when the
// text or the checker's generation differs. The generation catches a change in the checker while
// the text stays the same.
std::vector<Range> TextView::misspelledRanges()
{
    if (!spellChecking_) return {};
    SpellChecker& checker = SpellChecker::shared();
    const std::u16string& text = d_->storage->characters();
    // The flag forces the first check, when the stored text and generation do not yet belong to
    // any result.
    if (!d_->spellingValid || d_->spellingGeneration != checker.generation() || d_->spellingText != text) {
        d_->misspelled = checker.misspelledRanges(text);
        d_->spellingText = text;
        d_->spellingGeneration = checker.generation();
        d_->spellingValid = true;
    }
    return d_->misspelled;
}

// The caret needs editable text, keyboard focus and exactly one empty selection; a second range or
// any selected character hides it.
bool TextView::shouldDrawInsertionPoint() const
{
    return editable_ && selection_.size() == 1 && selection_.front().length == 0 && isFirstResponder() && d_->caretOn;
}

// Gives one rectangle for each line the range touches, in view coordinates. The horizontal extent
// comes from the glyphs and the vertical from the line fragment, so a highlight fills the line's
// height even over small glyphs.
std::vector<Rect> TextView::selectionRects(Range range)
{
    std::vector<Rect> out;
    LayoutManager* manager = d_->manager.get();
    // Lines are walked in glyph positions, which need not match character positions one to one.
    Range glyphs = manager->glyphRangeForCharacterRange(range);
    Point origin = textContainerOrigin();
    uint64_t g = glyphs.location;
    while (g < glyphs.end()) {
        Range line;
        Rect fragment = manager->lineFragmentRectForGlyphAtIndex(g, &line);
        // An empty line range would not move the walk forward, so it ends here.
        if (line.length == 0) break;
        // The part of the range on this line. Glyphs 5 to 25 over lines of ten give {5, 5}, {10,
        // 10} and {20, 5}.
        Range piece { std::max(g, line.location), std::min(glyphs.end(), line.end()) - std::max(g, line.location) };
        Rect box = manager->boundingRectForGlyphRange(piece, d_->container.get());
        out.push_back(
            Rect(box.origin.x + origin.x, fragment.origin.y + origin.y, box.size.width, fragment.size.height));
        g = line.end();
    }
    return out;
}

Rect TextView::insertionPointRect()
{
    if (selection_.size() != 1 || selection_.front().length != 0) return Rect();
    return firstRectForCharacterRange(selection_.front());
}

// A range with characters yields the rectangle of its first line only; an empty one yields the
// caret's place. The range is clipped to the text first, so later lookups work with positions
// inside it.
Rect TextView::firstRectForCharacterRange(Range range)
{
    uint64_t length = d_->storage->length();
    range = textview::clip(range, length);
    if (range.length > 0) {
        std::vector<Rect> rects = selectionRects(range);
        return rects.empty() ? Rect() : rects.front();
    }
    // Caret positions come from laid out lines, so the width must be current before the glyphs are
    // asked for.
    syncContainerWidth();
    LayoutManager* manager = d_->manager.get();
    Point origin = textContainerOrigin();
    uint64_t index = range.location;
    size_t glyphCount = manager->numberOfGlyphs();
    if (glyphCount == 0) {
        // An empty text: the caret stands where the first line would, as tall as the typing font.
        double height = 15;
        // Subtracting the descent means it counts as negative below the baseline: ascent 9,
        // descent -3 and leading 0 give 12. Without a font the height stays 15.
        if (Font* font = typing_[FontAttributeName].asObject<Font>())
            height = std::ceil(font->ascent() - font->descent() + font->leading());
        double padding = d_->container->lineFragmentPadding();
        return Rect(origin.x + padding, origin.y, kCaretWidth, height);
    }
    // At the end there is no character to stand before, so the last one is measured and the caret
    // goes to its right edge. Taking length - 1 relies on the empty case having returned above.
    bool atEnd = index >= length;
    Range glyph = manager->glyphRangeForCharacterRange({ atEnd ? length - 1 : index, 1 });
    // Held to the last glyph, so a position past the laid out glyphs still finds a line.
    size_t g = std::min<size_t>(glyph.location, glyphCount - 1);
    Range line;
    Rect fragment = manager->lineFragmentRectForGlyphAtIndex(g, &line);
    Rect box = manager->boundingRectForGlyphRange({ g, 1 }, d_->container.get());
    double x = atEnd ? box.maxX() : box.origin.x;
    if (atEnd) {
        // After a paragraph's end the caret starts the next, empty line.
        char16_t last = d_->storage->characters()[length - 1];
        // The fragment found belongs to the line just ended, so the caret goes to its bottom edge
        // and borrows its height: a fragment at y 14 and 14 tall puts it at 28 plus the inset.
        if (last == u'\n' || last == u'\r' || last == 0x2029) {
            double padding = d_->container->lineFragmentPadding();
            return Rect(origin.x + padding, origin.y + fragment.maxY(), kCaretWidth, fragment.size.height);
        }
    }
    // Rounding x down starts the narrow caret on a whole coordinate.
    return Rect(std::floor(x + origin.x), fragment.origin.y + origin.y, kCaretWidth, fragment.size.height);
}

// MARK: Archive

void TextView::encodeWithCoder(KeyedArchiver& coder) const
{
    // The keys and dictionary entries must match those initWithCoder reads. The selection, the
    // marked range and the size limits are not written.
    Rect f = frame();
    coder.encodeValue(Value(Dictionary { { "x", Value(f.origin.x) }, { "y", Value(f.origin.y) },
                          { "width", Value(f.size.width) }, { "height", Value(f.size.height) } }),
        "NSFrame");
    coder.encodeBool(editable_, "NSEditable");
    coder.encodeBool(selectable_, "NSSelectable");
    coder.encodeBool(richText_, "NSRichText");
    coder.encodeBool(drawsBackground_, "NSDrawsBackground");
    coder.encodeBool(allowsUndo_, "NSAllowsUndo");
    coder.encodeBool(spellChecking_, "NSContinuousSpellChecking");
    coder.encodeObject(d_->background.get(), "NSBackgroundColor");
    coder.encodeObject(d_->insertionPointColor.get(), "NSInsertionPointColor");
    // The text is copied into a separate attributed string, so the archive holds characters and
    // attributes but not the storage object with its layout managers.
    auto text = AttributedString::createWithAttributedString(*d_->storage);
    coder.encodeObject(text.get(), "NSAttributedString");
    coder.encodeValue(Value(typing_), "NSTypingAttributes");
    Size container = d_->container->containerSize();
    coder.encodeValue(Value(Dictionary { { "width", Value(container.width) }, { "height", Value(container.height) },
                          { "padding", Value(d_->container->lineFragmentPadding()) } }),
        "NSTextContainerSize");
    coder.encodeValue(Value(Dictionary { { "width", Value(inset_.width) }, { "height", Value(inset_.height) } }),
        "NSTextContainerInset");
    coder.encodeBool(verticallyResizable_, "NSVerticallyResizable");
    coder.encodeBool(horizontallyResizable_, "NSHorizontallyResizable");
}

namespace {
// A missing dictionary or key, a value that is not a number and a non-finite number all give the
// fallback. Negative numbers pass, so callers that cannot take them clamp the result.
double numberIn(const Value& dictionary, const char* key, double fallback)
{
    if (!dictionary.isDictionary()) return fallback;
    const Value* v = dictionary.asDictionary().find(key);
    if (!v || !v->isNumber()) return fallback;
    return usable(v->asDouble(), fallback);
}
} // namespace

// Restores over the constructor's defaults and accepts partial archives: an absent or unusable
// entry falls back instead of failing, and the result is always true.
bool TextView::initWithCoder(KeyedUnarchiver& coder)
{
    Value f = coder.decodeValue("NSFrame");
    Rect frame(numberIn(f, "x", 0), numberIn(f, "y", 0), std::max(0.0, numberIn(f, "width", 0)),
        std::max(0.0, numberIn(f, "height", 0)));
    // These flags are on unless the archive says otherwise, hence the check that the key is there
    // at all.
    editable_ = coder.containsValueForKey("NSEditable") ? coder.decodeBool("NSEditable") : true;
    selectable_ = coder.containsValueForKey("NSSelectable") ? coder.decodeBool("NSSelectable") : true;
    richText_ = coder.containsValueForKey("NSRichText") ? coder.decodeBool("NSRichText") : true;
    drawsBackground_ = coder.containsValueForKey("NSDrawsBackground") ? coder.decodeBool("NSDrawsBackground") : true;
    allowsUndo_ = coder.containsValueForKey("NSAllowsUndo") ? coder.decodeBool("NSAllowsUndo") : true;
    spellChecking_ = coder.decodeBool("NSContinuousSpellChecking");
    // A color that cannot be decoded leaves the constructor's in place, so neither one becomes
    // null.
    if (Ref<Color> c = coder.decodeObjectOfClass<Color>("NSBackgroundColor")) d_->background = c;
    if (Ref<Color> c = coder.decodeObjectOfClass<Color>("NSInsertionPointColor")) d_->insertionPointColor = c;
    Value typing = coder.decodeValue("NSTypingAttributes");
    if (typing.isDictionary()) typing_ = typing.asDictionary();
    Value container = coder.decodeValue("NSTextContainerSize");
    // The archived width matters only if the container does not track the view; otherwise the sync
    // further down replaces it.
    d_->container->setContainerSize(Size(numberIn(container, "width", 0), numberIn(container, "height", 1e7)));
    d_->container->setLineFragmentPadding(numberIn(container, "padding", 5));
    Value inset = coder.decodeValue("NSTextContainerInset");
    inset_ = Size(std::max(0.0, numberIn(inset, "width", 0)), std::max(0.0, numberIn(inset, "height", 0)));
    verticallyResizable_
        = coder.containsValueForKey("NSVerticallyResizable") ? coder.decodeBool("NSVerticallyResizable") : true;
    horizontallyResizable_ = coder.decodeBool("NSHorizontallyResizable");
    setFrame(frame);
    if (Ref<AttributedString> text = coder.decodeObjectOfClass<AttributedString>("NSAttributedString"))
        d_->storage->setAttributedString(*text);
    // Runs after the frame, inset and container size are restored, since the width is worked out
    // from all three.
    syncContainerWidth();
    // The caret at the end; the archived typing attributes stay.
    applySelection({ Range { d_->storage->length(), 0 } }, false, false);
    return true;
}

} // namespace plat
