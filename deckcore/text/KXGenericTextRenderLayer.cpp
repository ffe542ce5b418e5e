/*
 * Draws a text object by lending its storage to a layout manager that every layer shares. A
 * drawing starts in predrawRegionWithDelegate, which fetches the text bounds; the storage is then
 * attached, the line fragments are walked to find the visible rectangle and glyph range, and the
 * result is drawn under a clip before the storage is detached. Attaching and detaching must stay
 * paired, because the shared manager serves one storage at a time. Bounding region and cache
 * answers come from the object's attributes without touching the shared pair.
 */
#include "deckcore/text/KXGenericTextRenderLayer.h"

#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/text/KXLayoutManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXGenericTextRenderLayer, "KXGenericTextRenderLayer")

namespace {

// Kept for the life of the process.
plat::Ref<KXLayoutManager>& sharedManager()
{
    // The holder is allocated and never deleted, so no destructor runs on the manager at process
    // exit.
    static auto* manager = new plat::Ref<KXLayoutManager>();
    return *manager;
}

plat::Ref<plat::TextContainer>& sharedContainer()
{
    static auto* container = new plat::Ref<plat::TextContainer>();
    return *container;
}

// Callers keep the object returned here, not quorObject, as the one to ask for that protocol; a
// null object gives null.
plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The approximate comparison's tolerance for two edges: relative, a zero edge counting as 1.
double edgeTolerance(double a, double b)
{
    // Edges 200 and 100 give 0.0005 * 200 = 0.1; two zero edges still give 0.0005, so the
    // tolerance never drops to zero.
    const double ma = a == 0 ? 1 : std::fabs(a);
    const double mb = b == 0 ? 1 : std::fabs(b);
    return 0.0005 * std::max(ma, mb);
}

} // namespace

plat::Ref<KXGenericTextRenderLayer> KXGenericTextRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    // All three answers are checked here because later methods use the layout attributes without
    // testing the query for null. Calling the constructor directly skips this check.
    plat::Object* textObjectAttributes = implementationOf(quorObject, KXTextObjectAttributes::protocol());
    plat::Object* textLayoutAttributes = implementationOf(quorObject, KXTextLayoutAttributes::protocol());
    plat::Object* textStorageAccessing = implementationOf(quorObject, KXCocoaTextStorageAccessing::protocol());
    if (!plat::query<KXTextObjectAttributes>(textObjectAttributes)
        || !plat::query<KXTextLayoutAttributes>(textLayoutAttributes)
        || !plat::query<KXCocoaTextStorageAccessing>(textStorageAccessing))
        return nullptr;
    return plat::make<KXGenericTextRenderLayer>(
        quorObject, cachingPolicy, textObjectAttributes, textLayoutAttributes, textStorageAccessing);
}

KXGenericTextRenderLayer::KXGenericTextRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* textObjectAttributes, plat::Object* textLayoutAttributes, plat::Object* textStorageAccessing)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , textObjectAttributes_(textObjectAttributes)
    , textLayoutAttributes_(textLayoutAttributes)
    , textStorageAccessing_(textStorageAccessing)
{
}

// MARK: The shared layout manager

void KXGenericTextRenderLayer::getSharedRenderingLayoutManagerTextContainer(
    KXLayoutManager** layoutManager, plat::TextContainer** textContainer)
{
    // Testing the manager alone is enough, since the manager and the container are made together.
    if (!sharedManager()) {
        sharedManager() = KXLayoutManager::create();
        // This size is only a start: each preparation replaces it.
        sharedContainer() = plat::TextContainer::create({ 1000000, 1000000 });
        // With tracking off, the container keeps the size that preparation gives it.
        sharedContainer()->setWidthTracksTextView(false);
        sharedContainer()->setHeightTracksTextView(false);
        sharedManager()->addTextContainer(sharedContainer());
    }
    if (layoutManager) *layoutManager = sharedManager().get();
    if (textContainer) *textContainer = sharedContainer().get();
}

KXLayoutManager* KXGenericTextRenderLayer::sharedRenderingLayoutManager()
{
    KXLayoutManager* manager = nullptr;
    getSharedRenderingLayoutManagerTextContainer(&manager, nullptr);
    return manager;
}

void KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(plat::TextStorage* storage,
    plat::Rect enclosingRect, KXLayoutManager** layoutManager, plat::TextContainer** textContainer)
{
    KXLayoutManager* manager = nullptr;
    plat::TextContainer* container = nullptr;
    getSharedRenderingLayoutManagerTextContainer(&manager, &container);
    // The height is left open so that lines past the bottom are still laid out; the cut is made
    // later against the enclosing rectangle.
    container->setContainerSize({ enclosingRect.size.width, std::numeric_limits<float>::max() });
    // A storage that is already attached stays as it is. Otherwise the previous one is released
    // first, so the manager is never listed by two storages. A null storage only resizes the
    // container.
    if (storage && manager->textStorage() != storage) {
        didFinishRenderingTextStorage();
        storage->addLayoutManager(manager);
    }
    if (layoutManager) *layoutManager = manager;
    if (textContainer) *textContainer = container;
}

void KXGenericTextRenderLayer::didFinishRenderingTextStorage()
{
    // Reads the holder directly, so that finishing before any drawing does not create the manager.
    // Repeated calls are harmless, as a manager without storage is left alone.
    KXLayoutManager* manager = sharedManager().get();
    if (!manager) return;
    if (plat::TextStorage* storage = manager->textStorage()) storage->removeLayoutManager(manager);
}

// MARK: Attributes and region

plat::TextStorage* KXGenericTextRenderLayer::textStorage()
{
    auto* accessing = plat::query<KXCocoaTextStorageAccessing>(textStorageAccessing_.get());
    return accessing ? accessing->cocoaTextStorage() : nullptr;
}

void KXGenericTextRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXTextAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXTextLayoutAttribute::protocol(), quorObject());
}

void KXGenericTextRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The region depends on the same attributes as the look, so a change to either set of
    // attributes affects both.
    fillVisualizationAttributesSet(set);
}

bool KXGenericTextRenderLayer::isEmpty()
{
    plat::TextStorage* storage = textStorage();
    return !storage || storage->length() == 0;
}

plat::Ref<KXRegion> KXGenericTextRenderLayer::calculateBoundingRegion()
{
    // Missing text and unusable bounds both give an empty region, not a null one.
    if (isEmpty()) return KXRegion::region();
    const plat::Rect bounds
        = plat::query<KXTextLayoutAttributes>(textLayoutAttributes_.get())->maximumVisibleBoundsForText();
    if (!plat::rectIsFinite(bounds) || plat::rectIsEmpty(bounds)) return KXRegion::region();
    return KXRegion::regionWithRect(bounds);
}

void KXGenericTextRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion*, const plat::AffineTransform&,
    const KXTransformationIntent* intent)
{
    if (validness) *validness = 1.0f;
    if (evaluator)
        *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, true, true, true);
    if (includeScaling) *includeScaling = true;
    // The intent's third member is 1 while the object is skewed continuously.
    if (includeSkewing) *includeSkewing = !(intent && intent->reserved[0] == 1);
    // Without an intent, both skewing and rotation stay included.
    if (includeRotation) *includeRotation = !(intent && intent->rotation == 3);
    if (includeDevicePointAligning) *includeDevicePointAligning = true;
}

// MARK: Drawing

void KXGenericTextRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    renderTextInRegionEnclosedByRect(
        region, plat::query<KXTextLayoutAttributes>(textLayoutAttributes_.get())->maximumVisibleBoundsForText());
}

void KXGenericTextRenderLayer::renderTextInRegionEnclosedByRect(const KXRegion*, plat::Rect enclosingRect)
{
    // The reference keeps the storage alive until it has been detached below.
    plat::Ref<plat::TextStorage> storage(textStorage());
    if (!storage || storage->length() == 0) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // These exits come before attaching, so they need no detach. A return added after the
    // preparation must call didFinishRenderingTextStorage first.
    if (!context || !plat::rectIsFinite(enclosingRect) || enclosingRect.size.width <= 0
        || enclosingRect.size.height <= 0)
        return;
    KXLayoutManager* manager = nullptr;
    plat::TextContainer* container = nullptr;
    prepareForRenderingTextStorageEnclosedByRect(storage.get(), enclosingRect, &manager, &container);
    plat::Rect visible;
    plat::Range glyphs;
    calculateLayoutInfoForTextContainer(container, enclosingRect,
        plat::query<KXTextLayoutAttributes>(textLayoutAttributes_.get())->textBlockVerticalAlignment(), &visible,
        &glyphs);
    if (glyphs.length > 0 && !plat::rectIsNull(visible)) {
        context->saveGState();
        // The glyph range may include a line that crosses the bottom edge; this clip cuts it
        // there.
        context->clipToRect(visible);
        // Backgrounds go first so that they lie beneath the glyphs. Both calls take the aligned
        // origin, which moves the whole block.
        manager->drawBackgroundForGlyphRange(glyphs, visible.origin);
        manager->drawGlyphsForGlyphRange(glyphs, visible.origin);
        context->restoreGState();
    }
    didFinishRenderingTextStorage();
}

plat::Rect KXGenericTextRenderLayer::lineFragmentRectForGlyphAtIndex(
    plat::LayoutManager* layoutManager, uint64_t glyphIndex, plat::Range* effectiveGlyphRange)
{
    return layoutManager->lineFragmentRectForGlyphAtIndex(size_t(glyphIndex), effectiveGlyphRange);
}

void KXGenericTextRenderLayer::calculateLayoutInfoForTextContainer(plat::TextContainer* container,
    plat::Rect enclosingRect, int64_t verticalAlignment, plat::Rect* visibleTextRect, plat::Range* visibleGlyphRange)
{
    // The outputs start as "nothing to draw", so every early return below leaves the caller a
    // valid answer.
    if (visibleTextRect) *visibleTextRect = plat::rectNull();
    if (visibleGlyphRange) *visibleGlyphRange = {};
    plat::LayoutManager* manager = container ? container->layoutManager() : nullptr;
    plat::TextStorage* storage = manager ? manager->textStorage() : nullptr;
    if (!storage) return;
    const uint64_t textLength = storage->length();
    const uint64_t glyphCount = manager->numberOfGlyphs();
    // The limit is in container coordinates, starting at zero; the enclosing origin is added only
    // after the walk.
    const plat::Rect limit { 0, 0, enclosingRect.size.width, enclosingRect.size.height };

    plat::Rect used = plat::rectNull();
    uint64_t glyphIndex = 0, end = 0;
    bool roomToSpare = false;
    while (glyphIndex < glyphCount) {
        // The range check below subtracts from glyphCount after testing the length, so a huge
        // location cannot wrap round and pass.
        plat::Range fragmentGlyphs;
        const plat::Rect fragment = lineFragmentRectForGlyphAtIndex(manager, glyphIndex, &fragmentGlyphs);
        // A fragment that does not move the index on ends the walk with what was found so far.
        if (fragmentGlyphs.length == 0 || fragmentGlyphs.length > glyphCount
            || fragmentGlyphs.location > glyphCount - fragmentGlyphs.length
            || fragmentGlyphs.location + fragmentGlyphs.length <= glyphIndex)
            break;
        // The end is recorded before the overflow test, so the line crossing the bottom keeps its
        // glyphs. With a height of 100 and lines of 30, the fourth ends at 120, beyond 100 + 0.06:
        // all four lines are drawn, but the used height is cut to 100.
        end = fragmentGlyphs.location + fragmentGlyphs.length;
        used = plat::rectUnion(used, fragment);
        glyphIndex = end;
        const double tolerance = edgeTolerance(fragment.maxY(), limit.maxY());
        if (fragment.maxY() > limit.maxY() + tolerance) {
            used = plat::rectIntersection(used, limit);
            break;
        }
        // The walk stops once a fragment covers the last character, and only then can there be
        // room to spare. A walk that ends in any other way leaves the block at the top.
        const plat::Range characters = manager->characterRangeForGlyphRange(fragmentGlyphs);
        if (characters.location + characters.length < textLength) continue;
        roomToSpare = fragment.maxY() < limit.maxY() - tolerance;
        break;
    }
    if (plat::rectIsNull(used) || end == 0) return;

    plat::Rect visible = plat::rectOffset(used, enclosingRect.origin.x, enclosingRect.origin.y);
    // For an enclosing y of 10, height 100 and used height 60, value 2 puts the block at 10 + 100
    // - 60 = 50, value 1 at 60 - 30 = 30, and other values leave it at the top.
    if (roomToSpare) {
        if (verticalAlignment == 2)
            visible.origin.y = enclosingRect.origin.y + enclosingRect.size.height - visible.size.height;
        else if (verticalAlignment == 1)
            visible.origin.y = plat::rectMidY(enclosingRect) - visible.size.height / 2;
    }
    if (visibleTextRect) *visibleTextRect = visible;
    // The range starts at glyph 0 because text is only ever cut at the bottom.
    if (visibleGlyphRange) *visibleGlyphRange = { 0, end };
}
