#include "platform/text/LayoutManager.h"

#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

namespace plat {

QUOR_DEFINE_CLASS(LayoutManager, "NSLayoutManager")

struct LayoutManager::Layout { };

LayoutManager::LayoutManager() = default;

Ref<LayoutManager> LayoutManager::create() { return make<LayoutManager>(); }

LayoutManager::~LayoutManager()
{
    for (auto& container : containers_) container->setLayoutManager(nullptr);
}

void LayoutManager::setTextStorage(TextStorage* storage) { textStorage_ = storage; }

void LayoutManager::addTextContainer(Ref<TextContainer> container)
{
    if (!container) return;
    container->setLayoutManager(this);
    containers_.push_back(std::move(container));
}

void LayoutManager::removeTextContainerAtIndex(size_t index)
{
    if (index >= containers_.size()) return;
    containers_[index]->setLayoutManager(nullptr);
    containers_.erase(containers_.begin() + ptrdiff_t(index));
}

void LayoutManager::textContainerChangedGeometry(TextContainer*) { }

void LayoutManager::setHyphenationFactor(float factor) { hyphenationFactor_ = factor; }

void LayoutManager::textStorageEdited(TextStorage*, unsigned, Range, ptrdiff_t) { }

void LayoutManager::invalidateLayout() { }

void LayoutManager::ensureLayoutForTextContainer(TextContainer*) { }

size_t LayoutManager::numberOfGlyphs() { return 0; }

Glyph LayoutManager::glyphAtIndex(size_t) { return 0; }

size_t LayoutManager::getGlyphs(Range, Glyph*) { return 0; }

Range LayoutManager::glyphRangeForCharacterRange(Range, Range* actualCharacterRange)
{
    if (actualCharacterRange) *actualCharacterRange = {};
    return {};
}

Range LayoutManager::characterRangeForGlyphRange(Range, Range* actualGlyphRange)
{
    if (actualGlyphRange) *actualGlyphRange = {};
    return {};
}

size_t LayoutManager::characterIndexForGlyphAtIndex(size_t) { return 0; }

Font* LayoutManager::fontOfGlyphAtIndex(size_t) { return nullptr; }

Range LayoutManager::glyphRangeForTextContainer(TextContainer*) { return {}; }

TextContainer* LayoutManager::textContainerForGlyphAtIndex(size_t, Range*) { return nullptr; }

Rect LayoutManager::lineFragmentRectForGlyphAtIndex(size_t, Range*) { return {}; }

Rect LayoutManager::lineFragmentUsedRectForGlyphAtIndex(size_t, Range*) { return {}; }

Point LayoutManager::locationForGlyphAtIndex(size_t) { return {}; }

Rect LayoutManager::boundingRectForGlyphRange(Range, TextContainer*) { return {}; }

Range LayoutManager::glyphRangeForBoundingRect(Rect, TextContainer*) { return {}; }

Rect LayoutManager::usedRectForTextContainer(TextContainer*) { return {}; }

size_t LayoutManager::glyphIndexForPoint(Point, TextContainer*, double*) { return 0; }

size_t LayoutManager::characterIndexForPoint(Point, TextContainer*, double*) { return 0; }

size_t LayoutManager::numberOfLineFragments() { return 0; }

void LayoutManager::drawBackgroundForGlyphRange(Range, Point) { }

void LayoutManager::drawGlyphsForGlyphRange(Range, Point) { }

void LayoutManager::showPackedGlyphs(std::span<const Glyph>, std::span<const Size>, Range, Point, Font*, Color*, Size)
{
}

void LayoutManager::drawUnderlineForGlyphRange(Range, int64_t, double, Rect, Range, Point) { }

void LayoutManager::drawStrikethroughForGlyphRange(Range, int64_t, double, Rect, Range, Point) { }

uint64_t LayoutManager::layoutsBuiltForTesting() const { return 0; }

} // namespace plat
