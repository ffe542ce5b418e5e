/*
 * Keeps the look of a button in two forms: a system face described by a kind, a tint and a size,
 * and a shape drawn from a border path with a fill. Both reach their button through the owner on
 * each call, and the button supplies the undo manager and receives the change announcements. The
 * typical setter returns early when nothing changes, registers an inverse holding the old value,
 * announces will-change, stores, then announces did-change. The inverse calls a setter again, so
 * undoing registers the opposite step in turn. The shape form has no size field: its size is read
 * from the path's bounds, and resizing transforms the path.
 */
#include "deckcore/buttons/KXButtonObjectBackground.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Path.h"

#include <cmath>
#include <limits>
#include <set>

QUOR_DEFINE_CLASS(KXButtonObjectBackground, "KXButtonObjectBackground", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXButtonObjectBackgroundAttributes::protocol());
    // Registered once on the base for both styles. The setter is virtual, so the same key resizes
    // a system background but only creates a missing path on a shape background.
    c.key<KXButtonObjectBackground>(
        "sizeAsString", [](const KXButtonObjectBackground& b) { return b.sizeAsString(); },
        [](KXButtonObjectBackground& b, const std::string& text) { b.setSizeAsString(text); });
})

QUOR_DEFINE_CLASS(KXButtonObjectSystemBackground, "KXButtonObjectSystemBackground", [](plat::Class& c) {
    using B = KXButtonObjectSystemBackground;
    c.adopt(KXButtonObjectSystemStyleBackgroundAttributes::protocol());
    // This key writes through the ordinary setter, so loading a value while the button is
    // reachable also registers undo and announces the change. The border path and colour keys of
    // the shape background use silent setters instead.
    c.key<B>(
        "systemButtonType", [](const B& b) { return b.systemButtonType(); },
        [](B& b, const std::string& type) { b.setSystemButtonType(type); });
    c.property("ignoreTintColor", &B::ignoreTintColor, &B::setIgnoreTintColor);
    c.property("tintColor", &B::tintColor, &B::setTintColor);
})

QUOR_DEFINE_CLASS(KXButtonObjectShapeBackground, "KXButtonObjectShapeBackground", [](plat::Class& c) {
    using B = KXButtonObjectShapeBackground;
    c.adopt(KXButtonObjectShapeBackgroundAttributes::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXBackgroundAttributesContainerPrimitives::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    c.adopt(KXMutableOutlineAttributes::protocol());
    c.key<B>(
        "backgroundGraphics", [](const B& b) { return plat::Ref<KXGraphics>(b.backgroundGraphics()); },
        [](B& b, const plat::Ref<KXGraphics>& g) {
            b.KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(g.get());
        });
    // Writing goes to setStoredBorderPath, which copies the path but registers no undo and
    // announces nothing.
    c.key<B>(
        "borderPath", [](const B& b) { return plat::Ref<plat::BezierPath>(b.borderPath()); },
        [](B& b, const plat::Ref<plat::BezierPath>& path) { b.setStoredBorderPath(path.get()); });
    // The getter creates black when no colour is stored, so reading this key to store a background
    // yields a colour even if none was ever set.
    c.key<B>(
        "borderColor", [](const B& b) { return plat::Ref<plat::Color>(b.borderColor()); },
        [](B& b, const plat::Ref<plat::Color>& color) { b.setStoredBorderColor(color.get()); });
    c.key<B>(
        "shapeButtonType", [](const B& b) { return b.shapeButtonType(); },
        [](B& b, const std::string& type) { b.setShapeButtonType(type); });
    c.property("isBorderless", &B::isBorderless, &B::setIsBorderless);
})

namespace {

// |a − b| ≤ 5e-4 · max(m(a), m(b)), m(x) = |x|, or 1 for 0.
bool nearlyEqual(double a, double b)
{
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    // The tolerance follows the larger magnitude: 100 and 100.04 are equal because 0.04 is within
    // 0.05, while 100 and 100.1 are not. A NaN on either side compares as different.
    return std::fabs(a - b) <= 0.0005 * std::max(m(a), m(b));
}

// Against zero the tolerance is absolute for small values, because m(0) is 1: 0.0004 counts as
// zero and 0.001 does not.
bool nearlyZero(double x) { return nearlyEqual(x, 0); }

// Two nulls are the same colour and a null differs from a real one, so setting null on a
// background without a colour is no change. Otherwise the colours are compared by value, not by
// identity.
bool sameColor(const plat::Color* a, const plat::Color* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

bool samePath(const plat::BezierPath* a, const plat::BezierPath* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// The border path is changed in place by setBorderWidth and setSize. Sharing the object with a
// caller, or with an undo step that should remember the old state, would let those edits reach
// them too, so paths are copied on the way in and for each inverse. A null path gives a null copy.
plat::Ref<plat::BezierPath> copyOfPath(const plat::BezierPath* path)
{
    if (!path) return {};
    return plat::objectCast<plat::BezierPath>(path->copyObject().get());
}

// Maps each old-style kind to its current counterpart. The transparent comparator std::less<> lets
// the string_view from buttonType() be looked up without building a std::string.
const std::map<std::string, std::string, std::less<>>& oldstyleCounterparts()
{
    static const std::map<std::string, std::string, std::less<>> table {
        { KXRoundedOldstyleButtonType, KXRegularSystemButtonType },
        { KXRoundedDefaultOldstyleButtonType, KXDefaultSystemButtonType },
        { KXRectangleOldstyleButtonType, KXRectangleSystemButtonType },
        { KXDropShadowRectangleOldstyleButtonType, KXDropShadowRectangleSystemButtonType },
    };
    return table;
}

} // namespace

// MARK: Base

KXButtonObjectData* KXButtonObjectBackground::owner() const
{
    // The owner is held weakly as a plain object and cast back on each call, so callers have to
    // handle null.
    return plat::objectCast<KXButtonObjectData>(owner_.get());
}

void KXButtonObjectBackground::setOwner(KXButtonObjectData* owner) { owner_ = owner; }

std::string KXButtonObjectBackground::sizeAsString() const { return KXStringFromSize(size()); }

void KXButtonObjectBackground::setSizeAsString(const std::string& text) { setSize(KXSizeFromString(text)); }

// Looked up afresh through the owner on each call and not cached here. Undo, announcements and
// document membership all depend on it, so they do nothing or answer null or false while it is
// null.
KXNode* KXButtonObjectBackground::buttonObject() const
{
    KXButtonObjectData* data = owner();
    return data ? data->buttonObjectForButtonObjectBackground(this) : nullptr;
}

plat::UndoManager* KXButtonObjectBackground::buttonUndoManager() const
{
    KXNode* button = buttonObject();
    return button ? button->undoManager() : nullptr;
}

bool KXButtonObjectBackground::isInDocument() const
{
    KXNode* button = buttonObject();
    // Having a button is not enough: the button must also have its support object.
    return button && button->support() != nullptr;
}

KXAttributeObserving* KXButtonObjectBackground::attributeObservingController()
{
    KXNode* button = buttonObject();
    return button ? button->attributeObservingController() : nullptr;
}

void KXButtonObjectBackground::notifyChangeOfAttribute(
    uint32_t change, const plat::Protocol& attribute, const plat::Value& userInfo)
{
    if (KXNode* button = buttonObject()) button->notifyChangeOfAttributeWithUserInfo(change, &attribute, userInfo);
}

void KXButtonObjectBackground::notifyChangeOfAttributeSet(
    uint32_t change, const std::vector<const plat::Protocol*>& attributes, const plat::Value& userInfo)
{
    KXNode* button = buttonObject();
    if (!button) return;
    auto set = plat::make<NSEProtocolSet>(NSEProtocolArray(attributes.data(), attributes.size()));
    button->notifyChangeOfAttributeSetWithUserInfo(change, set.get(), userInfo);
}

// The inverse must capture the old value before the field is overwritten, which is why setters
// call this ahead of their assignment. The action name is a lookup text for
// KXLocalizedUndoActionName, so changing it here means changing the matching entry as well.
void KXButtonObjectBackground::registerUndo(const char* actionName, std::function<void()> inverse)
{
    plat::UndoManager* undo = buttonUndoManager();
    if (!undo) return;
    // Named after registering: an undo manager grouping by event opens its group with the first
    // registration.
    undo->registerUndo(this, std::move(inverse));
    undo->setActionName(KXLocalizedUndoActionName(actionName));
}

// MARK: System style

void KXButtonObjectSystemBackground::setTintColor(plat::Color* color)
{
    if (sameColor(color, tintColor_.get())) return;
    // The captured old colour is a strong reference, so the replaced colour lives as long as the
    // undo step that may bring it back.
    registerUndo("Change background tint color", [this, old = tintColor_] { setTintColor(old.get()); });
    const auto& attribute = KXButtonObjectSystemBackgroundColorAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    tintColor_ = color;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectSystemBackground::setSystemButtonType(const std::string& type)
{
    if (type == systemButtonType_) return;
    // The old value may be an empty string when no kind was stored yet. Undoing to it leaves the
    // field empty, and the next read through buttonType() fills in the regular kind.
    registerUndo("Change Button background", [this, old = systemButtonType_] { setSystemButtonType(old); });
    const auto& attribute = KXButtonObjectSystemButtonTypeAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    systemButtonType_ = type;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectSystemBackground::setIgnoreTintColor(bool flag)
{
    if (flag == ignoreTintColor_) return;
    registerUndo("Change use of tint color", [this, old = ignoreTintColor_] { setIgnoreTintColor(old); });
    const auto& attribute = KXButtonObjectSystemBackgroundIgnoreTintColorAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    ignoreTintColor_ = flag;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectSystemBackground::setSize(plat::Size size)
{
    // Sizes are kept as floats: one that is negative, not a number or too large for a float (a
    // stored "{1e30, 1e30}") is refused, as the button's own size is.
    const float width = float(size.width), height = float(size.height);
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return;
    if (size.width == size_.width && size.height == size_.height) return;
    registerUndo("Change Button Background size", [this, old = size_] { setSize(old); });
    // Width and height change together, so they are announced as one set with the background
    // attribute. The same list serves will-change and did-change, which keeps the pair matched.
    const std::vector<const plat::Protocol*> attributes { &KXButtonObjectSystemBackgroundAttribute::protocol(),
        &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() };
    notifyChangeOfAttributeSet(KXAttributeWillChange, attributes);
    size_ = plat::Size(float(size.width), float(size.height));
    notifyChangeOfAttributeSet(KXAttributeDidChange, attributes);
}

bool KXButtonObjectSystemBackground::hasOldstyleButtonType() const
{
    return oldstyleCounterparts().contains(buttonType());
}

bool KXButtonObjectSystemBackground::canButtonStyleBeUpdated()
{
    if (!hasOldstyleButtonType()) return false;
    KXButtonObjectData* data = owner();
    // Without an owner there is no current style to rule the update out, so an old-style kind
    // alone is enough for true.
    return !data || data->backgroundStyle() != KXButtonObjectShapeBackgroundStyle;
}

void KXButtonObjectSystemBackground::updateButtonObjectStyle()
{
    const auto& table = oldstyleCounterparts();
    // Going through setSystemButtonType makes the update undoable and announced. The view from
    // buttonType() points into systemButtonType_, so it serves only for the lookup and must not be
    // used after the setter has replaced that string.
    if (auto found = table.find(buttonType()); found != table.end()) setSystemButtonType(found->second);
}

namespace {

// Null without an owner; the callers below hand that null to the provider as it is.
KXUID* designMediaUID(KXButtonObjectData* data) { return data ? data->imageMediaUID() : nullptr; }

} // namespace

bool KXButtonObjectSystemBackground::canResizeVertically()
{
    // The provider is asked only for the textured kind. The three methods that follow do not check
    // the kind and ask the provider whatever buttonType() says, so a caller that cares has to
    // check first.
    if (buttonType() != KXTexturedBackgroundSystemButtonType) return true;
    return KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()
        ->canResizeVerticallyBackgroundForButtonWithMediaUID(designMediaUID(owner()));
}

plat::PlatformImage* KXButtonObjectSystemBackground::backgroundImagePartForType(int partType)
{
    return KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()->backgroundImagePartForButtonWithMediaUID(
        designMediaUID(owner()), partType);
}

bool KXButtonObjectSystemBackground::shouldTileMiddleBackgroundParts()
{
    return KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()
        ->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(designMediaUID(owner()));
}

double KXButtonObjectSystemBackground::additionalHorizontalTitleSpace()
{
    return KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()
        ->additionalHorizontalTitleSpaceForButtonWithMediaUID(designMediaUID(owner()));
}

std::vector<std::string> KXButtonObjectSystemBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    // These names are the keys registered in the class definition, with sizeAsString coming from
    // the base, so a rename has to touch both places.
    return { "ignoreTintColor", extraKeyForMultiRepresentations("tintColor"), "systemButtonType", "sizeAsString" };
}

// MARK: Shape style

void KXButtonObjectShapeBackground::setShapeButtonType(const std::string& type)
{
    if (type == shapeButtonType_) return;
    registerUndo("Change Button background", [this, old = shapeButtonType_] { setShapeButtonType(old); });
    std::vector<const plat::Protocol*> attributes { &KXButtonObjectShapeButtonTypeAttribute::protocol(),
        &KXSelectionKnobsProviderAttribute::protocol() };
    // size() adds 1 to each dimension for the freehand kind only, so switching to or from it
    // changes the size without touching the path: bounds of 100 by 50 read as 101 by 51 in
    // freehand and as 100 by 50 otherwise. Width and height are therefore announced too.
    if (shapeButtonType_ == KXFreehandAreaShapeButtonType || type == KXFreehandAreaShapeButtonType) {
        attributes.push_back(&KXWidthAttribute::protocol());
        attributes.push_back(&KXHeightAttribute::protocol());
    }
    notifyChangeOfAttributeSet(KXAttributeWillChange, attributes);
    shapeButtonType_ = type;
    notifyChangeOfAttributeSet(KXAttributeDidChange, attributes);
}

void KXButtonObjectShapeBackground::setStoredBorderPath(plat::BezierPath* path) { borderPath_ = copyOfPath(path); }

void KXButtonObjectShapeBackground::setBorderPath(plat::BezierPath* path)
{
    if (samePath(path, borderPath_.get())) return;
    registerUndo(
        "Change background border path", [this, old = copyOfPath(borderPath_.get())] { setBorderPath(old.get()); });
    const auto& pathAttribute = KXBorderPathAttribute::protocol();
    // The size is derived from the path's bounds, so a new path is announced as a size change as
    // well.
    const auto& sizeAttribute = KXSizeAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, pathAttribute);
    notifyChangeOfAttribute(KXAttributeWillChange, sizeAttribute);
    borderPath_ = copyOfPath(path);
    notifyChangeOfAttribute(KXAttributeDidChange, pathAttribute);
    notifyChangeOfAttribute(KXAttributeDidChange, sizeAttribute);
}

plat::Color* KXButtonObjectShapeBackground::borderColor() const
{
    // Filled in on first read, even on a const object, so callers get a colour rather than null.
    // An undo that puts null back into the field makes the next read return black again.
    if (!borderColor_) borderColor_ = plat::Color::black();
    return borderColor_.get();
}

void KXButtonObjectShapeBackground::setBorderColor(plat::Color* color)
{
    if (sameColor(color, borderColor_.get())) return;
    registerUndo("Change background border color", [this, old = borderColor_] { setBorderColor(old.get()); });
    const auto& attribute = KXBorderColorAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    borderColor_ = color;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectShapeBackground::setBorderWidth(double width)
{
    // The inverse goes through setQuorOutlineWidth, which calls back here, so undoing registers a
    // redo step and announces the outline width together with the border width. There is no check
    // for an equal width: setting the same value still adds an undo step.
    registerUndo("Change background border width", [this, old = borderWidth()] { setQuorOutlineWidth(float(old)); });
    const auto& attribute = KXBorderWidthAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    if (borderPath_) borderPath_->setLineWidth(width);
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectShapeBackground::setIsBorderless(bool flag)
{
    if (flag == borderless_) return;
    registerUndo("Change button is borderles", [this, old = borderless_] { setIsBorderless(old); });
    const auto& attribute = KXBorderlessAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    borderless_ = flag;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectShapeBackground::setShowsBorderInPlayer(bool flag)
{
    if (flag == showsBorderInPlayer_) return;
    registerUndo("Change button is borderles", [this, old = showsBorderInPlayer_] { setShowsBorderInPlayer(old); });
    const auto& attribute = KXBorderShowingInPlayerAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    showsBorderInPlayer_ = flag;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

// Switches a display state: observers are told, but unlike its neighbours it registers no undo
// step.
void KXButtonObjectShapeBackground::activateAlternativeBorder(bool flag)
{
    if (flag == alternativeBorderActive_) return;
    const auto& attribute = KXButtonObjectShapeAlternativeBorderAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    alternativeBorderActive_ = flag;
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectShapeBackground::setQuorOutlineWidth(float width)
{
    const auto& attribute = KXOutlineWidthAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    // The border announcements nest inside the outline ones, so one call tells observers of both
    // attributes. Calling setBorderWidth directly announces only the border width.
    setBorderWidth(width);
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

void KXButtonObjectShapeBackground::setQuorOutlineColor(plat::Color* color)
{
    const auto& attribute = KXOutlineColorAttribute::protocol();
    notifyChangeOfAttribute(KXAttributeWillChange, attribute);
    // setBorderColor returns early for an equal colour, but the surrounding outline announcements
    // are made even then.
    setBorderColor(color);
    notifyChangeOfAttribute(KXAttributeDidChange, attribute);
}

plat::Size KXButtonObjectShapeBackground::size() const
{
    if (!borderPath_) return {};
    plat::Rect bounds = borderPath_->bounds();
    if (!(bounds.size.width > 0 || bounds.size.height > 0)) return {};
    if (buttonType() == KXFreehandAreaShapeButtonType) return plat::Size(bounds.size.width + 1, bounds.size.height + 1);
    return bounds.size;
}

void KXButtonObjectShapeBackground::setSize(plat::Size newSize)
{
    if (!std::isfinite(newSize.width) || !std::isfinite(newSize.height) || newSize.width < 0 || newSize.height < 0)
        return;
    const plat::Size current = size();
    const double w = current.width, h = current.height;
    if (nearlyEqual(w, newSize.width) && nearlyEqual(h, newSize.height)) return;
    // A path with no size cannot be scaled up. Past this line borderPath_ is known to exist,
    // because size() is zero without one, and the transform below relies on that.
    if (nearlyZero(w) && nearlyZero(h)) return;
    // The inverse restores the path itself: scaling back from an axis collapsed to zero cannot.
    registerUndo(
        "Change background size", [this, old = copyOfPath(borderPath_.get())] { restoreBorderPath(old.get()); });
    const std::vector<const plat::Protocol*> attributes { &KXBorderPathAttribute::protocol(),
        &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() };
    notifyChangeOfAttributeSet(KXAttributeWillChange, attributes);
    // Each axis scales by new over old: 200 by 100 resized to 300 by 50 gives 1.5 and 0.5. A flat
    // axis takes factor 1 to avoid dividing by zero, so a 200 by 0 line asked to become 100 by 50
    // ends as 100 by 0. Points scale about the coordinate origin, so a path starting at (10, 10)
    // moves to (15, 5) in the first case.
    const double sx = nearlyZero(w) ? 1 : newSize.width / w;
    const double sy = nearlyZero(h) ? 1 : newSize.height / h;
    borderPath_->transformUsingAffineTransform(plat::AffineTransform { sx, 0, 0, sy, 0, 0 });
    notifyChangeOfAttributeSet(KXAttributeDidChange, attributes);
}

void KXButtonObjectShapeBackground::restoreBorderPath(plat::BezierPath* path)
{
    // Registers the present path before replacing it, so undo and redo of a resize alternate
    // through this method, each step holding a full copy.
    registerUndo(
        "Change background size", [this, old = copyOfPath(borderPath_.get())] { restoreBorderPath(old.get()); });
    const std::vector<const plat::Protocol*> attributes { &KXBorderPathAttribute::protocol(),
        &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() };
    notifyChangeOfAttributeSet(KXAttributeWillChange, attributes);
    borderPath_ = copyOfPath(path);
    notifyChangeOfAttributeSet(KXAttributeDidChange, attributes);
}

void KXButtonObjectShapeBackground::setSizeAsString(const std::string& text)
{
    // An existing path wins over a stored size, so reading both keys leaves the real path alone.
    // No undo or announcement is made, as with the other loading setters of this class.
    if (borderPath_) return;
    const plat::Size size = KXSizeFromString(text);
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0)) return;
    borderPath_ = plat::BezierPath::bezierPathWithRect(plat::Rect { { 0, 0 }, size });
}

// MARK: Fill

void KXButtonObjectShapeBackground::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(
    KXGraphics* graphics)
{
    // Compared by identity: a different object with equal content is installed as a new fill.
    if (graphics == backgroundGraphics_.get()) return;
    backgroundThumbnail_ = nullptr;
    storeBackgroundGraphics(backgroundGraphics_, graphics, isInDocument());
    // Cleared a second time so that a thumbnail cached while the fill was being stored does not
    // outlive the change.
    backgroundThumbnail_ = nullptr;
    // backgroundBounds() is computed from size(), so the bounds attribute is tied to the size
    // attribute on the button. Without a button there is nothing to link.
    if (KXNode* button = buttonObject())
        button->linkAttributeToAttribute(&KXBackgroundBoundsAttribute::protocol(), &KXSizeAttribute::protocol());
}

void KXButtonObjectShapeBackground::quorVisualAttributesChanged(KXGraphics* graphics)
{
    notifyChangeOfAttribute(KXAttributeDidChange, KXVisualAttribute::protocol());
    KXBackgroundAttributesContainer::quorVisualAttributesChanged(graphics);
}

plat::Ref<plat::Color> KXButtonObjectShapeBackground::quorSolidColor()
{
    auto* color = plat::objectCast<KXColor>(backgroundGraphics_.get());
    if (!color || !color->isQuorSolid()) return {};
    return color->quorSolidColor();
}

void KXButtonObjectShapeBackground::setQuorDroppedSolidColor(plat::Color* color)
{
    // Makes the same fill change as setQuorSolidColor but sets no undo action name of its own.
    // Nothing happens when no colour fill can be obtained.
    if (auto* fill = plat::objectCast<KXColor>(queryBackgroundGraphicsInterface(&KXColorInterface())))
        fill->setQuorSolidColor(plat::Ref<plat::Color>(color));
}

void KXButtonObjectShapeBackground::setQuorSolidColor(plat::Color* color)
{
    plat::UndoManager* undo = buttonUndoManager();
    if (undo) undo->setActionName(KXLocalizedUndoActionName("Change Fill Color"));
    if (auto* fill = plat::objectCast<KXColor>(queryBackgroundGraphicsInterface(&KXColorInterface())))
        fill->setQuorSolidColor(plat::Ref<plat::Color>(color));
    // Installing the colour fill and the fill's own setter name the step after themselves; the
    // step is the colour change.
    if (undo) undo->setActionName(KXLocalizedUndoActionName("Change Fill Color"));
}

// MARK: Thumbnail

plat::PlatformImage* KXButtonObjectShapeBackground::quorBackgroundThumbnailForSize(plat::Size size)
{
    // One thumbnail is kept at a time, so asking for another size replaces it. The returned
    // pointer is borrowed from this cache and should not be held across a change of the fill.
    if (backgroundThumbnail_ && backgroundThumbnail_->size() == size) return backgroundThumbnail_.get();
    auto image = plat::PlatformImage::create(size);
    // Cached before drawing, so the early returns below still hand out an image that the
    // background owns; otherwise it would die with the local reference.
    backgroundThumbnail_ = image;
    const plat::Rect b = borderPath_ ? borderPath_->bounds() : plat::Rect {};
    // A path without extent has no scale to fit: the thumbnail stays empty.
    constexpr double largestSide = 16384;
    // The negated comparisons also turn away NaN. A side under 1 or over the limit gets the empty
    // image, so no bitmap is allocated for it.
    if (!borderPath_ || !(b.size.width > 0) || !(b.size.height > 0) || !(size.width >= 1) || !(size.height >= 1)
        || size.width > largestSide || size.height > largestSide)
        return image.get();
    const double W = size.width, H = size.height;
    // The smaller ratio fits the whole path. For bounds at (10, 20) of 200 by 100 and a 50 by 50
    // thumbnail, s is 0.25, tx is -85 and ty is -45, which gives final offsets of -2.5 and 7.5.
    // The corner (10, 20) lands on (0, 12.5) and (210, 120) on (50, 37.5), leaving equal margins
    // above and below.
    const double s = std::min(W / b.size.width, H / b.size.height);
    const double tx = -((b.size.width - W) * 0.5 + b.origin.x), ty = -((b.size.height - H) * 0.5 + b.origin.y);
    // Translate, then scale by s about the thumbnail's centre.
    const double cx = W * 0.5, cy = H * 0.5;
    const plat::AffineTransform t { s, 0, 0, s, s * tx + cx - s * cx, s * ty + cy - s * cy };
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(std::ceil(W)), size_t(std::ceil(H)), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return image.get();
    bitmap->saveGState();
    // From here on drawing is in the path's own coordinates, so the path and its bounds are passed
    // unscaled. The transform must come before the clip for the two to line up.
    bitmap->concatCTM(t);
    auto path = plat::MutablePath::create();
    borderPath_->addToGraphicsPath(*path);
    bitmap->addPath(*path);
    bitmap->clip();
    quorDrawBackgroundInROIOfBounds(*bitmap, b, b);
    bitmap->restoreGState();
    if (plat::Ref<plat::Image> drawn = bitmap->createImage()) {
        auto rep = plat::GraphicsImageRep::create(drawn.get());
        // The bitmap has whole pixels, rounded up, so a width of 50.5 is drawn on 51 pixels. The
        // representation is given the requested size back.
        rep->setSize(size);
        image->addRepresentation(rep);
    }
    return image.get();
}

std::vector<std::string> KXButtonObjectShapeBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "backgroundGraphics", "borderPath", extraKeyForMultiRepresentations("borderColor"), "shapeButtonType",
        "isBorderless" };
}

std::vector<std::string> KXButtonObjectShapeBackground::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    // Accepted when loading but absent from the stored keys. It is listed after borderPath, and a
    // path read before it makes setSizeAsString return at once.
    keys.push_back("sizeAsString");
    return keys;
}
