#include "paintkit/paint/BTBrushTool.h"

QUOR_DEFINE_CLASS(BTBrushTool, "BTBrushTool",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTBrushTool(); }); })

// The dabs come with the brush; until then a replay is counted and draws nothing.
void BTBrushTool::drawWithTouchProviderInContextWithBounds(
    const BTBrushTouchProvider*, plat::GraphicsContext*, plat::Rect)
{
    ++drawCount_;
}
