/*
 * Implements a deck object that shows one vector path with its stroke, fill, line endings and
 * opacity. Most accessors go to the node data, and those for the outline and stroke go on to the
 * path model that vg() returns, with defaults while either is absent. setSize and setQuorOpacity
 * wrap a change in will and did notices and register an undo step that calls the same setter with
 * the old value. Whether the model is a closed shape decides what queryNewQuorInterface offers: a
 * fill for a shape, line endings for an open path.
 */
#include "deckcore/pictures/KXVectorGraphicsObject.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/pictures/KXPictureObjectVisualizations.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXVectorGraphicsObject, "KXVectorGraphicsObject", [](plat::Class& c) {
    using O = KXVectorGraphicsObject;
    c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsObject(); });
    c.adopt(KXSizeNodeStorage::protocol());
    c.adopt(KXLineEndingContainer::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXBackgroundAttributesContainerPrimitives::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    // The keys of objects stored before the node data held them load through these.
    c.key<O>(
        "objectKindName", [](const O& o) { return o.objectKindName(); },
        [](O& o, const plat::Value& name) {
            // A value of another type is ignored and the present name stays. The opacity, the dash
            // key and the size text below are checked in the same way.
            if (name.isString()) o.setObjectKindName(name.asString());
        });
    c.key<O>(
        "vg", [](const O& o) { return plat::Ref<KXVectorGraphics>(o.vg()); },
        [](O& o, const plat::Ref<KXVectorGraphics>& graphics) {
            // A null model is skipped, so loading cannot take away the one the object has.
            if (graphics) o.setVg(graphics.get());
        });
    c.key<O>(
        "opacity", [](const O& o) { return o.opacity(); },
        [](O& o, const plat::Value& opacity) {
            if (opacity.isNumber()) o.setOpacity(opacity.asFloat());
        });
    c.key<O>(
        "headEnding", [](const O& o) { return plat::Ref<KXVectorGraphicsLineEnding>(const_cast<O&>(o).headEnding()); },
        [](O& o, const plat::Ref<KXVectorGraphicsLineEnding>& ending) { o.setHeadEnding(ending.get()); });
    c.key<O>(
        "tailEnding", [](const O& o) { return plat::Ref<KXVectorGraphicsLineEnding>(const_cast<O&>(o).tailEnding()); },
        [](O& o, const plat::Ref<KXVectorGraphicsLineEnding>& ending) { o.setTailEnding(ending.get()); });
    c.key<O>(
        "lineDashInfo", [](const O& o) { return plat::Ref<KXVectorGraphicsLineDashInfoObject>(o.lineDashInfo()); },
        [](O& o, const plat::Ref<KXVectorGraphicsLineDashInfoObject>& info) {
            // What is set is the entry the folding returns, not the loaded one. A null entry, or a
            // result of another class, sets no dash entry.
            plat::Ref<KXInfoObject> folded = info ? KXInfoObject::infoObjectFoldedIntoProvider(info.get()) : nullptr;
            o.setLineDashInfo(plat::objectCast<KXVectorGraphicsLineDashInfoObject>(folded.get()));
        });
    c.key<O>(
        "lineDashInfoKey",
        [](const O& o) {
            const std::optional<std::string> key = o.lineDashInfoKey();
            return key ? plat::Value(*key) : plat::Value();
        },
        [](O& o, const plat::Value& key) {
            if (key.isString()) o.setLineDashInfoKey(key.asString());
        });
    c.key<O>(
        "bezierPath", [](const O& o) { return plat::Ref<plat::BezierPath>(o.bezierPath()); },
        [](O& o, const plat::Ref<plat::BezierPath>& path) { o.setBezierPath(path.get()); });
    // A second key for the same outline: both read and write the one path of the model, so the one
    // loaded last wins.
    c.key<O>(
        "extraBezierPath", [](const O& o) { return plat::Ref<plat::BezierPath>(o.bezierPath()); },
        [](O& o, const plat::Ref<plat::BezierPath>& path) { o.setBezierPath(path.get()); });
    c.key<O>(
        "sizeAsString", [](const O& o) { return o.sizeAsString(); },
        [](O& o, const plat::Value& text) {
            if (text.isString()) o.setSizeAsString(text.asString());
        });
    c.key<O>(
        "strokeColor", [](const O& o) { return plat::Ref<plat::Color>(o.strokeColor()); },
        [](O& o, const plat::Ref<plat::Color>& color) { o.setStrokeColor(color.get()); });
    c.key<O>(
        "backgroundGraphics", [](const O& o) { return plat::Ref<KXGraphics>(o.backgroundGraphics()); },
        [](O& o, const plat::Ref<KXGraphics>& graphics) { o.setBackgroundGraphics(graphics.get()); });
})

QUOR_DEFINE_CLASS(KXCurveObject, "KXCurveObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXCurveObject(); }); })
QUOR_DEFINE_CLASS(KXShapeObject, "KXShapeObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXShapeObject(); }); })

namespace {

// A path the object can show: every point a finite number, some extent.
bool isDrawablePath(const plat::BezierPath* path)
{
    if (!path || path->isEmpty() || !path->hasOnlyFinitePoints()) return false;
    const plat::Rect bounds = path->bounds();
    return plat::rectIsFinite(bounds) && (bounds.size.width > 0 || bounds.size.height > 0);
}

// Whether a dimension changed: beyond 0.0001 of the current value (the smallest normal float
// about 0).
bool dimensionChanged(double current, double wanted)
{
    // For a current value of 200 the tolerance is 0.02, so 200.01 counts as unchanged and 200.03
    // as changed. A wanted NaN fails both comparisons and counts as unchanged.
    const double tolerance = current == 0 ? double(std::numeric_limits<float>::min()) : std::fabs(current) * 0.0001;
    return wanted < current - tolerance || wanted > current + tolerance;
}

// Compares relative to the larger magnitude, with 0 counted as 1 so that the limit does not vanish
// there. 0.5 and 0.5002 are equal, as the limit is about 0.00025; 0.5 and 0.501 are not. 0 and
// 0.0004 are equal, with a limit of 0.0005.
bool fuzzyEqual(double a, double b)
{
    auto magnitude = [](double x) { return x != 0 ? std::fabs(x) : 1; };
    return std::fabs(a - b) <= 0.0005 * std::max(magnitude(a), magnitude(b));
}

} // namespace

// Makes a complete object for a path: chooses the class, creates the node, places it and then
// hands it the path. Null comes back for a path that cannot be shown, an origin that is not
// finite, a node that could not be made, or defaults that failed to load.
plat::Ref<KXVectorGraphicsObject> KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
    plat::BezierPath* path, plat::Point origin)
{
    if (!isDrawablePath(path) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return nullptr;
    // The class is settled from the path before the node is made, because an object cannot change
    // its class later.
    const plat::Class& cls = concreteClassForBezierPath(path);
    plat::Ref<KXVectorGraphicsObject> object
        = plat::objectCast<KXVectorGraphicsObject>(KXNode::rootNodeWithChildrenSupport(cls, {}, nullptr));
    if (!object || object->didFailToLoadDefaults()) return nullptr;
    // The applier is preferred, as it places the bounding box of the frame. Without one, the
    // object's transform is set to a plain translation. Either way this happens before the path is
    // set, so the frame being moved is that of the newly created node.
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    if (plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr)
        applier->moveFrameBoundingRectOriginTo(origin);
    else if (auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get()))
        geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    // The object is given a copy, so later edits to the caller's path do not reach it.
    object->setBezierPath(plat::objectCast<plat::BezierPath>(path->copyObject()).get());
    return object;
}

plat::Dictionary KXVectorGraphicsObject::defaultUnitClassNames() const
{
    // The unit classes are given by name, so renaming one means changing its text here too.
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

// MARK: Path pass-through

KXVectorGraphics* KXVectorGraphicsObject::vg() const
{
    // Null when the node has no data or the data has no model. The accessors below test for this
    // and return a default or do nothing.
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->vg() : nullptr;
}

void KXVectorGraphicsObject::setVg(KXVectorGraphics* graphics)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    // The model can be replaced here but not removed, and setting the present one again does
    // nothing.
    if (data && graphics && graphics != data->vg()) data->setVg(graphics);
}

plat::BezierPath* KXVectorGraphicsObject::bezierPath() const
{
    KXVectorGraphics* model = vg();
    return model ? model->path() : nullptr;
}

void KXVectorGraphicsObject::setBezierPath(plat::BezierPath* path)
{
    // Without a model the path is dropped silently. Nothing at this level announces the change or
    // registers an undo step.
    if (KXVectorGraphics* model = vg()) model->setBezierPath(path);
}

plat::Color* KXVectorGraphicsObject::strokeColor() const
{
    KXVectorGraphics* model = vg();
    return model ? model->strokeColor() : nullptr;
}

void KXVectorGraphicsObject::setStrokeColor(plat::Color* color)
{
    // Uses the model's setStrokeColor, whereas setQuorSolidColorObject and the XML import call its
    // setQuorStrokeColor. The two are separate entry points, so choose with care when adding a
    // caller.
    if (KXVectorGraphics* model = vg()) model->setStrokeColor(color);
}

KXVectorGraphicsLineDashInfoObject* KXVectorGraphicsObject::lineDashInfo() const
{
    KXVectorGraphics* model = vg();
    return model ? model->lineDashInfo() : nullptr;
}

void KXVectorGraphicsObject::setLineDashInfo(KXVectorGraphicsLineDashInfoObject* info)
{
    if (KXVectorGraphics* model = vg()) model->setLineDashInfo(info);
}

std::optional<std::string> KXVectorGraphicsObject::lineDashInfoKey() const
{
    KXVectorGraphics* model = vg();
    return model ? model->lineDashInfoKey() : std::nullopt;
}

void KXVectorGraphicsObject::setLineDashInfoKey(const std::string& key)
{
    if (KXVectorGraphics* model = vg()) model->setLineDashInfoKey(key);
}

double KXVectorGraphicsObject::lineWidth() const
{
    KXVectorGraphics* model = vg();
    return model ? model->quorLineWidth() : plat::BezierPath::DefaultLineWidth;
}

void KXVectorGraphicsObject::setLineWidth(double width)
{
    // Zero is accepted; a negative, infinite or NaN width is ignored and the old one stays.
    if (!std::isfinite(width) || width < 0) return;
    if (KXVectorGraphics* model = vg()) model->setQuorLineWidth(width);
}

bool KXVectorGraphicsObject::isQuorShape() const
{
    KXVectorGraphics* model = vg();
    // An object without a model counts as not a shape, so it is treated as an open path when
    // interfaces are asked for.
    return model && model->isQuorShape();
}

// MARK: Size

plat::Size KXVectorGraphicsObject::size() const
{
    KXVectorGraphics* model = vg();
    return model ? model->size() : plat::Size();
}

void KXVectorGraphicsObject::setSize(plat::Size wanted)
{
    KXVectorGraphics* model = vg();
    if (!model) return;
    // Taken before anything changes: the tolerance is measured from it and undo returns to it.
    const plat::Size old = model->size();
    // Lists just the dimensions that really change, so widening an object does not announce a new
    // height.
    std::vector<const plat::Protocol*> changed;
    if (dimensionChanged(old.width, wanted.width)) changed.push_back(&KXWidthAttribute::protocol());
    if (dimensionChanged(old.height, wanted.height)) changed.push_back(&KXHeightAttribute::protocol());
    if (changed.empty()) return;
    plat::Ref<KXVectorGraphicsObject> keep(this);
    // A size the path cannot take (a collapsed or poisoned dimension) leaves no undo step.
    const std::string before = model->path() ? model->path()->elementsText() : std::string();
    // Observers hear of the change while the old size can still be read.
    for (const plat::Protocol* attribute : changed)
        notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    // The model gets the full wanted size, including a dimension too close to the old one to be
    // announced.
    model->setSize(wanted);
    // Outlines are compared as text after the attempt, because only the result shows whether the
    // model took the size. The did notices below go out either way, since each will notice needs
    // its partner.
    const bool scaled = (model->path() ? model->path()->elementsText() : std::string()) != before;
    if (scaled) {
        if (plat::UndoManager* undo = undoManager()) {
            // The block holds a reference, so the object lives as long as its undo step. Running
            // it calls setSize again, which registers the opposite step and so provides redo.
            undo->registerUndo(this, [keep, old] { keep->setSize(old); });
            undo->setActionName(KXLocalizedUndoActionName("Change Size"));
        }
    }
    // Backwards, so that the notices nest: width will, height will, height did, width did.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, *it);
}

std::string KXVectorGraphicsObject::sizeAsString() const { return KXStringFromSize(size()); }

// Goes through setSize, so it can scale the path, send notices and register an undo step like any
// other change of size.
void KXVectorGraphicsObject::setSizeAsString(const std::string& text) { setSize(KXSizeFromString(text)); }

// MARK: Opacity

float KXVectorGraphicsObject::opacity() const
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->opacity() : 1.0f;
}

void KXVectorGraphicsObject::setOpacity(float opacity)
{
    // Stores the value as given, with no range check, notice or undo step at this level.
    // setQuorOpacity adds the notices and the undo step.
    if (KXVectorGraphicsObjectData* data = vectorGraphicsObjectData()) data->setOpacity(opacity);
}

void KXVectorGraphicsObject::setQuorOpacity(float value)
{
    const float old = opacity();
    // Values that are nearly equal make no undo step. Without node data the method also stops
    // here, as it would otherwise announce a change that cannot be stored.
    if (fuzzyEqual(old, value) || !vectorGraphicsObjectData()) return;
    plat::Ref<KXVectorGraphicsObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOpacityAttribute::protocol());
    if (plat::UndoManager* undo = undoManager()) {
        // The old value was read before this, so the step restores it although it is registered
        // ahead of the change. Running it registers the reverse step in turn.
        undo->registerUndo(this, [keep, old] { keep->setQuorOpacity(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Opacity"));
    }
    setOpacity(value);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOpacityAttribute::protocol());
}

// MARK: Solid colour

plat::Ref<plat::Color> KXVectorGraphicsObject::quorSolidColor()
{
    // A shape answers with the colour of its solid fill. With a gradient, a fill of another kind
    // or a solid one without a start colour, the stroke colour below is returned, as it is for an
    // open path.
    if (isQuorShape())
        if (auto* fill = plat::objectCast<KXColor>(backgroundGraphics()); fill && fill->isQuorSolid())
            if (plat::Color* solid = fill->startColor()) return plat::Ref<plat::Color>(solid);
    return plat::Ref<plat::Color>(strokeColor());
}

void KXVectorGraphicsObject::setQuorSolidColor(plat::Color* color) { setQuorSolidColorObject(color); }

// Accepts a plain colour or a KXColor and gives it to both fill and stroke of a shape, or to the
// stroke alone of an open path.
void KXVectorGraphicsObject::setQuorSolidColorObject(plat::Object* value)
{
    plat::Ref<KXVectorGraphicsObject> keep(this);
    auto* given = plat::objectCast<KXColor>(value);
    auto* solid = plat::objectCast<plat::Color>(value);
    // A shape's step is named before the fill and the stroke name theirs (the document's undo
    // manager keeps a group's first name), and again after them for other managers.
    if (isQuorShape())
        if (plat::UndoManager* undo = undoManager())
            undo->setActionName(KXLocalizedUndoActionName("Change Stroke and Fill Color"));
    if (isQuorShape()) {
        // A shape whose fill does not answer as a KXColor keeps that fill, and just its stroke is
        // coloured.
        if (auto* fill = plat::objectCast<KXColor>(queryBackgroundGraphicsInterface(&KXColorInterface()))) {
            plat::Ref<KXColor> keepFill(fill);
            if (given) {
                // The settings are copied one by one into the existing fill, which stays the same
                // object, so references to it remain valid. A new property of KXColor would have
                // to be added to this list to be carried over.
                fill->setQuorClear(given->isQuorClear());
                fill->setQuorKind(given->quorKind());
                fill->setQuorCacheEnabled(given->isQuorCacheEnabled());
                fill->setQuorStartColor(given->quorStartColor());
                fill->setQuorEndColor(given->quorEndColor());
                fill->setQuorAngle(given->quorAngle());
                fill->setQuorCenterXAndY(given->quorCenterX(), given->quorCenterY());
            } else {
                fill->setQuorSolidColor(plat::Ref<plat::Color>(solid));
            }
        }
    }
    // The stroke takes a single colour: from a fill running from red to blue it gets the red.
    if (KXVectorGraphics* model = vg()) model->setQuorStrokeColor(given ? given->quorStartColor().get() : solid);
    if (isQuorShape())
        if (plat::UndoManager* undo = undoManager())
            undo->setActionName(KXLocalizedUndoActionName("Change Stroke and Fill Color"));
}

// MARK: Fill

KXGraphics* KXVectorGraphicsObject::backgroundGraphics() const
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->backgroundGraphics() : nullptr;
}

// Starts at zero whatever the origin of the path's own box, so it is not interchangeable with the
// path's bounds.
plat::Rect KXVectorGraphicsObject::backgroundBounds() const { return { {}, size() }; }

// Swaps the fill and keeps its document membership in step: inside a document the old fill is told
// that it leaves before it is replaced, and the new one that it has joined once it is stored.
void KXVectorGraphicsObject::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    if (!data || graphics == data->backgroundGraphics()) return;
    // The kept thumbnail shows the old fill, so it is dropped and the next request draws a new
    // one.
    data->setBackgroundThumbnail(nullptr);
    // This reference keeps the old fill alive through the replacement.
    plat::Ref<KXGraphics> old(data->backgroundGraphics());
    if (old && isInDocument()) old->willRemoveFromDocument();
    // The node data owns the fill and passes its changes on to the object.
    data->setBackgroundGraphics(graphics);
    if (graphics && isInDocument()) graphics->didAddToDocument();
}

plat::PlatformImage* KXVectorGraphicsObject::backgroundThumbnail() const
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->backgroundThumbnail() : nullptr;
}

void KXVectorGraphicsObject::setBackgroundThumbnail(plat::PlatformImage* thumbnail)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    if (data && data->backgroundThumbnail() != thumbnail) data->setBackgroundThumbnail(thumbnail);
}

plat::Ref<plat::PlatformImage> KXVectorGraphicsObject::quorBackgroundThumbnailForSize(plat::Size size)
{
    // One thumbnail is kept, and only an exact match of size reuses it. Asking for two sizes in
    // turn draws each time.
    if (plat::PlatformImage* cached = backgroundThumbnail(); cached && cached->size() == size)
        return plat::Ref<plat::PlatformImage>(cached);
    // Made before the checks, so the caller gets an image of the wanted size even when nothing can
    // be drawn in it.
    auto image = plat::PlatformImage::create(size);
    plat::BezierPath* path = bezierPath();
    const plat::Rect bounds = path ? path->bounds() : plat::Rect();
    const double w = bounds.size.width, h = bounds.size.height, W = size.width, H = size.height;
    // A path without width or height has no scale that fits it: the thumbnail stays empty.
    const bool drawable = path && w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h) && W >= 1 && H >= 1
        && W <= 16384 && H <= 16384;
    // The comparisons also shut out a NaN size, because they are false for it, and they hold the
    // bitmap to 16384 pixels a side.
    if (drawable) {
        // Fractions are rounded up: 40.5 × 20 gets a bitmap of 41 × 20 pixels, and setSize below
        // gives its representation the exact size again.
        auto bitmap = plat::BitmapContext::create(nullptr, size_t(std::ceil(W)), size_t(std::ceil(H)), 8, 0,
            plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        if (bitmap) {
            // The smaller ratio makes both sides fit. A path of 200 × 100 on a thumbnail of 50 ×
            // 50 gets min(0.25, 0.5) = 0.25 and is drawn 50 × 25.
            const double scale = std::min(W / w, H / h);
            // Centre the path's box on the thumbnail, then scale about the thumbnail's centre.
            plat::AffineTransform t
                = plat::transformMakeTranslation(-((w - W) / 2 + bounds.origin.x), -((h - H) / 2 + bounds.origin.y));
            // For that path at the origin, the first shift is (-75, -25), which puts its centre
            // (100, 50) at (25, 25). Scaling about that point leaves the centre there and brings
            // the left edge from -75 to 0.
            const plat::AffineTransform aboutCentre = plat::transformConcat(
                plat::transformConcat(plat::transformMakeTranslation(-W / 2, -H / 2), { scale, 0, 0, scale, 0, 0 }),
                plat::transformMakeTranslation(W / 2, H / 2));
            t = plat::transformConcat(t, aboutCentre);
            bitmap->saveGState();
            bitmap->concatCTM(t);
            auto outline = plat::MutablePath::create();
            path->addToGraphicsPath(*outline);
            bitmap->addPath(*outline);
            // The outline becomes the clip, so a fill drawn over the whole box shows only inside
            // the path.
            bitmap->clip();
            // The context now works in the path's coordinates, so the path's bounds are passed
            // here; backgroundBounds() would miss a path that does not start at zero.
            quorDrawBackgroundInROIOfBounds(*bitmap, bounds, bounds);
            bitmap->restoreGState();
            if (plat::Ref<plat::Image> drawn = bitmap->createImage()) {
                auto rep = plat::GraphicsImageRep::create(drawn.get());
                rep->setSize(size);
                image->addRepresentation(rep);
            }
        }
    }
    // A blank image is kept too, so a path that cannot be drawn is not tried again at this size
    // until the thumbnail is dropped or replaced.
    setBackgroundThumbnail(image.get());
    return image;
}

// MARK: Line endings

KXVectorGraphicsLineEnding* KXVectorGraphicsObject::headEnding()
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->headEnding() : nullptr;
}

KXVectorGraphicsLineEnding* KXVectorGraphicsObject::tailEnding()
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->tailEnding() : nullptr;
}

void KXVectorGraphicsObject::setHeadEnding(KXVectorGraphicsLineEnding* ending)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    // Null is ignored, so an ending can be exchanged through this setter but not removed.
    if (data && ending && ending != data->headEnding()) data->setHeadEnding(ending);
}

void KXVectorGraphicsObject::setTailEnding(KXVectorGraphicsLineEnding* ending)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    // Null and the present ending are ignored here as well.
    if (data && ending && ending != data->tailEnding()) data->setTailEnding(ending);
}

// MARK: Kind name

std::string KXVectorGraphicsObject::objectKindName() const
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    return data ? data->objectKindName() : std::string();
}

void KXVectorGraphicsObject::setObjectKindName(const std::string& name)
{
    KXVectorGraphicsObjectData* data = vectorGraphicsObjectData();
    if (!data || data->objectKindName() == name) return;
    data->setObjectKindName(name);
    // Called once the new name is stored, so a name built from the template in response sees the
    // new kind. An unchanged name has already returned above.
    userObjectNameBaseTemplateDidChange();
}

std::string KXVectorGraphicsObject::nonLocalizedObjectKindKey() { return objectKindName(); }

// MARK: Interfaces

plat::Object* KXVectorGraphicsObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Accepts only the listed protocols themselves, whereas isOrAdopts also accepts protocols that
    // conform to the given one. The tests below run in order and the first match answers, even
    // with null, so the base class sees just what is left over.
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    auto isOrAdopts = [&](const plat::Protocol& family) {
        return KXProtocolsEqual(&interface, &family) || interface.conformsTo(family);
    };
    // The path model answers its own family.
    if (isOrAdopts(KXVectorGraphicsAttributes::protocol())) {
        // Without a model the answer is null, and the request is not passed on to the base class.
        KXVectorGraphics* model = vg();
        return model ? model->queryQuorInterface(interface) : nullptr;
    }
    // Only a closed shape has a fill.
    if (matches({ &KXBackgroundAttributes::protocol(), &KXMutableBackgroundAttributes::protocol(),
            &KXBackgroundAttributesContainerPrimitives::protocol() }))
        return isQuorShape() ? this : nullptr;
    // Only an open path has line endings.
    if (isOrAdopts(KXLineEndingContainer::protocol())) return isQuorShape() ? nullptr : this;
    // A new object is made for each request and returned autoreleased, so a caller that keeps it
    // needs its own reference. It is told which protocol was asked for, which lets one class serve
    // all four.
    if (matches({ &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
            &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXVectorGraphicsObjectVisualization>(this, &interface));
    // The test runs the other way round here: it accepts the protocols that
    // KXStandaloneMutableSizeAttributes itself conforms to. KXAttributes is shut out first, so a
    // request for it goes on to the later tests instead of getting a size object.
    if (&interface != &KXAttributes::protocol() && KXStandaloneMutableSizeAttributes::protocol().conformsTo(interface))
        return plat::autoreleased(plat::make<KXMutableSizeAttributesImplementation>(this, this));
    if (matches({ &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXHitTestingVectorGraphicsObjectVisualization>(this, &interface));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

std::vector<std::string> KXVectorGraphicsObject::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraLoadingWithCodingContext(context);
    // "vg" stands ahead of the keys whose setters write into the model, such as the dash, the
    // path, the size and the stroke colour. A model set after those would replace what they had
    // written.
    extraAppendKeys(keys,
        { "objectKindName", "vg", "opacity", "headEnding", "tailEnding", "lineDashInfo", "lineDashInfoKey",
            "bezierPath-EXMultiRepresentations", "sizeAsString", "extraBezierPath",
            "strokeColor-EXMultiRepresentations", "backgroundGraphics" });
    return keys;
}

plat::Dictionary KXVectorGraphicsObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    // Added to the base class's map, so the entries already there are carried along.
    addOpacityToNotificationMap(map);
    return map;
}

void KXVectorGraphicsObject::loadObjectStyleDictionaryRepresentation(const plat::Value& style)
{
    // Keeps the object alive until the closing notice, even if loading the style releases other
    // references to it.
    plat::Ref<KXVectorGraphicsObject> keep(this);
    // The whole load counts as one change of the selection knobs, with the will notice before the
    // style is touched and the did notice after it is in place.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXSelectionKnobsProviderAttribute::protocol());
    KXShadowedObject::loadObjectStyleDictionaryRepresentation(style);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXSelectionKnobsProviderAttribute::protocol());
}

// MARK: Hit testers

plat::Object* KXVectorGraphicsObject::queryDefaultHitTester()
{
    // The three testers differ only in the protocol they are given, and each of those is one that
    // queryNewQuorInterface answers with the hit-testing visualization. A protocol outside that
    // list would go to the base class instead.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXHitTestingVisualization::protocol()));
}

plat::Object* KXVectorGraphicsObject::queryInteractiveHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXVectorGraphicsObject::queryEditorHitTester()
{
    // Made anew on each call and autoreleased like the other two, so nothing here keeps a tester
    // between calls.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}
