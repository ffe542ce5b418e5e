#include "deckcore/text/KXLayoutManager.h"

#include "platform/graphics/BezierPath.h"
#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"

QUOR_DEFINE_CLASS(KXLayoutManager_KXGlyphDrawingInfo, "KXLayoutManager_KXGlyphDrawingInfo")
QUOR_DEFINE_CLASS(KXTextUnderlineRenderingInfo, "KXTextUnderlineRenderingInfo")
QUOR_DEFINE_CLASS(KXLayoutManager, "KXLayoutManager")

KXLayoutManager_KXGlyphDrawingInfo* KXLayoutManager_KXGlyphDrawingInfo::glyphDrawingInfoForContext(
    plat::GraphicsContext*)
{
    return nullptr;
}
void KXLayoutManager_KXGlyphDrawingInfo::attachFontToContext(plat::Font*, plat::GraphicsContext*) { }
void KXLayoutManager_KXGlyphDrawingInfo::attachTextDrawingModeToContext(int32_t, plat::GraphicsContext*) { }
void KXLayoutManager_KXGlyphDrawingInfo::attachTextStrokingModeToContext(int32_t, plat::GraphicsContext*) { }
void KXLayoutManager_KXGlyphDrawingInfo::attachLineWidthToContext(float, plat::GraphicsContext*) { }
void KXLayoutManager_KXGlyphDrawingInfo::
    attachFillColorStrokeColorColorBoundsForTextContainerForGlyphAtIndexAtLayoutManagerToContext(
        plat::Color*, plat::Color*, size_t, plat::LayoutManager*, plat::GraphicsContext*)
{
}
bool KXLayoutManager_KXGlyphDrawingInfo::attachColor(plat::Color*, const char*, plat::GraphicsContext*)
{
    return false;
}

KXTextUnderlineRenderingInfo::KXTextUnderlineRenderingInfo(const plat::Dictionary&, plat::Range characterRange)
    : characterRange_(characterRange)
{
}
plat::Ref<KXTextUnderlineRenderingInfo> KXTextUnderlineRenderingInfo::create(
    const plat::Dictionary& attributes, plat::Range characterRange)
{
    return plat::make<KXTextUnderlineRenderingInfo>(attributes, characterRange);
}
bool KXTextUnderlineRenderingInfo::isAdjacent(const KXTextUnderlineRenderingInfo&) const { return false; }
bool KXTextUnderlineRenderingInfo::joinInfo(const KXTextUnderlineRenderingInfo&) { return false; }
bool KXTextUnderlineRenderingInfo::shouldUseSystemImplementationForRendering() const { return true; }
bool KXTextUnderlineRenderingInfo::isEqual(const plat::Object* other) const { return other == this; }
size_t KXTextUnderlineRenderingInfo::hash() const { return 0; }

plat::Ref<KXLayoutManager> KXLayoutManager::create() { return plat::make<KXLayoutManager>(); }

void KXLayoutManager::drawGlyphsForGlyphRange(plat::Range glyphRange, plat::Point origin)
{
    plat::LayoutManager::drawGlyphsForGlyphRange(glyphRange, origin);
}

void KXLayoutManager::showPackedGlyphs(std::span<const plat::Glyph> glyphs, std::span<const plat::Size> advances,
    plat::Range glyphRange, plat::Point point, plat::Font* font, plat::Color* color, plat::Size printingAdjustment)
{
    plat::LayoutManager::showPackedGlyphs(glyphs, advances, glyphRange, point, font, color, printingAdjustment);
}

void KXLayoutManager::drawUnderlineForGlyphRange(plat::Range glyphRange, int64_t underlineType, double baselineOffset,
    plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange, plat::Point containerOrigin)
{
    plat::LayoutManager::drawUnderlineForGlyphRange(
        glyphRange, underlineType, baselineOffset, lineFragmentRect, lineFragmentGlyphRange, containerOrigin);
}

void KXLayoutManager::quorDrawUnderlineForGlyphRange(
    plat::Range, int64_t, double, plat::Rect, plat::Range, plat::Point, KXTextUnderlineRenderingInfo*)
{
}

plat::Ref<plat::BezierPath> KXLayoutManager::underlineBezierPathForGlyphRange(plat::Range, int64_t, double, plat::Rect,
    plat::Range, plat::Point, plat::TextContainer*, KXTextUnderlineRenderingInfo*)
{
    return plat::BezierPath::bezierPath();
}
