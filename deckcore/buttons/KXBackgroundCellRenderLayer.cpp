/*
 * Draws the background face of a button, either through a view of nine image parts or through a
 * view that draws a fill and a border. prepareFace turns the button's current attributes into a
 * FacePlan, choosing and configuring one of the two reused views, and predrawRegionWithDelegate
 * carries the plan out: straight into the context, or by way of a bitmap whose grays are mapped to
 * a colour. Attribute notifications don't draw; they clear backgroundViewResourcesValid_, so the
 * next prepareFace for an image face reloads its parts. The editor subclass acts as an empty layer
 * while the button is hidden in the editor.
 */
#include "deckcore/buttons/KXBackgroundCellRenderLayer.h"

#include "deckcore/buttons/KXButtonFaceImageNames.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXControlRectangularBackgroundRenderer.h"
#include "deckcore/buttons/KXOldstyleButtonBackgroundView.h"
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GrayColorize.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Format.h"
#include "platform/ui/ControlTint.h"

#include <array>
#include <cmath>
#include <map>

QUOR_DEFINE_CLASS(KXBackgroundCellRenderLayer, "KXBackgroundCellRenderLayer", [](plat::Class& c) {
    // These names have to match the strings in typeChangedSelector and highlightChangedSelector,
    // which the observer registrations use to reach the two methods.
    c.method("systemButtonTypeChanged:", &KXBackgroundCellRenderLayer::systemButtonTypeChanged);
    c.method("interactiveHighlightChanged:", &KXBackgroundCellRenderLayer::interactiveHighlightChanged);
})
QUOR_DEFINE_CLASS(KXBackgroundCellRenderLayerInEditor, "KXBackgroundCellRenderLayerInEditor")

namespace {

constexpr float kObservingPriority = 0.25f;
// Cairo's image limit: a tinted face bitmap larger than this a side is refused.
constexpr double kLargestFaceSide = 32768;

const plat::Sel& typeChangedSelector()
{
    static const plat::Sel selector("systemButtonTypeChanged:");
    return selector;
}

const plat::Sel& highlightChangedSelector()
{
    static const plat::Sel selector("interactiveHighlightChanged:");
    return selector;
}

plat::Object* backgroundCellRenderLayerImplementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// max(|x|, 1 for 0) as the tolerance's scale.
double magnitude(double x) { return x == 0 ? 1.0 : std::fabs(x); }

// The whiteness of a colour in device white, when it has one.
bool deviceWhiteness(const plat::Color* color, double* white)
{
    if (!color) return false;
    plat::Ref<plat::Color> gray = color->convertedTo(plat::ColorSpace::deviceGray());
    // The gray form must have at least two components, of which the first is taken as the white
    // value; anything shorter counts as having no whiteness.
    if (!gray || gray->numberOfComponents() < 2) return false;
    *white = gray->components()[0];
    return std::isfinite(*white);
}

plat::Ref<plat::Color> blueHighlightColor() { return plat::Color::createSRGB(0.45139, 0.707755, 0.927602, 1.0); }
plat::Ref<plat::Color> graphiteHighlightColor() { return plat::Color::createSRGB(0.569, 0.592, 0.624, 1.0); }
plat::Ref<plat::Color> darkGrayColor() { return plat::Color::createDeviceGray(1.0 / 3.0, 1.0); }

// One face image set, loaded once per process by name from the core bundle; missing images are
// absent.
const std::array<plat::Ref<plat::PlatformImage>, 9>& faceImageSet(const char* prefix)
{
    // Kept for the life of the process. The returned reference stays valid when other sets are
    // added, because std::map doesn't move its elements.
    static std::map<std::string, std::array<plat::Ref<plat::PlatformImage>, 9>> sets;
    auto found = sets.find(prefix);
    // Absent images are kept as null entries too, so a missing one is not looked up again on later
    // draws.
    if (found != sets.end()) return found->second;
    std::array<plat::Ref<plat::PlatformImage>, 9> images;
    for (int part = 0; part < 9; ++part)
        images[size_t(part)] = DeckcoreID::imageNamed(KXButtonFaceImageNames::faceImageName(prefix, part));
    return sets.emplace(prefix, std::move(images)).first->second;
}

void setUpImageSet(KXTexturedView* view, const char* prefix)
{
    const auto& images = faceImageSet(prefix);
    // Absent images are passed on as null rather than skipped, so the view is told about all nine
    // parts and not left with some from an earlier set.
    for (int part = 0; part < 9; ++part) view->setImageForType(images[size_t(part)].get(), part);
    // The system faces stretch; a textured design drawn before may have left tiling on.
    view->setShouldTileMiddleParts(false);
}

} // namespace

namespace {

// Both make functions use this gate: an object lacking one of the four interfaces the constructor
// stores gets no layer, and the caller receives null.
bool answersLayerInterfaces(plat::Object* quorObject)
{
    return plat::query<KXGeometryAttributes>(
               backgroundCellRenderLayerImplementationOf(quorObject, KXGeometryAttributes::protocol()))
        && plat::query<KXButtonObjectAttributes>(
            backgroundCellRenderLayerImplementationOf(quorObject, KXButtonObjectAttributes::protocol()))
        && plat::query<KXCardObjectAttributes>(
            backgroundCellRenderLayerImplementationOf(quorObject, KXCardObjectAttributes::protocol()))
        && plat::query<KXSystemButtonInteractiveModeAttributes>(
            backgroundCellRenderLayerImplementationOf(quorObject, KXSystemButtonInteractiveModeAttributes::protocol()));
}

} // namespace

plat::Ref<KXBackgroundCellRenderLayer> KXBackgroundCellRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    if (!answersLayerInterfaces(quorObject)) return nullptr;
    return plat::make<KXBackgroundCellRenderLayer>(quorObject, cachingPolicy);
}

KXBackgroundCellRenderLayer::KXBackgroundCellRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , geometryAttributes_(backgroundCellRenderLayerImplementationOf(quorObject, KXGeometryAttributes::protocol()))
    , buttonAttributes_(backgroundCellRenderLayerImplementationOf(quorObject, KXButtonObjectAttributes::protocol()))
    , cardObjectAttributes_(backgroundCellRenderLayerImplementationOf(quorObject, KXCardObjectAttributes::protocol()))
    , highlightingInterface_(
          backgroundCellRenderLayerImplementationOf(quorObject, KXSystemButtonInteractiveModeAttributes::protocol()))
    , backgroundView_(KXTexturedView::create({}))
    , oldStyleBackgroundView_(KXOldstyleButtonBackgroundView::create({}))
{
    backgroundView_->setScalesTexturesToFit(true);
    if (KXButtonObjectAttributes* button = buttonAttributes())
        if (KXAttributeObserving* controller = button->attributeObservingController()) {
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, typeChangedSelector(),
                KXAttributeDidChange, &KXButtonObjectSystemButtonTypeAttribute::protocol(), kObservingPriority);
            // This highlight is observed as a temporary change, the special access one as a
            // completed change, and the removal has to repeat that difference.
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, highlightChangedSelector(),
                KXTemporaryDidAttributeChanges, &KXSystemButtonInteractiveHighlightAttribute::protocol(),
                kObservingPriority);
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, highlightChangedSelector(),
                KXAttributeDidChange, &KXSystemButtonSpecialAccessHighlightAttribute::protocol(), kObservingPriority);
            // A textured face's parts come from the design of the icon media.
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, typeChangedSelector(),
                KXAttributeDidChange, &KXButtonObjectIconAttribute::protocol(), kObservingPriority);
        }
}

KXBackgroundCellRenderLayer::~KXBackgroundCellRenderLayer()
{
    // Looks the controller up again from the stored button. The four removals mirror the four
    // registrations of the constructor, so a new observer has to be added in both places.
    if (KXButtonObjectAttributes* button = buttonAttributes())
        if (KXAttributeObserving* controller = button->attributeObservingController()) {
            controller->removeObserverSelectorOfChangesOfAttribute(this, typeChangedSelector(), KXAttributeDidChange,
                &KXButtonObjectSystemButtonTypeAttribute::protocol());
            controller->removeObserverSelectorOfChangesOfAttribute(this, highlightChangedSelector(),
                KXTemporaryDidAttributeChanges, &KXSystemButtonInteractiveHighlightAttribute::protocol());
            controller->removeObserverSelectorOfChangesOfAttribute(this, highlightChangedSelector(),
                KXAttributeDidChange, &KXSystemButtonSpecialAccessHighlightAttribute::protocol());
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, typeChangedSelector(), KXAttributeDidChange, &KXButtonObjectIconAttribute::protocol());
        }
}

KXButtonObjectAttributes* KXBackgroundCellRenderLayer::buttonAttributes() const
{
    return plat::query<KXButtonObjectAttributes>(buttonAttributes_.get());
}

// Runs for the system button type and for the icon, and only marks the image parts stale;
// prepareFace reloads them at the next draw of an image face.
void KXBackgroundCellRenderLayer::systemButtonTypeChanged(KXAttributeNotification*)
{
    backgroundViewResourcesValid_ = false;
}

void KXBackgroundCellRenderLayer::interactiveHighlightChanged(KXAttributeNotification*)
{
    backgroundViewResourcesValid_ = false;
}

void KXBackgroundCellRenderLayer::setUpResourcesForViewForButtonType(
    KXTexturedView* view, const std::string& buttonType)
{
    if (!view) return;
    if (buttonType == KXRegularSystemButtonType)
        setUpImageSet(view, KXButtonFaceImageNames::RegularSetPrefix);
    else if (buttonType == KXDefaultSystemButtonType)
        setUpImageSet(view, KXButtonFaceImageNames::DefaultSetPrefix);
    else if (buttonType == KXRectangleSystemButtonType)
        setUpImageSet(view, KXButtonFaceImageNames::RectangleSetPrefix);
    else if (buttonType == KXDropShadowRectangleSystemButtonType)
        setUpImageSet(view, KXButtonFaceImageNames::DropShadowSetPrefix);
    else if (buttonType == KXTexturedBackgroundSystemButtonType) {
        auto* system = plat::objectCast<KXButtonObjectSystemBackground>(backgroundCellRenderLayerImplementationOf(
            quorObject(), KXButtonObjectSystemStyleBackgroundAttributes::protocol()));
        // Without a system background all nine parts are set to null and tiling is turned off
        // below, so no earlier design shows through.
        for (int part = 0; part < 9; ++part)
            view->setImageForType(system ? system->backgroundImagePartForType(part) : nullptr, part);
        view->setShouldTileMiddleParts(system && system->shouldTileMiddleBackgroundParts());
    }
}

double KXBackgroundCellRenderLayer::grayLevelForTintWhiteness(double p)
{
    if (!std::isfinite(p)) return 0.5;
    // The tolerance sends a p that misses 0.5 by rounding to the second formula: near 0.5 it is
    // 0.0005 * 0.5 = 0.00025, so 0.4999 is not treated as below the middle.
    if (p < 0.5 - 0.0005 * std::max(0.5, magnitude(p))) return (1 - p) * 0.6 + 0.2;
    return p * 0.6 + 0.2;
}

// Two independent routes lead to true. The interactive one needs the highlight itself, a button
// that has highlighting and a card that is not drop-off only, where an absent card doesn't object;
// the special access one needs nothing else.
bool KXBackgroundCellRenderLayer::isHighlighted()
{
    auto* interactive = plat::query<KXSystemButtonInteractiveHighlightAttribute>(highlightingInterface_);
    KXButtonObjectAttributes* button = buttonAttributes();
    auto* card = plat::query<KXCardObjectAttributes>(cardObjectAttributes_.get());
    if (interactive && interactive->isQuorHighlightedInInteractiveMode() && button && button->hasHighlight()
        && !(card && card->isDropOffOnly()))
        return true;
    // Asked of the object at each call and not stored: this interface isn't among the four that
    // make demands, so it may be absent.
    auto* special
        = plat::query<KXSystemButtonSpecialAccessHighlightAttribute>(backgroundCellRenderLayerImplementationOf(
            quorObject(), KXSystemButtonSpecialAccessHighlightAttribute::protocol()));
    return special && special->isSpecialAccessHighlightActive();
}

plat::Size KXBackgroundCellRenderLayer::objectSize() const
{
    auto* geometry = plat::query<KXGeometryAttributes>(geometryAttributes_.get());
    const plat::Size size = geometry ? geometry->size() : plat::Size {};
    // A size that is negative or not finite becomes 0 by 0, which predrawRegionWithDelegate takes
    // as nothing to draw. The explicit finite test is needed because NaN passes the comparisons
    // with 0.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0) return {};
    return size;
}

KXBackgroundCellRenderLayer::FacePlan KXBackgroundCellRenderLayer::prepareFace()
{
    FacePlan plan;
    KXButtonObjectAttributes* button = buttonAttributes();
    plat::Object* background = backgroundCellRenderLayerImplementationOf(
        quorObject(), KXButtonObjectSystemStyleBackgroundAttributes::protocol());
    auto* attributes = plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(background);
    // A plan without a view tells predrawRegionWithDelegate to draw nothing.
    if (!button || !attributes) return plan;
    auto* system = plat::objectCast<KXButtonObjectSystemBackground>(background);
    const bool oldStyle = system && system->hasOldstyleButtonType();
    KXButtonObjectBackground* current = button->background();
    const std::string kind = current ? std::string(current->buttonType()) : std::string();
    const bool ignoresTint = attributes->ignoreTintColor();
    plat::Ref<plat::Color> tint = attributes->tintColor();

    // Image faces use backgroundView_. Old-style kinds and the system rectangle use the other
    // view, which is set up from colours and border settings and needs no image parts.
    plat::View* view = !oldStyle && kind != KXRectangleSystemButtonType
        ? static_cast<plat::View*>(backgroundView_.get())
        : oldStyleBackgroundView_.get();
    const plat::Size size = objectSize();
    // Whole units, rounded up: a 100.4 by 20 object gets a 101 by 20 frame. Drawing later maps
    // this frame onto the exact device size.
    view->setFrame({ 0, 0, std::ceil(size.width), std::ceil(size.height) });
    plan.view = view;
    plan.highlighted = isHighlighted();
    const plat::ControlTint controlTint = plat::currentControlTint();

    KXOldstyleButtonBackgroundView* drawn = oldStyleBackgroundView_.get();
    if (oldStyle) {
        // Every property of the reused view is set for its kind, so a face never shows what an
        // earlier kind left.
        plat::Ref<plat::Color> fill = plat::Color::white();
        if (!ignoresTint && tint) fill = tint;
        // Highlighting overrides both white and the tint: the fill becomes the text colour, or
        // black when the object has none.
        if (plan.highlighted) {
            auto* text = plat::query<KXTextAttributes>(
                backgroundCellRenderLayerImplementationOf(quorObject(), KXTextAttributes::protocol()));
            plat::Ref<plat::Color> textColor = text ? text->textColor() : nullptr;
            fill = textColor ? textColor : plat::Color::black();
        }
        // The two rounded kinds set radius and thickness themselves; the others take the plain
        // border style. In both groups the default-button look depends on the kind alone.
        if (kind == KXRoundedOldstyleButtonType || kind == KXRoundedDefaultOldstyleButtonType) {
            drawn->setCornerRadius(6.0);
            drawn->setBorderThickness(1.5);
            drawn->setRendersAsDefaultButton(kind == KXRoundedDefaultOldstyleButtonType);
        } else {
            drawn->setBorderStyle(KXTintedView::PlainBorderStyle);
            drawn->setRendersAsDefaultButton(kind == KXDropShadowRectangleOldstyleButtonType);
        }
        drawn->setDrawsBorder(true);
        drawn->setDrawsFill(true);
        drawn->setBorderColor(plat::Color::black().get());
        drawn->setTintColor(fill.get());
        return plan;
    }
    if (kind == KXRectangleSystemButtonType) {
        plat::Ref<plat::Color> fill;
        if (plan.highlighted)
            fill = controlTint == plat::ControlTintBlue ? blueHighlightColor() : graphiteHighlightColor();
        else
            fill = ignoresTint || !tint ? plat::Color::white() : tint;
        plat::Ref<plat::Color> border = darkGrayColor()->copyWithAlpha(fill->alpha());
        double g = 0, d = 1.0 / 3.0;
        // A fill darker than the border pulls the border down with it: white keeps the 1/3 gray
        // border, a fill of whiteness 0.2 gets a 0.2 border. A fill without a device whiteness
        // keeps 1/3, and the tolerance makes nearly equal values count as equal.
        if (deviceWhiteness(fill.get(), &g) && g < d - 0.0005 * std::max(magnitude(g), magnitude(d)))
            border = plat::Color::createDeviceGray(g, fill->alpha());
        drawn->setBorderStyle(KXTintedView::PlainBorderStyle);
        drawn->setRendersAsDefaultButton(false);
        drawn->setDrawsBorder(true);
        drawn->setDrawsFill(true);
        drawn->setTintColor(fill.get());
        drawn->setBorderColor(border.get());
        return plan;
    }
    if (!backgroundViewResourcesValid_) {
        // The set loaded can differ from the kind's own name: regular takes the drop-shadow set
        // and drop shadow takes the rectangle set, while other kinds pass unchanged. The rectangle
        // kind itself returned above and doesn't get here.
        const std::string resourceKind = kind == KXRegularSystemButtonType ? KXDropShadowRectangleSystemButtonType
            : kind == KXDropShadowRectangleSystemButtonType                ? KXRectangleSystemButtonType
                                                                           : kind;
        setUpResourcesForViewForButtonType(backgroundView_.get(), resourceKind);
        backgroundViewResourcesValid_ = true;
    }
    if (ignoresTint) {
        // Of the untinted image faces, the textured kind is the one whose highlight is an overlay
        // laid on after drawing.
        plan.darkensTexture = plan.highlighted && kind == KXTexturedBackgroundSystemButtonType;
        return plan;
    }
    // From here on the face is drawn into a bitmap and recoloured; the returns above left direct
    // at its initial value.
    plan.direct = false;
    if (plan.highlighted) {
        const bool blue = controlTint == plat::ControlTintBlue;
        plan.grayLevel = blue ? 0.702055 : 0.85;
        plan.mappedColor = blue ? blueHighlightColor() : plat::colorForControlTint(plat::ControlTintGraphite);
    } else {
        plan.mappedColor = tint;
        double p = 0;
        // A missing tint, or one without a device whiteness, falls back to 0.5; a white tint gives
        // 0.8. With no tint mappedColor stays null and the recolouring is skipped later.
        plan.grayLevel = deviceWhiteness(tint.get(), &p) ? grayLevelForTintWhiteness(p) : 0.5;
    }
    return plan;
}

plat::Ref<KXRegion> KXBackgroundCellRenderLayer::calculateBoundingRegion()
{
    auto* geometry = plat::query<KXGeometryAttributes>(geometryAttributes_.get());
    const plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    // Bounds that are empty or not finite give an empty region rather than one built from unusable
    // numbers.
    if (!plat::rectIsFinite(bounds) || plat::rectIsEmpty(bounds)) return KXRegion::region();
    return KXRegion::regionWithRect(bounds);
}

void KXBackgroundCellRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

void KXBackgroundCellRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // Broader than the constructor's observers: the size and the background attributes matter to
    // the drawing but don't mark the loaded image parts stale.
    for (const plat::Protocol* attribute : { &KXButtonObjectSystemBackgroundAttribute::protocol(),
             &KXSystemButtonInteractiveHighlightAttribute::protocol(),
             &KXSystemButtonSpecialAccessHighlightAttribute::protocol(),
             &KXButtonObjectBackgroundStyleAttribute::protocol(), &KXSizeAttribute::protocol(),
             &KXButtonObjectSystemButtonTypeAttribute::protocol(), &KXButtonObjectIconAttribute::protocol() })
        set->addAttributeForObject(attribute, quorObject());
}

void KXBackgroundCellRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    const plat::Size size = objectSize();
    if (size.width <= 0 || size.height <= 0) return;
    const FacePlan plan = prepareFace();
    if (!plan.view) return;
    plat::Ref<plat::View> keep(plan.view);

    // At device resolution: the context's scale comes off, and the face is drawn that much larger.
    const plat::AffineTransform ctm = context->getCTM();
    // These are the lengths of the two transformed unit axes, so a rotated context still gives its
    // plain scale. At scale 2 a 100 by 20 face is drawn 200 by 40, with the context scaled by 1/2
    // to match.
    const double sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    // The negated comparison also turns away NaN, and a zero scale would divide by zero below.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
    const double f = size.width * sx, g = size.height * sy;
    context->saveGState();
    context->scaleCTM(1 / sx, 1 / sy);
    const plat::Rect destination { 0, 0, f, g };
    if (plan.direct) {
        quorDrawInRect(*plan.view, destination, plan.view->frame(), true, true);
        if (plan.darkensTexture) {
            // Darkens only the pixels the face drew.
            context->setBlendMode(plat::BlendMode::SourceAtop);
            // Black at alpha 0.575 leaves 42.5 percent of an opaque colour under it: 0.8 becomes
            // 0.34.
            context->setFillColorWithColor(plat::Color::createDeviceGray(0, 0.575).get());
            context->fillRect(destination);
        }
        context->restoreGState();
        return;
    }
    const double pw = f <= 0 ? 0 : std::round(std::ceil(f)), ph = g <= 0 ? 0 : std::round(std::ceil(g));
    // Tested before the bitmap is created. As with the other returns after saveGState, the state
    // has to be restored first.
    if (pw > kLargestFaceSide || ph > kLargestFaceSide) {
        plat::log(plat::format("A button face of %@ × %@ pixels is too large to be tinted; it is not drawn.",
            { std::to_string(long(pw)), std::to_string(long(ph)) }));
        context->restoreGState();
        return;
    }
    plat::Ref<plat::BitmapContext> bitmap = pw > 0 && ph > 0
        ? plat::BitmapContext::create(
            nullptr, size_t(pw), size_t(ph), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native)
        : nullptr;
    if (bitmap) {
        {
            // The scope makes the bitmap the current context for the view's drawing; the inner
            // block ends it before the bitmap is recoloured and copied to the outer context.
            plat::CurrentGraphicsContextScope scope(bitmap.get());
            quorDrawInRect(*plan.view, destination, plan.view->frame(), true, true);
        }
        if (plan.mappedColor) plat::colorizeByMappingGray(*bitmap, plan.grayLevel, *plan.mappedColor);
        // Drawn at the bitmap's whole pixel size, not at destination: a face 100.5 pixels wide
        // sits in a 101-pixel bitmap, and squeezing that into 100.5 would resample it.
        if (plat::Ref<plat::Image> image = bitmap->createImage()) context->drawImage({ 0, 0, pw, ph }, *image);
    }
    context->restoreGState();
}

// MARK: KXBackgroundCellRenderLayerInEditor

namespace {

bool isHiddenInEditor(KXBackgroundCellRenderLayer& layer)
{
    KXButtonObjectAttributes* button = layer.buttonAttributes();
    return button && button->isHiddenInEditor();
}

} // namespace

plat::Ref<KXBackgroundCellRenderLayerInEditor> KXBackgroundCellRenderLayerInEditor::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    if (!answersLayerInterfaces(quorObject)) return nullptr;
    return plat::make<KXBackgroundCellRenderLayerInEditor>(quorObject, cachingPolicy);
}

bool KXBackgroundCellRenderLayerInEditor::isEmpty()
{
    return isHiddenInEditor(*this) || KXBackgroundCellRenderLayer::isEmpty();
}

bool KXBackgroundCellRenderLayerInEditor::requiresTransparencyLayer()
{
    return !isHiddenInEditor(*this) && KXBackgroundCellRenderLayer::requiresTransparencyLayer();
}

plat::Ref<KXRegion> KXBackgroundCellRenderLayerInEditor::calculateBoundingRegion()
{
    // Hidden means no area at all, in step with isEmpty and the skipped drawing.
    return isHiddenInEditor(*this) ? KXRegion::region() : KXBackgroundCellRenderLayer::calculateBoundingRegion();
}

void KXBackgroundCellRenderLayerInEditor::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    KXBackgroundCellRenderLayer::fillBoundingRegionAttributesSet(set);
    // The region depends on the hidden flag, so its attribute has to be in the set besides the
    // base ones.
    set->addAttributeForObject(&KXButtonObjectHiddenInEditorAttribute::protocol(), quorObject());
}

void KXBackgroundCellRenderLayerInEditor::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    KXBackgroundCellRenderLayer::fillVisualizationAttributesSet(set);
    set->addAttributeForObject(&KXButtonObjectHiddenInEditorAttribute::protocol(), quorObject());
}

void KXBackgroundCellRenderLayerInEditor::predrawRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // While hidden, the base drawing isn't entered, so the views and their image parts aren't
    // touched.
    if (!isHiddenInEditor(*this)) KXBackgroundCellRenderLayer::predrawRegionWithDelegate(region, delegate);
}
