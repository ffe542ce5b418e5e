#include "deckcore/text/KXHeadlineLayoutManager.h"

QUOR_DEFINE_CLASS(KXHeadlineLayoutManager, "KXHeadlineLayoutManager")

plat::Ref<KXHeadlineLayoutManager> KXHeadlineLayoutManager::create() { return plat::make<KXHeadlineLayoutManager>(); }

void KXHeadlineLayoutManager::setOutlineColor(plat::Color* color) { outlineColor_ = color; }
void KXHeadlineLayoutManager::setBackground(KXGraphics* background) { background_ = background; }
void KXHeadlineLayoutManager::drawGlyphsForGlyphRange(plat::Range, plat::Point) { }
void KXHeadlineLayoutManager::drawPath(plat::BezierPath*) { }
