// Drawing touches: each touch stamps the brush's pad (its picture, its colorized picture or its
// colour, cut by the pad's shape and mask, with overlays and a shadow) into a context. A pad that
// does not vary from touch to touch is painted once into a layer at the context's device scale
// and then only composited; masks are scaled once per device size and overlays once per context
// and size.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsLayer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

// Bitmaps made for masks and colorization stay below this many bytes; a larger request counts as
// no bitmap.
constexpr double BTBrushPadBitmapByteLimit = 1024.0 * 1024.0 * 1024.0;

size_t rowBytesOf16(size_t bytes) { return (bytes + 15) / 16 * 16; }

// Pixel extents of a bitmap of `width` × `height` units rounded up with `bytesPerPixel`; false
// when there is nothing to make or it would be too large.
bool bitmapExtent(double width, double height, size_t bytesPerPixel, size_t* w, size_t* h)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return false;
    const double cw = std::ceil(width), ch = std::ceil(height);
    if (cw * ch * double(bytesPerPixel) > BTBrushPadBitmapByteLimit || cw > 1e9 || ch > 1e9) return false;
    *w = size_t(cw), *h = size_t(ch);
    return true;
}

// A layer of `pixels` for the destination; none beyond the bitmap limit (the graphics layer itself
// allows sides up to 32,768, four bytes a pixel).
plat::Ref<plat::GraphicsLayer> padLayerOfPixels(const plat::GraphicsContext& destination, plat::Size pixels)
{
    if (!(pixels.width * pixels.height * 4 <= BTBrushPadBitmapByteLimit)) return nullptr;
    return plat::GraphicsLayer::create(destination, pixels);
}

// A picture setting as a platform image: a platform image itself, or an image object's flat image.
plat::Ref<plat::Image> flatImageOf(plat::Object* object)
{
    if (!object) return nullptr;
    if (auto* image = plat::objectCast<plat::Image>(object)) return plat::Ref<plat::Image>(image);
    if (auto* cgImage = dynamic_cast<BTCGImage*>(object)) return cgImage->coreGraphicsImage();
    return nullptr;
}

// Draws a picture setting stretched into `rect`; false when it is no picture.
bool drawPicture(plat::Object* object, plat::GraphicsContext* context, const plat::Rect& rect)
{
    if (auto* image = plat::objectCast<plat::Image>(object)) {
        context->drawImage(rect, *image);
        return true;
    }
    if (auto* cgImage = dynamic_cast<BTCGImage*>(object)) {
        cgImage->drawInCGContextInRect(*context, rect);
        return true;
    }
    return false;
}

// Adds the deviations to one colour's components (n colour components, then alpha): HSVA only
// with exactly four values on a three-component space, native only with n + 1 values; every
// changed component is clamped to 0…1. Answers whether either applied.
bool deviateColorComponents(
    double* components, size_t n, const std::vector<double>& hsva, const std::vector<double>& native)
{
    bool applied = false;
    if (hsva.size() == 4 && n == 3) {
        double hsv[3];
        CGEColorConvertRGBToHSV(components[0], components[1], components[2], &hsv[0], &hsv[1], &hsv[2]);
        for (int i = 0; i < 3; ++i) hsv[i] = std::clamp(hsv[i] + hsva[size_t(i)], 0.0, 1.0);
        CGEColorConvertHSVToRGB(hsv[0], hsv[1], hsv[2], &components[0], &components[1], &components[2]);
        components[3] = std::clamp(components[3] + hsva[3], 0.0, 1.0);
        applied = true;
    }
    if (native.size() == n + 1) {
        for (size_t i = 0; i <= n; ++i) components[i] = std::clamp(components[i] + native[i], 0.0, 1.0);
        applied = true;
    }
    // A deviation that is not a number would carry into the colour; such a colour is refused.
    if (applied)
        for (size_t i = 0; i <= n; ++i)
            if (!std::isfinite(components[i])) components[i] = 0;
    return applied;
}

// The colour deviated for one touch (every base colour of a gradient alike); the colour itself
// when no deviation applies.
BTOwnedColor BTBrushTool_deviateCGEColor(
    CGEColorRef color, const std::vector<double>& hsva, const std::vector<double>& native)
{
    if (!color || (hsva.empty() && native.empty())) return BTOwnedColor::retaining(color);
    plat::ColorSpace* space = CGEColorGetBaseColorSpace(color);
    const double* base = CGEColorGetBaseColorsComponents(color);
    const size_t count = CGEColorGetNumberOfBaseColors(color);
    if (!space || !base || count == 0) return BTOwnedColor::retaining(color);
    const size_t n = space->numberOfComponents();
    std::vector<double> components(base, base + count * (n + 1));
    bool applied = false;
    for (size_t i = 0; i < count; ++i) applied |= deviateColorComponents(&components[i * (n + 1)], n, hsva, native);
    if (!applied) return BTOwnedColor::retaining(color);
    BTOwnedColor deviated
        = BTOwnedColor::adopting(CGEColorCreateCopyWithBaseColorsComponents(color, components.data()));
    return deviated ? deviated : BTOwnedColor::retaining(color);
}

plat::Ref<plat::Color> BTBrushTool_deviateCGColor(
    plat::Color* color, const std::vector<double>& hsva, const std::vector<double>& native)
{
    if (!color || (hsva.empty() && native.empty()) || !color->colorSpace()) return plat::Ref<plat::Color>(color);
    const size_t n = color->colorSpace()->numberOfComponents();
    std::vector<double> components(color->components().begin(), color->components().end());
    if (components.size() != n + 1 || !deviateColorComponents(components.data(), n, hsva, native))
        return plat::Ref<plat::Color>(color);
    plat::Ref<plat::Color> deviated = plat::Color::create(plat::Ref<plat::ColorSpace>(color->colorSpace()), components);
    return deviated ? deviated : plat::Ref<plat::Color>(color);
}

// The colour as the grey mapping takes it: painted opaque into one pixel and read back (each byte
// / 255) with the colour's own alpha; none for a pattern colour.
plat::Ref<plat::Color> BTBrushTool_cocoaColorForCoreGraphicsColor(plat::Color* color)
{
    if (!color || color->pattern()) return nullptr;
    static uint32_t pixel = 0;
    // The pixel holds what the graphics layer draws, sRGB; the colour is read back in that space.
    static plat::Ref<plat::ColorSpace> pixelSpace = plat::ColorSpace::sRGB();
    static plat::Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(
        &pixel, 1, 1, 8, 4, pixelSpace, uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
    if (!bitmap) return nullptr;
    pixel = 0;
    bitmap->saveGState();
    bitmap->setBlendMode(plat::BlendMode::Copy);
    bitmap->setFillColorWithColor(color->copyWithAlpha(1).get());
    bitmap->fillRect(plat::Rect(0, 0, 1, 1));
    bitmap->restoreGState();
    bitmap->flush();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    const double rgba[4] = { bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, color->alpha() };
    return plat::Color::create(pixelSpace, rgba);
}

// A mask setting made into an image mask over a device-grey bitmap of its size (rows of 16
// bytes), white painting; null when it is no picture or no bitmap can be made for it.
plat::Ref<plat::Image> BTBrushTool_createMaskFromImage(plat::Object* object)
{
    plat::Ref<plat::Image> image = flatImageOf(object);
    size_t w = 0, h = 0;
    if (!image || !bitmapExtent(double(image->width()), double(image->height()), 1, &w, &h)) return nullptr;
    plat::Ref<plat::BitmapContext> grey = CGEBitmapContextCreate(
        nullptr, w, h, 8, rowBytesOf16(w), plat::ColorSpace::deviceGray().get(), uint32_t(plat::ImageAlphaInfo::None));
    if (!grey) return nullptr;
    grey->drawImage(plat::Rect(0, 0, double(w), double(h)), *image);
    static const double decode[2] = { 1, 0 };
    return CGEBitmapContextCreateImageMaskNoCopy(grey.get(), decode, true);
}

// The mask setting converted once per object it holds.
plat::Image* readyMask(plat::Object* setting, plat::Ref<plat::Object>& source, plat::Ref<plat::Image>& converted)
{
    if (!setting) return nullptr;
    if (source.get() != setting) {
        source = setting;
        converted = BTBrushTool_createMaskFromImage(setting);
    }
    return converted.get();
}

// A grey bitmap of `device` pixels (rounded up) holding `mask` stretched over it, optionally cut
// by `shape` (already mapped onto the bitmap); null when none can be made.
plat::Ref<plat::Image> scaledMask(const plat::Image& mask, plat::Size device, const plat::Path* shape)
{
    size_t w = 0, h = 0;
    if (!bitmapExtent(device.width, device.height, 1, &w, &h)) return nullptr;
    plat::Ref<plat::BitmapContext> grey = CGEBitmapContextCreate(
        nullptr, w, h, 8, rowBytesOf16(w), plat::ColorSpace::deviceGray().get(), uint32_t(plat::ImageAlphaInfo::None));
    if (!grey) return nullptr;
    if (shape) {
        grey->beginPath();
        grey->addPath(*shape);
        grey->clip();
    }
    grey->setGrayFillColor(1, 1);
    grey->drawImage(plat::Rect(0, 0, double(w), double(h)), mask);
    return grey->createImage();
}

bool withinHundredth(plat::Size a, plat::Size b)
{
    return std::fabs(a.width - b.width) <= 0.01 && std::fabs(a.height - b.height) <= 0.01;
}

// The combined blur of the pad's shadow at a device scale: one radius for both axes.
double deviceBlur(double radius, double sx, double sy)
{
    const double bx = radius * sx, by = radius * sy;
    if (bx == 0 || by == 0 || !std::isfinite(bx) || !std::isfinite(by)) return 0;
    return std::sqrt(2 / (1 / (bx * bx) + 1 / (by * by)));
}

} // namespace

plat::BlendMode BTBrushTool::BTBrushTool_blendModeForName(const plat::Value& name)
{
    static const std::map<std::string, plat::BlendMode> table = {
        { "Normal", plat::BlendMode::Normal },
        { "Multiply", plat::BlendMode::Multiply },
        { "Screen", plat::BlendMode::Screen },
        { "Overlay", plat::BlendMode::Overlay },
        { "Darken", plat::BlendMode::Darken },
        { "Lighten", plat::BlendMode::Lighten },
        { "Color Dodge", plat::BlendMode::ColorDodge },
        { "Color Burn", plat::BlendMode::ColorBurn },
        { "Soft Light", plat::BlendMode::SoftLight },
        { "Hard Light", plat::BlendMode::HardLight },
        { "Difference", plat::BlendMode::Difference },
        { "Exclusion", plat::BlendMode::Exclusion },
        { "Hue", plat::BlendMode::Hue },
        { "Saturation", plat::BlendMode::Saturation },
        { "Color", plat::BlendMode::Color },
        { "Luminosity", plat::BlendMode::Luminosity },
    };
    if (!name.isString()) return plat::BlendMode::Normal;
    auto found = table.find(name.asString());
    return found == table.end() ? plat::BlendMode::Normal : found->second;
}

void BTBrushTool::drawWithTouchProviderInContextWithBounds(
    const BTBrushTouchProvider* provider, plat::GraphicsContext* context, plat::Rect bounds)
{
    ++drawCount_;
    if (!provider || !context) return;
    for (uint64_t i = 0; i < provider->numberOfTouches(); ++i)
        BTBrushTool_drawTouchInContextWithBounds(provider->touchAtIndex(i), context, bounds);
}

// MARK: Masks

// Clips to the pad's shape: the prototype path mapped from its box onto the pad, the mask, or
// both (the mask cut by the path, scaled once per device size). Nothing when neither exists.
void BTBrushTool::BTBrushTool_clipPadInContextWithScaleInRect(
    plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect)
{
    plat::Ref<plat::Path> shape;
    if (shapePrototypePath_ && !shapePrototypePath_->isEmpty()) {
        const plat::Rect box = CGEPathGetPathBoundingBox(shapePrototypePath_.get());
        if (!plat::rectIsNull(box) && box.size.width > 0 && box.size.height > 0)
            shape = shapePrototypePath_->copyByTransformingPath({ 1 / box.size.width, 0, 0, 1 / box.size.height,
                -box.origin.x / box.size.width, -box.origin.y / box.size.height });
    }
    plat::Image* mask = readyMask(mask_.get(), padCache_->maskSource, padCache_->maskImage);
    if (!mask) {
        if (!shape) return;
        // The unit-square outline stretched onto the pad.
        context->beginPath();
        context->addPath(
            *shape->copyByTransformingPath({ rect.size.width, 0, 0, rect.size.height, rect.origin.x, rect.origin.y }));
        context->clip();
        return;
    }
    const plat::Size device(rect.size.width * sx, rect.size.height * sy);
    plat::Image* clipMask = nullptr;
    BTBrushPadCache& cache = *padCache_;
    if (cache.cachedMask && withinHundredth(cache.cachedMaskSize, device))
        clipMask = cache.cachedMask.get();
    else if (!shape && double(mask->width()) <= device.width + 0.01 && double(mask->height()) <= device.height + 0.01)
        clipMask = mask;
    else {
        plat::Ref<plat::Path> mapped;
        if (shape)
            mapped = shape->copyByTransformingPath(
                plat::transformMakeScale(std::ceil(device.width), std::ceil(device.height)));
        cache.cachedMask = scaledMask(*mask, device, mapped.get());
        cache.cachedMaskSize = device;
        clipMask = cache.cachedMask.get();
    }
    if (!clipMask) {
        // No bitmap for the mask: the shape alone cuts the pad.
        if (!shape) return;
        context->beginPath();
        context->addPath(
            *shape->copyByTransformingPath({ rect.size.width, 0, 0, rect.size.height, rect.origin.x, rect.origin.y }));
        context->clip();
        return;
    }
    context->clipToMask(
        plat::Rect(rect.origin, plat::Size(double(clipMask->width()) / sx, double(clipMask->height()) / sy)),
        *clipMask);
}

plat::Image* BTBrushTool::BTBrushTool_shadowMaskForSize(plat::Size device)
{
    plat::Image* mask = readyMask(shadowMask_.get(), padCache_->shadowMaskSource, padCache_->shadowMaskImage);
    if (!mask) return nullptr;
    BTBrushPadCache& cache = *padCache_;
    if (cache.cachedShadowMask && withinHundredth(cache.cachedShadowMaskSize, device))
        return cache.cachedShadowMask.get();
    if (double(mask->width()) <= device.width + 0.01 && double(mask->height()) <= device.height + 0.01) return mask;
    cache.cachedShadowMask = scaledMask(*mask, device, nullptr);
    cache.cachedShadowMaskSize = device;
    return cache.cachedShadowMask.get();
}

void BTBrushTool::BTBrushTool_drawShadowMaskInContextWithScaleInRectWithColor(
    plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect, plat::Color* color)
{
    plat::Image* mask = BTBrushTool_shadowMaskForSize(plat::Size(rect.size.width * sx, rect.size.height * sy));
    if (!mask || !color) return;
    const plat::Rect shadowRect = plat::rectOffset(rect, shadowOffset_.width, shadowOffset_.height);
    context->saveGState();
    context->clipToMask(
        plat::Rect(shadowRect.origin, plat::Size(double(mask->width()) / sx, double(mask->height()) / sy)), *mask);
    context->setFillColorWithColor(color);
    context->fillRect(shadowRect);
    context->restoreGState();
}

// MARK: Painting a pad

void BTBrushTool::BTBrushTool_colorizeInContextInRectWithColor(
    plat::GraphicsContext* context, const plat::Rect& rect, CGEColorRef padColor)
{
    plat::Ref<plat::Image> source = flatImageOf(colorizationImage_.get());
    size_t w = 0, h = 0;
    if (!source || !bitmapExtent(double(source->width()), double(source->height()), 4, &w, &h)) return;
    plat::Ref<plat::BitmapImageRep> rep = plat::BitmapImageRep::create(
        int64_t(w), int64_t(h), 8, 4, true, false, plat::CalibratedRGBColorSpace, 0, int64_t(rowBytesOf16(w * 4)));
    if (!rep) return;
    plat::Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(rep->bitmapData(), w, h, 8,
        size_t(rep->bytesPerRow()), plat::BitmapImageRep::colorSpaceForName(plat::CalibratedRGBColorSpace, nullptr),
        uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
    if (!bitmap) return;
    bitmap->drawImage(plat::Rect(0, 0, double(w), double(h)), *source);
    bitmap->flush();
    plat::Ref<plat::Color> mid = BTBrushTool_cocoaColorForCoreGraphicsColor(CGEColorGetCGColor(padColor));
    plat::Ref<plat::Color> black = BTBrushTool_cocoaColorForCoreGraphicsColor(colorizationShadowColor_.get());
    plat::Ref<plat::Color> white = BTBrushTool_cocoaColorForCoreGraphicsColor(colorizationLightColor_.get());
    rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(
        colorizationGrayMidPoint_, mid.get(), black.get(), white.get());
    // The image of the context that shares the bitmap's bytes, in the space they were drawn in.
    if (plat::Ref<plat::Image> colorized = bitmap->createImage()) context->drawImage(rect, *colorized);
}

void BTBrushTool::BTBrushTool_drawOverlaysInContextWithScaleInRect(
    plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect)
{
    BTBrushPadCache& cache = *padCache_;
    const plat::Size pixels(std::ceil(rect.size.width * sx), std::ceil(rect.size.height * sy));
    bool reuse = cache.overlayLayers.size() == overlays_.size() && cache.overlayLayersReferenceContext.get() == context;
    if (reuse)
        for (const auto& layer : cache.overlayLayers)
            if (layer) {
                reuse = std::fabs(layer->size().width - pixels.width) <= 0.0001
                    && std::fabs(layer->size().height - pixels.height) <= 0.0001;
                break;
            }
    if (!reuse) {
        cache.overlayLayers.clear();
        cache.overlayLayersReferenceContext = context;
        for (const plat::Value& overlay : overlays_) {
            plat::Ref<plat::GraphicsLayer> layer;
            plat::Object* image = nullptr;
            if (overlay.isDictionary()) {
                const plat::Value& value = overlay.asDictionary()[BTBrushOverlayImageKey];
                if (value.isObject()) image = value.asObject();
            }
            if (image) layer = padLayerOfPixels(*context, pixels);
            if (layer && !drawPicture(image, layer->context(), plat::Rect(plat::Point(), pixels))) layer = nullptr;
            cache.overlayLayers.push_back(layer);
        }
    }
    for (size_t i = 0; i < cache.overlayLayers.size() && i < overlays_.size(); ++i) {
        const auto& layer = cache.overlayLayers[i];
        if (!layer) continue;
        const plat::Value& overlay = overlays_[i];
        context->setBlendMode(BTBrushTool_blendModeForName(
            overlay.isDictionary() ? overlay.asDictionary()[BTBrushOverlayBlendModeKey] : plat::Value()));
        layer->drawInRect(
            *context, plat::Rect(rect.origin, plat::Size(layer->size().width / sx, layer->size().height / sy)));
    }
}

void BTBrushTool::BTBrushTool_drawPadInContext(plat::GraphicsContext* context, const plat::Rect& bounds, double sx,
    double sy, const plat::Rect& rect, CGEColorRef color, const BTBrushTouch* deviations, bool shadow)
{
    static const std::vector<double> none;
    bool beganLayer = false;
    if (shadow && shadowColor_) {
        plat::Ref<plat::Color> shadowColor
            = BTBrushTool_deviateCGColor(shadowColor_.get(), deviations ? deviations->shadowColorHSVADeviation : none,
                deviations ? deviations->shadowColorNativeDeviation : none);
        if (shadowMask_)
            BTBrushTool_drawShadowMaskInContextWithScaleInRectWithColor(context, sx, sy, rect, shadowColor.get());
        else {
            context->setShadowWithColor(plat::Size(shadowOffset_.width * sx, shadowOffset_.height * sy),
                deviceBlur(shadowBlurRadius_, sx, sy), shadowColor.get());
            // The whole pad casts one shadow.
            context->beginTransparencyLayer();
            beganLayer = true;
        }
    }
    context->saveGState();
    BTBrushTool_clipPadInContextWithScaleInRect(context, sx, sy, rect);
    if (image_ && drawPicture(image_.get(), context, rect)) {
    } else if (color && CGEColorIsSolid(color) && colorizationImage_ && colorizationShadowColor_
        && colorizationLightColor_) {
        BTOwnedColor deviated = BTBrushTool_deviateCGEColor(color, deviations ? deviations->colorHSVADeviation : none,
            deviations ? deviations->colorNativeDeviation : none);
        BTBrushTool_colorizeInContextInRectWithColor(context, rect, deviated.get());
    } else if (color) {
        BTOwnedColor deviated = CGEColorIsSolid(color)
            ? BTBrushTool_deviateCGEColor(color, deviations ? deviations->colorHSVADeviation : none,
                deviations ? deviations->colorNativeDeviation : none)
            : BTOwnedColor::retaining(color);
        plat::Rect geometry = bounds;
        if (CGEColorIsUserPattern(color))
            geometry = plat::rectOffset(geometry, userPatternPhase_.x, userPatternPhase_.y);
        context->saveGState();
        if (CGEContextSetFillColorWithColor(context, nullptr, geometry, deviated.get()))
            context->fillRect(rect);
        else {
            context->beginPath();
            context->addRect(rect);
            CGEContextFillPathWithColor(context, nullptr, geometry, deviated.get());
        }
        context->restoreGState();
    }
    if (!overlays_.empty()) BTBrushTool_drawOverlaysInContextWithScaleInRect(context, sx, sy, rect);
    context->restoreGState();
    if (beganLayer) context->endTransparencyLayer();
}

BTBrushPadLayer BTBrushTool::BTBrushTool_createPadLayerForRect(const plat::Rect& rect, CGEColorRef color, bool shadow,
    plat::GraphicsContext* context, const plat::Rect& bounds, double sx, double sy)
{
    plat::Rect layerRect(0, 0, rect.size.width, rect.size.height);
    if (shadow)
        layerRect = plat::rectUnion(layerRect, plat::rectOffset(layerRect, shadowOffset_.width, shadowOffset_.height));
    const double pw = layerRect.size.width > 0 ? std::ceil(layerRect.size.width * sx) : 0;
    const double ph = layerRect.size.height > 0 ? std::ceil(layerRect.size.height * sy) : 0;
    BTBrushPadLayer made;
    made.context = context;
    made.scaleX = sx, made.scaleY = sy;
    made.layer = padLayerOfPixels(*context, plat::Size(pw, ph));
    if (!made.layer) return made;
    plat::GraphicsContext* layerContext = made.layer->context();
    layerContext->scaleCTM(sx, sy);
    layerContext->translateCTM(-layerRect.origin.x, -layerRect.origin.y);
    BTBrushTool_drawPadInContext(layerContext, plat::rectOffset(bounds, -rect.origin.x, -rect.origin.y), sx, sy,
        plat::Rect(0, 0, rect.size.width, rect.size.height), color, nullptr, shadow);
    BTBrushPadCache::noteMake();
    return made;
}

// MARK: One touch

void BTBrushTool::BTBrushTool_drawTouchInContextWithBounds(
    const BTBrushTouch& touch, plat::GraphicsContext* context, const plat::Rect& bounds)
{
    const plat::Point at = touch.position;
    const double w = (1 + touch.sizeDeviation.width) * size_.width;
    const double h = (1 + touch.sizeDeviation.height) * size_.height;
    const double angle = rotationAngle_ + touch.rotationAngleDeviation;
    const double alpha = opacity_ + touch.opacityDeviation;
    // A touch read from someone else's file may hold anything: one that is not a number draws
    // nothing, and a pad of no extent has nothing to draw.
    if (!context || !BTPaintIsFinite(at) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(angle)
        || std::isnan(alpha) || w <= 0 || h <= 0)
        return;
    const plat::AffineTransform ctm = context->getCTM();
    const double sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
    const plat::Rect rect(at.x - w / 2, at.y - h / 2, w, h);

    const bool alternate = touch.isAlternate() && alternateColor_;
    CGEColorRef color = alternate ? alternateColor_.get() : color_.get();
    BTBrushPadLayer& cached = alternate ? padCache_->alternatePadLayer : padCache_->padLayer;

    // A plain pad painted directly (solid colour, upright, nothing cutting, overlaying or shadowing
    // it) is one filled rectangle: no transform and no further graphics states around it. Pads the
    // cache serves still come from the cache.
    const bool plain = color && angle == 0 && !image_ && !mask_ && !colorizationImage_ && overlays_.empty()
        && !shadowColor_ && (!shapePrototypePath_ || shapePrototypePath_->isEmpty()) && CGEColorIsSolid(color);
    const bool sizeDeviates = touch.sizeDeviation.width != 0 || touch.sizeDeviation.height != 0;
    const bool colorDeviates = color && (!touch.colorHSVADeviation.empty() || !touch.colorNativeDeviation.empty());
    if (plain && (!padding_ || colorDeviates || sizeDeviates)) {
        BTOwnedColor deviated
            = BTBrushTool_deviateCGEColor(color, touch.colorHSVADeviation, touch.colorNativeDeviation);
        context->saveGState();
        context->setAlpha(std::clamp(alpha, 0.0, 1.0));
        if (CGEContextSetFillColorWithColor(context, nullptr, bounds, deviated.get()))
            context->fillRect(rect);
        else {
            context->beginPath();
            context->addRect(rect);
            CGEContextFillPathWithColor(context, nullptr, bounds, deviated.get());
        }
        context->restoreGState();
        return;
    }

    context->saveGState();
    context->translateCTM(at.x, at.y);
    context->rotateCTM(angle);
    if (isPadFlippedHorizontally_) context->scaleCTM(-1, 1);
    if (isPadFlippedVertically_) context->scaleCTM(1, -1);
    context->translateCTM(-at.x, -at.y);

    if (!image_ && !color) {
        // The eraser: the pad's shape cleared at full strength.
        BTBrushTool_clipPadInContextWithScaleInRect(context, sx, sy, rect);
        context->clearRect(rect);
        context->restoreGState();
        return;
    }

    context->setAlpha(std::clamp(alpha, 0.0, 1.0));
    const bool shadowDeviates = !touch.shadowColorHSVADeviation.empty() || !touch.shadowColorNativeDeviation.empty();
    const bool blurredShadow = shadowColor_ && !shadowMask_;
    const bool fromLayer = padding_ && !colorDeviates && !(color && CGEColorIsGradient(color)) && !sizeDeviates
        && !(blurredShadow && angle != 0);
    if (fromLayer) {
        const bool shadowInLayer = shadowColor_ && shadowMask_ && !shadowDeviates;
        if (!cached.fits(context, sx, sy))
            cached = BTBrushTool_createPadLayerForRect(rect, color, shadowInLayer, context, bounds, sx, sy);
        if (cached.layer) {
            plat::Point origin = rect.origin;
            if (shadowColor_ && shadowDeviates) {
                plat::Ref<plat::Color> shadowColor = BTBrushTool_deviateCGColor(
                    shadowColor_.get(), touch.shadowColorHSVADeviation, touch.shadowColorNativeDeviation);
                if (shadowMask_)
                    BTBrushTool_drawShadowMaskInContextWithScaleInRectWithColor(
                        context, sx, sy, rect, shadowColor.get());
                else
                    context->setShadowWithColor(shadowOffset_, shadowBlurRadius_, shadowColor.get());
            } else if (blurredShadow) {
                // The layer holds no shadow: it casts the one the pad painted directly casts.
                context->setShadowWithColor(plat::Size(shadowOffset_.width * sx, shadowOffset_.height * sy),
                    deviceBlur(shadowBlurRadius_, sx, sy), shadowColor_.get());
            }
            if (shadowInLayer)
                origin = plat::Point(std::min(origin.x, origin.x + shadowOffset_.width),
                    std::min(origin.y, origin.y + shadowOffset_.height));
            // A layer is composited as it is; the shadow set above is cast through a transparency
            // layer, as the directly painted pad casts it.
            const bool castsShadow = context->hasShadow();
            if (castsShadow) context->beginTransparencyLayer();
            cached.layer->drawInRect(*context,
                plat::Rect(origin, plat::Size(cached.layer->size().width / sx, cached.layer->size().height / sy)));
            if (castsShadow) context->endTransparencyLayer();
            BTBrushPadCache::noteHit();
            context->restoreGState();
            return;
        }
    }
    BTBrushTool_drawPadInContext(context, bounds, sx, sy, rect, color, &touch, true);
    context->restoreGState();
}
