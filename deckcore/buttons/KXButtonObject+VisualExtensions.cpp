/*
 * Paints a button's silhouette into a bitmap of a requested size and registers that painter, with
 * the button's shape layer class, as a shape provider during static initialization. A request
 * first passes checks on style, system button type, geometry and size, and a refusal returns null.
 * After them the outline is chosen, carried through the object-to-picture transform and filled in
 * one colour. A missing outline at that stage gives an unpainted image, not null, so a caller can
 * tell the two apart.
 */
#include "deckcore/buttons/KXBackgroundCellRenderLayer.h"
#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObject+VisualExtensions.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <cmath>

namespace {

// The most pixels a side of a picture may have, as for every bitmap of the project.
constexpr double kMaxPictureSide = 32768;

void fillPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.beginPath();
    context.addPath(*graphicsPath);
    // The rule is picked at fill time. Two nested rectangles drawn in the same direction keep the
    // hole under even-odd, but fill solid under the other rule.
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoFillPath();
    else
        context.fillPath();
}

} // namespace

const plat::Class* KXButtonObjectShapeRenderLayerClass() { return &KXBackgroundCellRenderLayer::classObject(); }

namespace {

// The button's shape layer and silhouette, asked before the general silhouette.
[[maybe_unused]] const bool shapeProviderInstalled = [] {
    // Runs as the initializer of a namespace-scope constant, so nothing has to call it; the bool
    // only gives the lambda a place to run.
    KXAddUserObjectShapeProvider({ .objectClass = &KXButtonObject::classObject(),
        .order = 2,
        .shapeRenderLayerClass = KXButtonObjectShapeRenderLayerClass,
        .shapeImageWithSize = [](KXUserObject* object, plat::Size size) {
            // The cast is unchecked and relies on objectClass above limiting which objects arrive
            // here.
            return KXButtonObjectShapeImageWithSize(static_cast<KXButtonObject*>(object), size);
        } });
    return true;
}();

} // namespace

plat::Ref<plat::PlatformImage> KXButtonObjectShapeImageWithSize(KXButtonObject* button, plat::Size size)
{
    if (!button) return nullptr;
    const std::string style = button->backgroundStyle();
    const bool systemStyle = style == KXButtonObjectSystemBackgroundStyle;
    const bool shapeStyle = style == KXButtonObjectShapeBackgroundStyle;
    if (!systemStyle && !shapeStyle) return nullptr;
    if (systemStyle) {
        auto* system = plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(button);
        if (!system || system->systemButtonType() != KXRectangleSystemButtonType) return nullptr;
    }
    auto* geometry = plat::query<KXGeometryAttributes>(button);
    if (!geometry) return nullptr;
    // NaN fails every ordered comparison, so finiteness needs its own test. Sides are rounded up
    // before the limit applies: 32768 passes, 32768.2 counts as 32769 and is refused.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0
        || std::ceil(size.width) > kMaxPictureSide || std::ceil(size.height) > kMaxPictureSide)
        return nullptr;

    // What the object draws lands where the HTML5 picture has it.
    plat::AffineTransform toPicture;
    {
        // The braces end the pause before drawing starts; toPicture is declared outside them to
        // outlive it.
        KXUndoRegistrationPause undo(button->undoManager());
        toPicture = KXUserObjectVisualExtensions::affineTransformIncludingShadowOffset(button);
    }
    const plat::Rect frame = geometry->boundingRect();
    plat::Ref<plat::BezierPath> shape;
    if (systemStyle) {
        shape = plat::BezierPath::bezierPathWithRect(frame);
    } else {
        auto* border = plat::query<KXButtonObjectBorderAttributes>(button);
        plat::BezierPath* path = border ? border->borderPath() : nullptr;
        if (path && !path->isEmpty() && path->hasOnlyFinitePoints()) {
            // The transform changes a path in place, so a copy is placed and the button's own
            // border path stays as it was.
            shape = plat::staticCast<plat::BezierPath>(path->copyObject());
            shape->transformUsingAffineTransform(
                KXBorderedBackgroundRenderLayer::placementTransform(path->bounds(), geometry->size()));
        }
    }

    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(size);
    if (!image->lockFocus()) return nullptr;
    plat::GraphicsContext* context = image->focusContext();
    // Flips the vertical axis: with a height of 100, y = 30 lands at 70. As toPicture is
    // concatenated later, points go through it first and through the flip last.
    context->concatCTM({ 1, 0, 0, -1, 0, size.height });
    if (shape && plat::transformIsFinite(toPicture)) {
        context->concatCTM(toPicture);
        context->setRGBFillColor(KXUserObjectVisualExtensions::ShapeImageColor[0],
            KXUserObjectVisualExtensions::ShapeImageColor[1], KXUserObjectVisualExtensions::ShapeImageColor[2],
            KXUserObjectVisualExtensions::ShapeImageColor[3]);
        fillPath(*context, *shape);
    }
    // Balances lockFocus; keep early returns out of the stretch between them.
    image->unlockFocus();
    return image;
}
