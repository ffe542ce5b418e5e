/*
 * Draws a text as one glyph path with its own stroke and fill, whose values live in the object's
 * node data. Links set up at initialisation turn changes of text, layout, outline and background
 * into changes of the path, stroke colour and fill that the vector layer reads. Outline values are
 * written in two ways: plain setters go straight to the node data, while the Quor setters wrap the
 * same write in an undo step and change notices. Replacing the fill also moves document membership
 * from the old graphic to the new one and drops the cached thumbnail.
 */
#include "deckcore/text/KXHeadlineObject.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/text/KXTextObjectVisualizations.h"
#include "deckcore/text/NSLayoutManager+KXTexturedPathDrawing.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXOutlineAvailabilityAttribute, "KXOutlineAvailabilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOutlineWidthAttribute, "KXOutlineWidthAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOutlineColorAttribute, "KXOutlineColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOutlineAttributes, "KXOutlineAttributes", &KXAttributes::protocol(),
    &KXOutlineAvailabilityAttribute::protocol(), &KXOutlineWidthAttribute::protocol(),
    &KXOutlineColorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableOutlineAttributes, "KXMutableOutlineAttributes", &KXOutlineAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXHeadlineObjectAttributes, "KXHeadlineObjectAttributes", &KXMutableOutlineAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXStrokeColorVectorAttribute, "KXStrokeColorVectorAttribute", &KXVectorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXFillGraphicsVectorAttribute, "KXFillGraphicsVectorAttribute", &KXVectorAttribute::protocol())

QUOR_DEFINE_CLASS(KXHeadlineObject, "KXHeadlineObject", [](plat::Class& c) {
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXBackgroundAttributesContainerPrimitives::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXHeadlineObjectAttributes::protocol());
    c.adopt(KXVectorAttributes::protocol());
    c.adopt(KXStrokeColorVectorAttribute::protocol());
    c.adopt(KXFillGraphicsVectorAttribute::protocol());
    // What older stored forms kept on the object.
    using O = KXHeadlineObject;
    // These accessors use the plain setters, so a value set by key leaves no undo step and sends
    // no notice from here. The const_cast is needed because the outline getters are not const.
    c.key<O>(
        "outlineEnabled", [](const O& o) { return const_cast<O&>(o).isOutlineEnabled(); },
        [](O& o, bool v) { o.setOutlineEnabled(v); });
    c.key<O>(
        "outlineWidth", [](const O& o) { return const_cast<O&>(o).outlineWidth(); },
        [](O& o, float v) { o.setOutlineWidth(v); });
    c.key<O>(
        "outlineColor", [](const O& o) { return plat::Ref<plat::Color>(const_cast<O&>(o).outlineColor()); },
        [](O& o, const plat::Ref<plat::Color>& v) {
            // A null colour is skipped, so it leaves the colour already in the node data as it is.
            if (v) o.setOutlineColor(v.get());
        });
    c.key<O>(
        "backgroundGraphics", [](const O& o) { return plat::Ref<KXGraphics>(o.backgroundGraphics()); },
        [](O& o, const plat::Ref<KXGraphics>& v) {
            // Goes through the container primitive and not straight to the node data, so document
            // membership and the cached thumbnail are kept in step here too.
            o.KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(v.get());
        });
})

namespace {

// The largest thumbnail side drawn (a larger one stays empty).
constexpr double kLargestThumbnailSide = 16384;

} // namespace

KXHeadlineObject::KXHeadlineObject() = default;

void KXHeadlineObject::initUserObject()
{
    // The text object's own links are set up first; those below add to them.
    KXTextObject::initUserObject();
    // The vector layer hears of every change that alters the path, the stroke or the fill.
    linkAttributeToAttribute(&KXBezierPathVectorAttribute::protocol(), &KXTextAttribute::protocol());
    linkAttributeToAttribute(&KXBezierPathVectorAttribute::protocol(), &KXTextLayoutAttribute::protocol());
    // The width belongs to the path and not to the stroke colour, because bezierPath() hands it
    // over as the path's line width.
    linkAttributeToAttribute(&KXBezierPathVectorAttribute::protocol(), &KXOutlineWidthAttribute::protocol());
    // Switching the outline on or off is a change of stroke colour, because strokeColor() answers
    // clear while it is off.
    linkAttributeToAttribute(&KXStrokeColorVectorAttribute::protocol(), &KXOutlineAvailabilityAttribute::protocol());
    linkAttributeToAttribute(&KXStrokeColorVectorAttribute::protocol(), &KXOutlineColorAttribute::protocol());
    linkAttributeToAttribute(&KXFillGraphicsVectorAttribute::protocol(), &KXBackgroundGraphicsAttribute::protocol());
}

plat::LayoutManager* KXHeadlineObject::sharedRenderingLayoutManager()
{
    // Built once, on the first call. leak() gives up the reference without releasing it, so the
    // manager and its container last as long as the process.
    static plat::LayoutManager* shared = [] {
        plat::Ref<KXLayoutManager> manager = KXLayoutManager::create();
        auto container = plat::TextContainer::create({ 1e6, 1e6 });
        // With both kinds of tracking off, the container's size is left to bezierPath(), which
        // sets it for each request.
        container->setWidthTracksTextView(false);
        container->setHeightTracksTextView(false);
        manager->addTextContainer(container);
        return static_cast<plat::LayoutManager*>(manager.leak());
    }();
    return shared;
}

// MARK: Outline

bool KXHeadlineObject::isQuorOutlineEnabled() { return isOutlineEnabled(); }
float KXHeadlineObject::quorOutlineWidth() { return outlineWidth(); }
plat::Ref<plat::Color> KXHeadlineObject::quorOutlineColor() { return plat::Ref<plat::Color>(outlineColor()); }

bool KXHeadlineObject::isOutlineEnabled()
{
    // Here and in the accessors below, node data that is missing or of another class reads as
    // outline off, width 0 and no colour, and writes to it do nothing.
    KXHeadlineObjectData* data = headlineObjectData();
    return data && data->isOutlineEnabled();
}

void KXHeadlineObject::setOutlineEnabled(bool flag)
{
    if (KXHeadlineObjectData* data = headlineObjectData()) data->setOutlineEnabled(flag);
}

float KXHeadlineObject::outlineWidth()
{
    KXHeadlineObjectData* data = headlineObjectData();
    return data ? data->outlineWidth() : 0;
}

void KXHeadlineObject::setOutlineWidth(float width)
{
    if (KXHeadlineObjectData* data = headlineObjectData()) data->setOutlineWidth(width);
}

plat::Color* KXHeadlineObject::outlineColor()
{
    KXHeadlineObjectData* data = headlineObjectData();
    return data ? data->outlineColor() : nullptr;
}

void KXHeadlineObject::setOutlineColor(plat::Color* color)
{
    KXHeadlineObjectData* data = headlineObjectData();
    // Compares by identity only, so an equal but distinct colour object is still stored. The
    // undoable setter also treats equal colours as unchanged.
    if (data && data->outlineColor() != color) data->setOutlineColor(color);
}

void KXHeadlineObject::setQuorOutlineEnabled(bool flag)
{
    KXHeadlineObjectData* data = headlineObjectData();
    if (!data || data->isOutlineEnabled() == flag) return;
    // Holds the object for the rest of the call, so that a listener letting go of it during the
    // notices cannot destroy it midway.
    plat::Ref<KXHeadlineObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Outline Availability"));
        // The old value is captured before the write below. Undoing calls this same setter, which
        // registers the opposite step in turn, and that is what makes redo work.
        undo->registerUndo(this, [this, old = data->isOutlineEnabled()] { setQuorOutlineEnabled(old); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOutlineAvailabilityAttribute::protocol());
    data->setOutlineEnabled(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOutlineAvailabilityAttribute::protocol());
}

void KXHeadlineObject::setQuorOutlineWidth(float width)
{
    KXHeadlineObjectData* data = headlineObjectData();
    // A width that differs only by rounding leaves no undo step and sends no notice; the stored
    // width then stays exactly as it was.
    if (!data || KXTextObjectFloatsAreApproximatelyEqual(data->outlineWidth(), width)) return;
    plat::Ref<KXHeadlineObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Outline Width"));
        undo->registerUndo(this, [this, old = data->outlineWidth()] { setQuorOutlineWidth(old); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOutlineWidthAttribute::protocol());
    data->setOutlineWidth(width);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOutlineWidthAttribute::protocol());
}

void KXHeadlineObject::setQuorOutlineColor(plat::Color* color)
{
    KXHeadlineObjectData* data = headlineObjectData();
    if (!data) return;
    // Holds its own reference, because the data lets go of the old colour when the new one is set,
    // while the undo step still needs it.
    plat::Ref<plat::Color> old(data->outlineColor());
    // Equality is asked only when both colours exist, so going from a colour to null, or from null
    // to a colour, counts as a change.
    if (color == old.get() || (color && old && old->isEqual(color))) return;
    plat::Ref<KXHeadlineObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Outline Color"));
        undo->registerUndo(this, [this, old] { setQuorOutlineColor(old.get()); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOutlineColorAttribute::protocol());
    data->setOutlineColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOutlineColorAttribute::protocol());
}

// MARK: Vector drawing

plat::BezierPath* KXHeadlineObject::bezierPath()
{
    plat::Ref<plat::BezierPath> path;
    plat::TextStorage* storage = cocoaTextStorage();
    // An empty text (its storage holding only the blank) has no outlines.
    if (storage && storage->length() > 0 && !isEmpty()) {
        plat::LayoutManager* manager = sharedRenderingLayoutManager();
        plat::TextContainer* container = manager->textContainers().front().get();
        // Set on each request because the shared container still has the width of the headline
        // measured before. Lines wrap at this text's width, and the practically unlimited height
        // keeps lower lines from being cut off.
        container->setContainerSize({ maximumVisibleBoundsForText().size.width, FLT_MAX });
        // Keeps the storage alive until the shared manager has been taken off it again.
        plat::Ref<plat::TextStorage> keep(storage);
        storage->addLayoutManager(manager);
        const plat::Range glyphs = manager->glyphRangeForTextContainer(container);
        if (glyphs.length > 0) path = quorRenderingPathWithGlyphRange(*manager, glyphs, { 0, 0 });
        // Has to happen before returning. A manager left attached would tie this text to the next
        // headline's request, which uses the same manager. The path built above stays usable
        // without it.
        storage->removeLayoutManager(manager);
    }
    // Reached for an empty text, a missing storage or a layout without glyphs. Callers thus get a
    // path object in each case, and it carries the outline width as well.
    if (!path) path = plat::make<plat::BezierPath>();
    path->setLineWidth(outlineWidth());
    // The caller gets a borrowed pointer that lives until the autorelease pool drains, and must
    // take its own reference to keep the path longer.
    return plat::autoreleased(std::move(path));
}

plat::Color* KXHeadlineObject::strokeColor()
{
    // Off is expressed as a clear colour and not as null; null is returned only when the outline
    // is on and no colour is stored.
    if (!isOutlineEnabled()) return plat::autoreleased(plat::Color::clear());
    return outlineColor();
}

// MARK: Fill

KXGraphics* KXHeadlineObject::backgroundGraphics() const
{
    // headlineObjectData() is not const, so the const getters cast and look up the node data
    // themselves.
    auto* data = plat::objectCast<KXHeadlineObjectData>(const_cast<KXHeadlineObject*>(this)->nodeData());
    return data ? data->backgroundGraphics() : nullptr;
}

plat::Rect KXHeadlineObject::backgroundBounds() const
{
    auto* self = const_cast<KXHeadlineObject*>(this);
    if (auto* geometry = plat::query<KXGeometryAttributes>(self)) return geometry->boundingRect();
    return {};
}

void KXHeadlineObject::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    KXHeadlineObjectData* data = headlineObjectData();
    // Setting the graphic already in place stops here, so it does not leave and re-enter the
    // document and the thumbnail is kept.
    if (!data || graphics == data->backgroundGraphics()) return;
    // Keeps the old graphic alive past the replacement below, where the data drops its reference.
    plat::Ref<KXGraphics> old(data->backgroundGraphics());
    // The old graphic hears of its removal while the data still owns it, and the new one is told
    // of the document only after the data has become its owner. Outside a document neither is
    // told.
    if (old && isInDocument()) old->willRemoveFromDocument();
    // The node data owns the fill and passes its changes on to the object.
    data->setBackgroundGraphics(graphics);
    if (graphics && isInDocument()) graphics->didAddToDocument();
    // The cached thumbnail shows the old fill, and its lookup compares nothing but the size. Left
    // in place, it would be returned for the new fill.
    data->setBackgroundThumbnail(nullptr);
}

plat::PlatformImage* KXHeadlineObject::backgroundThumbnail() const
{
    auto* data = plat::objectCast<KXHeadlineObjectData>(const_cast<KXHeadlineObject*>(this)->nodeData());
    return data ? data->backgroundThumbnail() : nullptr;
}

void KXHeadlineObject::setBackgroundThumbnail(plat::PlatformImage* thumbnail)
{
    KXHeadlineObjectData* data = headlineObjectData();
    if (data && data->backgroundThumbnail() != thumbnail) data->setBackgroundThumbnail(thumbnail);
}

plat::Ref<plat::PlatformImage> KXHeadlineObject::quorBackgroundThumbnailForSize(plat::Size size)
{
    // The size must match exactly. Only one thumbnail is kept, so asking for two sizes in turn
    // draws each time.
    if (plat::PlatformImage* cached = backgroundThumbnail(); cached && cached->size() == size)
        return plat::Ref<plat::PlatformImage>(cached);
    auto image = plat::PlatformImage::create(size);
    // Cached before anything is drawn. The representation added at the end lands in this same
    // image object, while an early return leaves an empty image cached for that size.
    setBackgroundThumbnail(image.get());
    // Written as a negated test so that a NaN side fails it too. A side of 0.5 or 16385 gives an
    // image without a representation.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= kLargestThumbnailSide
            && size.height <= kLargestThumbnailSide))
        return image;
    // A 3:2 swatch, centred, then scaled to fit about the thumbnail's centre.
    const plat::Rect swatch { 0, 0, 30, 20 };
    // Moves the swatch's centre onto the thumbnail's. For a 60 × 60 thumbnail tx is 15 and ty is
    // 20, which takes the centre from (15, 10) to (30, 30).
    const double tx = -((swatch.size.width - size.width) * 0.5 + swatch.origin.x);
    const double ty = -((swatch.size.height - size.height) * 0.5 + swatch.origin.y);
    // The smaller ratio keeps the whole swatch inside: for 60 × 60 the ratios are 2 and 3, so the
    // scale is 2.
    const double scale = std::min(size.width / swatch.size.width, size.height / swatch.size.height);
    const double cx = size.width * 0.5, cy = size.height * 0.5;
    // Joins the move and a scaling about (cx, cy) in one matrix. For 60 × 60 the offsets come to 2
    // · 15 − 30 = 0 and 2 · 20 − 30 = 10, so the swatch covers x 0 to 60 and y 10 to 50.
    const plat::AffineTransform transform { scale, 0, 0, scale, scale * tx + cx * (1 - scale),
        scale * ty + cy * (1 - scale) };
    // Rounded up so that a fractional side is not cut: 60.5 points get 61 pixels.
    const auto wide = size_t(std::ceil(size.width)), high = size_t(std::ceil(size.height));
    auto bitmap
        = plat::BitmapContext::create(nullptr, wide, high, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return image;
    bitmap->saveGState();
    bitmap->concatCTM(transform);
    // Confines the fill to the swatch, leaving the bands beside it or above and below it
    // unpainted.
    bitmap->clipToRect(swatch);
    quorDrawBackgroundInROIOfBounds(*bitmap, swatch, swatch);
    bitmap->restoreGState();
    if (plat::Ref<plat::Image> drawn = bitmap->createImage()) {
        auto rep = plat::GraphicsImageRep::create(drawn.get());
        // Sets the size back to the one asked for, since the bitmap's pixel counts may have been
        // rounded up.
        rep->setSize(size);
        image->addRepresentation(rep);
    }
    return image;
}

// MARK: Interfaces and storing

plat::Object* KXHeadlineObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Drawn as vector art; hit testing as the text object's.
    if (visualizationRoleOfInterface(interface) == VisualizationRole::Drawing)
        return plat::autoreleased(plat::make<KXHeadlineObjectVisualization>(this, &interface));
    return KXTextObject::queryNewQuorInterface(interface);
}

std::vector<std::string> KXHeadlineObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXTextObject::keysForExtraLoadingWithCodingContext(context);
    // These four go through extraKeyForMultiRepresentations(), whereas the node data stores only
    // the colour under such a name and the other three under their plain keys.
    for (const char* key : { "backgroundGraphics", "outlineEnabled", "outlineWidth", "outlineColor" })
        keys.push_back(extraKeyForMultiRepresentations(key));
    return keys;
}
