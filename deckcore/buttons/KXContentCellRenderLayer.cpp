/*
 * Draws a button's title and icon through a button cell held by a view of its own, either straight
 * into the current context or into a bitmap cache. Observers of the button mark the icon part or
 * the title part of the cell as stale, and the cell is refilled the next time its placement is
 * asked for. Placement centres the measured cell in the button and clips it according to the
 * background style. The bounding region, the cache and direct drawing all rest on that one
 * placement, so they agree on where the content lies.
 */
#include "deckcore/buttons/KXContentCellRenderLayer.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXGenericRenderCache.h"
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/render/KXVisualizationAuxiliaryViews.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXContentCellRenderLayer_ButtonCell, "KXContentCellRenderLayer_ButtonCell")
QUOR_DEFINE_CLASS(KXContentCellRenderLayer, "KXContentCellRenderLayer", [](plat::Class& c) {
    // The names registered here must match the strings in the two selector functions below, since
    // the observers are called by selector.
    c.method("KXContentCellRenderLayer_buttonIconAttributeDidChange:",
        &KXContentCellRenderLayer::KXContentCellRenderLayer_buttonIconAttributeDidChange);
    c.method("KXContentCellRenderLayer_buttonTitleAndHighlightAttributeDidChange:",
        &KXContentCellRenderLayer::KXContentCellRenderLayer_buttonTitleAndHighlightAttributeDidChange);
})

namespace {

constexpr float kContentCellRenderLayerLayerObservingPriority = 0.25f;

const plat::Sel& contentCellRenderLayerIconDidChangeSelector()
{
    // Made on first use and kept, so adding and removing the observer use the same selector.
    static const plat::Sel selector("KXContentCellRenderLayer_buttonIconAttributeDidChange:");
    return selector;
}

const plat::Sel& titleAndHighlightDidChangeSelector()
{
    static const plat::Sel selector("KXContentCellRenderLayer_buttonTitleAndHighlightAttributeDidChange:");
    return selector;
}

// Whatever decides the icon the cell shows and where: the icon, its visibility and position (the
// button's icon position is its square button's image position, announced under either), and the
// title's visibility (an icon alone is centred).
const std::vector<const plat::Protocol*>& iconAttributes()
{
    // Title visibility stands in this list and in the title list, so changing it marks both parts
    // of the cell as stale: it decides the title and also the icon's position.
    static const std::vector<const plat::Protocol*> attributes { &KXButtonObjectIconAttribute::protocol(),
        &KXButtonObjectTitleVisibilityAttribute::protocol(), &KXButtonObjectIconVisibilityAttribute::protocol(),
        &KXButtonObjectIconPositionAttribute::protocol(), &KXSystemSquareButtonImagePositionAttribute::protocol() };
    return attributes;
}

// Whatever decides the title the cell shows and its colours. The title's colour and style adopt
// KXTitleAttribute, so they are covered with the text.
const std::vector<const plat::Protocol*>& titleAndHighlightAttributes()
{
    static const std::vector<const plat::Protocol*> attributes { &KXTitleAttribute::protocol(),
        &KXButtonObjectTitleVisibilityAttribute::protocol(), &KXSystemButtonInteractiveHighlightAttribute::protocol(),
        &KXSystemButtonSpecialAccessHighlightAttribute::protocol(), &KXButtonObjectHighlightAttribute::protocol(),
        &KXButtonObjectSystemButtonTypeAttribute::protocol(), &KXButtonObjectBackgroundStyleAttribute::protocol(),
        &KXButtonObjectShapeButtonTypeAttribute::protocol() };
    return attributes;
}

// The attributes both sets hold: what changes the content or where it goes.
const std::vector<const plat::Protocol*>& contentAttributes()
{
    // The size is listed here but in neither observer list. The cell's content does not depend on
    // it, and the placement is worked out again at each call, so a resized button needs no
    // refilled cell.
    static const std::vector<const plat::Protocol*> attributes { &KXTitleAttribute::protocol(),
        &KXButtonObjectTitleVisibilityAttribute::protocol(), &KXButtonObjectIconAttribute::protocol(),
        &KXButtonObjectIconVisibilityAttribute::protocol(), &KXButtonObjectIconPositionAttribute::protocol(),
        &KXSystemSquareButtonImagePositionAttribute::protocol(), &KXSizeAttribute::protocol(),
        &KXButtonObjectHiddenInEditorAttribute::protocol(),
        &KXButonObjectContentOverlapsBackgroundAtrribute::protocol(),
        &KXButtonObjectBackgroundStyleIdentifierAttribute::protocol(),
        &KXButtonObjectSystemButtonTypeAttribute::protocol() };
    return attributes;
}

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    // Passes null through, so the lookups in make need no check of the object first.
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

bool isUsableRect(const plat::Rect& r)
{
    // Callers use this to turn away a placement that came out empty as well as the null rectangle
    // that two disjoint rectangles intersect to.
    return !plat::rectIsNull(r) && plat::rectIsFinite(r) && !plat::rectIsEmpty(r);
}

} // namespace

// MARK: KXContentCellRenderLayer_ButtonCell

plat::Rect KXContentCellRenderLayer_ButtonCell::drawTitleWithFrameInView(
    plat::AttributedString* title, plat::Rect rect, plat::View*)
{
    // Lays the title out with a text storage, layout manager and container made for this one call.
    // Every path returns `rect` unchanged, whether or not anything was drawn.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !title || title->length() == 0 || !plat::rectIsFinite(rect) || plat::rectIsEmpty(rect)) return rect;
    plat::Ref<plat::TextStorage> storage = plat::TextStorage::createWithAttributedString(*title);
    plat::Ref<KXLayoutManager> manager = KXLayoutManager::create();
    if (!storage || !manager) return rect;
    // Eight points of slack at each side, so a title as wide as the rectangle is not wrapped by
    // rounding; the centred paragraph stays centred on the rectangle.
    auto container = plat::TextContainer::create({ rect.size.width + 16, rect.size.height });
    // The container has no text view to follow, so it keeps the size given above.
    container->setWidthTracksTextView(false);
    container->setHeightTracksTextView(false);
    manager->addTextContainer(container.get());
    storage->addLayoutManager(manager.get());
    const plat::Range glyphs = manager->glyphRangeForTextContainer(container.get());
    if (glyphs.length > 0) {
        // The flipped flag is set inside the scope, and the inner braces end that scope before the
        // graphics state is restored. Keep this nesting when adding drawing code.
        context->saveGState();
        {
            plat::CurrentGraphicsContextScope scope(context);
            plat::setCurrentGraphicsContextFlipped(true);
            // Moving left by 8 takes back half of the 16 points of extra width. For a rectangle at
            // x 10 of width 100 the container runs from 2 to 118, and both have their centre at
            // 60.
            manager->drawGlyphsForGlyphRange(glyphs, { rect.origin.x - 8, rect.origin.y });
        }
        context->restoreGState();
    }
    storage->removeLayoutManager(manager.get());
    return rect;
}

// MARK: Making

plat::Ref<KXContentCellRenderLayer> KXContentCellRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    // Looks up the implementer of each interface once and keeps those objects in the layer. All
    // seven must be present and convertible to their interface, or no layer is made. The special
    // access highlight is not among them: isButtonHighlighted asks for it at each call and manages
    // without it.
    plat::Object* geometry = implementationOf(quorObject, KXGeometryAttributes::protocol());
    plat::Object* button = implementationOf(quorObject, KXButtonObjectAttributes::protocol());
    plat::Object* text = implementationOf(quorObject, KXTextAttributes::protocol());
    plat::Object* highlighting = implementationOf(quorObject, KXSystemButtonInteractiveModeAttributes::protocol());
    plat::Object* system = implementationOf(quorObject, KXButtonObjectSystemStyleBackgroundAttributes::protocol());
    plat::Object* shape = implementationOf(quorObject, KXButtonObjectShapeBackgroundAttributes::protocol());
    plat::Object* card = implementationOf(quorObject, KXCardObjectAttributes::protocol());
    if (!plat::query<KXGeometryAttributes>(geometry) || !plat::query<KXButtonObjectAttributes>(button)
        || !plat::query<KXTextAttributes>(text) || !plat::query<KXSystemButtonInteractiveModeAttributes>(highlighting)
        || !plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(system)
        || !plat::query<KXButtonObjectShapeBackgroundAttributes>(shape) || !plat::query<KXCardObjectAttributes>(card))
        return nullptr;
    return plat::make<KXContentCellRenderLayer>(
        quorObject, cachingPolicy, geometry, button, text, highlighting, system, shape, card);
}

KXContentCellRenderLayer::KXContentCellRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* geometryAttributes, plat::Object* buttonAttributes, plat::Object* textAttributes,
    plat::Object* highlightingAttributes, plat::Object* systemStyleBackgroundAttributes,
    plat::Object* shapeBackgroundAttributes, plat::Object* cardObjectAttributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , geometryAttributes_(geometryAttributes)
    , buttonAttributes_(buttonAttributes)
    , textAttributes_(textAttributes)
    , highlightingAttributes_(highlightingAttributes)
    , systemStyleBackgroundAttributes_(systemStyleBackgroundAttributes)
    , shapeBackgroundAttributes_(shapeBackgroundAttributes)
    , cardObjectAttributes_(cardObjectAttributes)
    , contentCellVisualizationView_(KXCellVisualizationView::create({}))
{
    // The cell draws no border because the button's face belongs to the background layer beneath.
    // The cell must be in the view before the first validation, which reads it back through
    // contentCell.
    contentCellVisualizationView_->setQuorFlipped(true);
    auto cell = plat::make<KXContentCellRenderLayer_ButtonCell>();
    cell->setBordered(false);
    cell->setButtonType(5);
    contentCellVisualizationView_->setCell(cell.get());
    observeButton(true);
}

// Members are destroyed after this body has run, so the stored button can still be asked for its
// observing controller here.
KXContentCellRenderLayer::~KXContentCellRenderLayer() { observeButton(false); }

// Registers or withdraws both observers. Removal names the same selector, kind of change and
// attribute list as adding did, so a change to one branch has to be made in the other too.
void KXContentCellRenderLayer::observeButton(bool add)
{
    KXButtonObjectAttributes* button = buttonAttributes();
    KXAttributeObserving* controller = button ? button->attributeObservingController() : nullptr;
    if (!controller) return;
    const auto& icon = iconAttributes();
    const auto& title = titleAndHighlightAttributes();
    if (add) {
        controller->addObserverSelectorOfChangesOfAttributesWithPriority(this,
            contentCellRenderLayerIconDidChangeSelector(), KXActualDidAttributeChanges,
            NSEProtocolArray(icon.data(), icon.size()), kContentCellRenderLayerLayerObservingPriority);
        controller->addObserverSelectorOfChangesOfAttributesWithPriority(this, titleAndHighlightDidChangeSelector(),
            KXActualDidAttributeChanges, NSEProtocolArray(title.data(), title.size()),
            kContentCellRenderLayerLayerObservingPriority);
    } else {
        controller->removeObserverSelectorOfChangesOfAttributes(this, contentCellRenderLayerIconDidChangeSelector(),
            KXActualDidAttributeChanges, NSEProtocolArray(icon.data(), icon.size()));
        controller->removeObserverSelectorOfChangesOfAttributes(this, titleAndHighlightDidChangeSelector(),
            KXActualDidAttributeChanges, NSEProtocolArray(title.data(), title.size()));
    }
}

// MARK: Interfaces

KXGeometryAttributes* KXContentCellRenderLayer::geometryAttributes() const
{
    // The stored object is the implementer that make found; this getter and those below convert it
    // to its interface at each use.
    return plat::query<KXGeometryAttributes>(geometryAttributes_.get());
}

KXButtonObjectAttributes* KXContentCellRenderLayer::buttonAttributes() const
{
    return plat::query<KXButtonObjectAttributes>(buttonAttributes_.get());
}

KXTextAttributes* KXContentCellRenderLayer::textAttributes() const
{
    return plat::query<KXTextAttributes>(textAttributes_.get());
}

KXSystemButtonInteractiveModeAttributes* KXContentCellRenderLayer::highlightingAttributes() const
{
    return plat::query<KXSystemButtonInteractiveModeAttributes>(highlightingAttributes_.get());
}

KXButtonObjectSystemStyleBackgroundAttributes* KXContentCellRenderLayer::systemStyleBackgroundAttributes() const
{
    return plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(systemStyleBackgroundAttributes_.get());
}

KXButtonObjectShapeBackgroundAttributes* KXContentCellRenderLayer::shapeBackgroundAttributes() const
{
    return plat::query<KXButtonObjectShapeBackgroundAttributes>(shapeBackgroundAttributes_.get());
}

KXCardObjectAttributes* KXContentCellRenderLayer::cardObjectAttributes() const
{
    return plat::query<KXCardObjectAttributes>(cardObjectAttributes_.get());
}

KXContentCellRenderLayer_ButtonCell* KXContentCellRenderLayer::contentCell() const
{
    // Null if the view holds a cell of another class, which is why validation tests the result.
    return plat::objectCast<KXContentCellRenderLayer_ButtonCell>(contentCellVisualizationView_->cell());
}

// MARK: Observers

void KXContentCellRenderLayer::KXContentCellRenderLayer_buttonIconAttributeDidChange(KXAttributeNotification*)
{
    // Only marks the icon part as stale. The work waits for the next validation, so several
    // changes between two drawings cost a single refill.
    contentCellIconAttributesValid_ = false;
}

void KXContentCellRenderLayer::KXContentCellRenderLayer_buttonTitleAndHighlightAttributeDidChange(
    KXAttributeNotification*)
{
    // Kept apart from the icon flag, so a highlight going on and off does not set the image again.
    contentCellTitleAndHighlightAttributesValid_ = false;
}

// MARK: Validation and placement

bool KXContentCellRenderLayer::isButtonHighlighted()
{
    // There are two ways to be highlighted. The interactive one needs the highlighted state, the
    // button's own highlight setting and a card object that is not drop-off only. The special
    // access one ignores those conditions, so a button whose hasHighlight is false still shows as
    // highlighted while it is active.
    KXSystemButtonInteractiveModeAttributes* highlighting = highlightingAttributes();
    KXButtonObjectAttributes* button = buttonAttributes();
    KXCardObjectAttributes* card = cardObjectAttributes();
    if (highlighting && button && card && highlighting->isQuorHighlightedInInteractiveMode() && button->hasHighlight()
        && !card->isDropOffOnly())
        return true;
    auto* special = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(
        implementationOf(quorObject(), KXSystemButtonSpecialAccessHighlightAttributes::protocol()));
    return special && special->isSpecialAccessHighlightActive();
}

void KXContentCellRenderLayer::KXContentCellRenderLayer_validateContentCell()
{
    // Brings the stale parts of the cell up to date, then measures it. Without a cell or a button
    // the flags stay as they are, so a later call tries again.
    KXContentCellRenderLayer_ButtonCell* cell = contentCell();
    KXButtonObjectAttributes* button = buttonAttributes();
    if (!cell || !button) return;
    bool changed = false;
    if (!contentCellIconAttributesValid_) {
        // A hidden icon is given to the cell as no image, so it takes no part in the measured
        // size.
        cell->setImage(button->isIconVisible() ? button->icon() : nullptr);
        const int64_t position = button->visualIconPosition();
        // Positions that do not fit an unsigned value become UINT32_MAX instead of wrapping round
        // to a valid one: 2 stays 2, while 4294967298 would otherwise turn into 2 as well.
        cell->setImagePosition(position >= 0 && position <= UINT32_MAX ? unsigned(position) : UINT32_MAX);
        contentCellIconAttributesValid_ = true;
        changed = true;
    }
    if (!contentCellTitleAndHighlightAttributesValid_) {
        const bool highlighted = isButtonHighlighted();
        cell->setHighlighted(highlighted);
        if (button->isTitleVisible()) {
            KXTextAttributes* text = textAttributes();
            plat::Ref<plat::AttributedString> title = text ? text->quorText() : nullptr;
            // Works on a mutable copy, so the centring and colour added below never reach the
            // button's own text. A button without text gets an empty string, and `whole` then has
            // length 0.
            plat::Ref<plat::MutableAttributedString> shown = title
                ? plat::MutableAttributedString::createWithAttributedString(*title)
                : plat::MutableAttributedString::create();
            const plat::Range whole { 0, shown->length() };
            auto paragraph
                = plat::MutableParagraphStyle::createWithStyle(*plat::ParagraphStyle::defaultParagraphStyle());
            paragraph->setAlignment(plat::TextAlignmentCenter);
            // Replaces whatever paragraph style the text had. drawTitleWithFrameInView relies on
            // the centring, because its container is wider than the title's rectangle.
            shown->addAttribute(plat::ParagraphStyleAttributeName, plat::Value(paragraph->copyObject()), whole);
            if (highlighted) {
                KXButtonObjectSystemStyleBackgroundAttributes* system = systemStyleBackgroundAttributes();
                auto* systemBackground = plat::objectCast<KXButtonObjectSystemBackground>(
                    static_cast<plat::Object*>(systemStyleBackgroundAttributes_.get()));
                // The title's own colours give way only while highlighted, and only for an
                // old-style system button or a shape-style one. Other buttons keep the colours of
                // their text.
                const bool oldstyle = systemBackground && systemBackground->hasOldstyleButtonType();
                if (oldstyle || button->backgroundStyle() == KXButtonObjectShapeBackgroundStyle) {
                    plat::Ref<plat::Color> colour;
                    // The tint colour is used unless the background says to ignore it; with no
                    // colour from there the title turns white.
                    if (system && !system->ignoreTintColor()) colour = system->tintColor();
                    if (!colour) colour = plat::Color::createSRGB(1, 1, 1);
                    shown->addAttribute(plat::ForegroundColorAttributeName, plat::Value(colour), whole);
                }
            }
            cell->setAttributedTitle(shown.get());
        } else {
            // Clears a title left from an earlier validation, which would otherwise still be drawn
            // and measured.
            cell->setTitle({});
        }
        contentCellTitleAndHighlightAttributesValid_ = true;
        changed = true;
    }
    // Measured after both parts are filled, since title and icon both count. When neither was
    // stale the last size still holds.
    if (changed) contentCellSize_ = cell->cellSize();
}

plat::Rect KXContentCellRenderLayer::KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(
    plat::Rect* contentCellFrame)
{
    // Must come first: the size read on the next line is settled by this call.
    KXContentCellRenderLayer_validateContentCell();
    const double cw = contentCellSize_.width, ch = contentCellSize_.height;
    KXGeometryAttributes* geometry = geometryAttributes();
    KXButtonObjectAttributes* button = buttonAttributes();
    const plat::Rect g = geometry ? geometry->boundingRect() : plat::Rect {};
    plat::Rect frame { 0, 0, cw, ch };
    plat::Rect result;
    if (button && plat::rectIsFinite(g)) {
        // Centres the cell at its natural size, which may be larger than the button. In a button
        // of 100 by 40, a cell of 120 by 20 gets x -10 and y 10.
        const plat::Rect natural { (g.size.width - cw) * 0.5, (g.size.height - ch) * 0.5, cw, ch };
        auto clipTo = [&](const plat::Rect& limit) {
            // Cuts the view to the visible part and shifts the cell inside it so the content stays
            // where it was. With the cell above and a limit from x 4 to 96, the view starts at 4
            // and is 92 wide, and the cell's origin in it is -10 - 4 = -14. If cell and limit do
            // not meet, `result` is left alone and nothing is shown.
            const plat::Rect shown = plat::rectIntersection(natural, limit);
            if (plat::rectIsNull(shown)) return;
            result = shown;
            frame.origin = { natural.origin.x - shown.origin.x, natural.origin.y - shown.origin.y };
        };
        if (button->backgroundStyle() == KXButtonObjectSystemBackgroundStyle) {
            // Only the textured type asks for extra space beside the title; a value that is not
            // finite counts as 0 so it cannot spoil the rectangle below.
            double space = 0;
            auto* system = plat::objectCast<KXButtonObjectSystemBackground>(
                static_cast<plat::Object*>(systemStyleBackgroundAttributes_.get()));
            if (system && system->systemButtonType() == KXTexturedBackgroundSystemButtonType) {
                space = system->additionalHorizontalTitleSpace();
                if (!std::isfinite(space)) space = 0;
            }
            // Half of the extra space goes to each side, on top of a margin of 4 at the sides and
            // 1 above and below. For bounds of 100 by 40 at the origin and a space of 10, this
            // gives x 9, y 1, width 82 and height 38, which leaves 9 free on the left and on the
            // right.
            const plat::Rect inner { g.origin.x + 0.5 * space + 4, g.origin.y + 1, g.size.width - space - 8,
                g.size.height - 2 };
            clipTo(inner);
        } else if (!button->contentOverlapsBackground()) {
            // Reached for a style other than the system one. An invisible shape button cuts the
            // content at its bounds; other shapes let a large title or icon run past the edge.
            KXButtonObjectShapeBackgroundAttributes* shape = shapeBackgroundAttributes();
            if (shape && shape->shapeButtonType() == KXInvisibleShapeButtonType)
                clipTo(g);
            else
                result = natural;
        }
    }
    // A cell size that is not finite would carry through to here; the cleared rectangle makes the
    // callers stop.
    if (!plat::rectIsFinite(result)) result = {};
    // Starts the view on a whole coordinate, always rounding downward: 24.5 becomes 24 and -10.5
    // becomes -11. The size and the cell's frame are not rounded.
    result.origin = { std::floor(result.origin.x), std::floor(result.origin.y) };
    if (contentCellFrame) *contentCellFrame = frame;
    return result;
}

bool KXContentCellRenderLayer::KXContentCellRenderLayer_prepareContentCellVisualizationViewToDrawRegion(
    const KXRegion* region, plat::Rect* sourceRect, plat::Rect* destinationRect)
{
    // Sets the view up for the part of the content that lies in `region`, and reports that part in
    // the view's coordinates and in those of the placement. False means there is nothing to draw,
    // and then neither output is written.
    KXButtonObjectAttributes* button = buttonAttributes();
    if (!button || button->isHiddenInEditor() || !region) return false;
    plat::Rect cellFrame;
    const plat::Rect destination = KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(&cellFrame);
    if (!isUsableRect(destination)) return false;
    // Only the region's bounding rectangle counts here, not its exact shape.
    const plat::Rect drawn = plat::rectIntersection(destination, region->boundingRect());
    if (!isUsableRect(drawn)) return false;
    KXCellVisualizationView* view = contentCellVisualizationView_.get();
    view->setCellFrame(cellFrame);
    // Just the size changes; the view keeps its origin, which the source rectangle adds back in
    // below.
    view->setFrame({ view->frame().origin, destination.size });
    const plat::Rect v = view->frame();
    // Read back from the view after setting it, so the factors are 1 when the view took the size
    // as given. Then, for a view at origin 0, a destination of {20, 10, 60, 20} and a drawn part
    // of {40, 10, 40, 20} give a source of {20, 0, 40, 20}.
    const double kx = v.size.width / destination.size.width, ky = v.size.height / destination.size.height;
    if (sourceRect)
        *sourceRect = { (drawn.origin.x - destination.origin.x) * kx + v.origin.x,
            (drawn.origin.y - destination.origin.y) * ky + v.origin.y, drawn.size.width * kx, drawn.size.height * ky };
    if (destinationRect) *destinationRect = drawn;
    return true;
}

// MARK: Render layer

bool KXContentCellRenderLayer::isEmpty()
{
    // Reports just the hidden state. A button with neither title nor icon is not called empty
    // here; its placement decides whether anything is covered.
    KXButtonObjectAttributes* button = buttonAttributes();
    return button && button->isHiddenInEditor();
}

plat::Ref<KXRegion> KXContentCellRenderLayer::calculateBoundingRegion()
{
    if (isEmpty()) return KXRegion::region();
    // The cell's frame is not needed for the region, so null is passed for it.
    const plat::Rect destination = KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(nullptr);
    if (!isUsableRect(destination)) return KXRegion::region();
    return KXRegion::regionWithRect(destination);
}

void KXContentCellRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const plat::Protocol* attribute : contentAttributes()) set->addAttributeForObject(attribute, quorObject());
    // A highlight changes how the content looks, so a picture of it depends on these three as
    // well.
    set->addAttributeForObject(&KXButtonObjectHighlightAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXSystemButtonInteractiveHighlightAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXSystemButtonSpecialAccessHighlightAttribute::protocol(), quorObject());
}

void KXContentCellRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The three highlight attributes are left out: they concern the look of the content, not where
    // it goes.
    for (const plat::Protocol* attribute : contentAttributes()) set->addAttributeForObject(attribute, quorObject());
}

bool KXContentCellRenderLayer::cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
    const plat::AffineTransform& m, float validness, KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate*,
    bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // A forced call skips the size limit, so without a place for the result there is nothing left
    // to find out or make.
    if (force && !resultCache) return true;
    plat::Rect source, drawn;
    if (!KXContentCellRenderLayer_prepareContentCellVisualizationViewToDrawRegion(region, &source, &drawn))
        return false;
    // The lengths of the columns, not the diagonal: a turned transform has a zero diagonal and a
    // mirrored one a negative entry, which would leave no picture.
    const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    // For a quarter turn at scale 2 the entries are 0, 2, -2 and 0, and both lengths come out as
    // 2. A zero or non-finite scale gives no usable bitmap size.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return false;
    if (!force) {
        // The limit applies to the bitmap's area, not to the area on the card. At an integral
        // scale of 2 by 2, a drawn part of 100 by 20 counts as 200 * 40 = 8000.
        const plat::Size integral = quorIntegralScaleFactorForScaleFactor({ sx, sy });
        if ((integral.width * drawn.size.width) * (integral.height * drawn.size.height) > maxBitmapCacheArea())
            return false;
        // Without a result pointer the call merely asks whether a cache would be accepted, so it
        // answers before any rendering.
        if (!resultCache) return true;
    }
    plat::Ref<plat::BitmapImageRep> rep;
    plat::AffineTransform cacheTransform = plat::transformIdentity();
    plat::Ref<plat::Image> image;
    // The transform handed back is inverted below, so a bitmap whose transform has no inverse is
    // not used.
    if (quorCacheInSize(*contentCellVisualizationView_, { drawn.size.width * sx, drawn.size.height * sy }, source, true,
            false, &rep, &cacheTransform)
        && rep && plat::transformIsInvertible(cacheTransform))
        image = rep->graphicsImage();
    plat::Ref<KXRenderCache> cache;
    if (image) {
        // Scales and moves so that the drawn part's corner lands on the translation of `m`. With
        // sx 2, m.tx 5 and a drawn x of 10, the offset is 5 - 20 = -15, and 10 maps to 10 * 2 - 15
        // = 5.
        const plat::AffineTransform placed { sx, 0, 0, sy, m.tx - drawn.origin.x * sx, m.ty - drawn.origin.y * sy };
        const plat::AffineTransform transform = plat::transformConcat(placed, plat::transformInvert(cacheTransform));
        cache = plat::make<KXGenericImageRenderCache>(image, this, transform, validness,
            persistentValidnessForTemporaryValidness(validness, region),
            plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
        if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    }
    // When no image came out, this stores null and the method still returns true, so the caller
    // has to look at the cache itself.
    if (resultCache) *resultCache = cache;
    return true;
}

void KXContentCellRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    plat::Rect source, drawn;
    // Validates and places the cell as well, so the view is ready to draw once this has returned
    // true.
    if (!KXContentCellRenderLayer_prepareContentCellVisualizationViewToDrawRegion(region, &source, &drawn)) return;
    const plat::AffineTransform ctm = context->getCTM();
    const double sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    // Both scales are divided by below, so zero must not get past this line.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return;
    // Keeps this layer alive until the method returns, even if drawing through the view drops the
    // last other reference to it.
    plat::Ref<KXContentCellRenderLayer> keep(this);
    context->saveGState();
    // Takes the context's scale out and puts it into the rectangle instead, so the content is
    // drawn at its final size but lands in the same place. At scale 2, a drawn part of {10, 5, 50,
    // 20} becomes {20, 10, 100, 40} in a context scaled by 0.5. A turn or mirroring in the context
    // stays in force.
    context->concatCTM(plat::transformMakeScale(1 / sx, 1 / sy));
    quorDrawInRect(*contentCellVisualizationView_,
        { drawn.origin.x * sx, drawn.origin.y * sy, drawn.size.width * sx, drawn.size.height * sy }, source, true,
        false);
    context->restoreGState();
}
