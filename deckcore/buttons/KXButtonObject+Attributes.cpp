// The button's own attributes: the setters that record undo and announce, the background style
// and its dictionary, visibility, opacity and size, and the interfaces the button hands out.
#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXButtonObjectShapeHitTester.h"
#include "deckcore/buttons/KXButtonObjectVisualization.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

namespace {

// Two nulls count as the same colour through the pointer test, while null against a colour counts
// as different, so clearing or first setting a colour is a real change.
bool sameColor(const plat::Color* a, const plat::Color* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// |a − b| ≤ 5e-4 · max(m(a), m(b)), m(x) = |x|, or 1 for 0.
bool nearlyEqual(double a, double b)
{
    // Zero is given magnitude 1, so the tolerance never shrinks to nothing near 0: 0 and 0.0004
    // are equal (limit 0.0005). For 0.5 and 0.5002 the limit is about 0.00025, so they are equal
    // too, while 0.5 and 0.501 differ.
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.0005 * std::max(m(a), m(b));
}

// A size axis changes beyond 1e-4 of its old value (the smallest normal float for 0).
bool axisChanged(double oldValue, double newValue)
{
    // An old width of 200 gives a tolerance of 0.02: 200.01 is no change, 200.03 is. From 0 the
    // tolerance is so small that practically every positive size counts as a change.
    const double tolerance = oldValue == 0 ? double(std::numeric_limits<float>::min()) : std::fabs(oldValue) * 0.0001;
    return newValue < oldValue - tolerance || newValue > oldValue + tolerance;
}

// Sends all the attributes as one set in a single notification. Callers pass the same vector for
// the will and the did change, so the two match.
void post(KXNode* node, uint32_t change, const std::vector<const plat::Protocol*>& attributes)
{
    auto set = plat::make<NSEProtocolSet>(NSEProtocolArray(attributes.data(), attributes.size()));
    node->notifyChangeOfAttributeSetWithUserInfo(change, set.get());
}

// A value that yields no KXButtonObjectBackground counts as not visible, so callers can pass an
// empty Value for a style the dictionary lacks.
bool isVisibleBackground(const plat::Value& background)
{
    auto* b = background.asObject<KXButtonObjectBackground>();
    return b && b->isVisible();
}

} // namespace

// The const_cast lets const methods such as size() reach nodeData(). The methods here use the
// result without a null check, so the node's data must be a KXButtonObjectData.
KXButtonObjectData* KXButtonObject::data() const
{
    return plat::objectCast<KXButtonObjectData>(const_cast<KXButtonObject*>(this)->nodeData());
}

// Callers pass an inverse that runs a setter with the old value, so undoing makes the same checks
// and announcements as a direct change and registers the opposite step in turn. Without an undo
// manager nothing is recorded, but the caller still makes its change.
void KXButtonObject::registerButtonUndo(const char* actionName, std::function<void()> inverse)
{
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    // Named after registering: an undo manager grouping by event opens its group with the first
    // registration.
    undo->registerUndo(this, std::move(inverse));
    undo->setActionName(KXLocalizedUndoActionName(actionName));
}

// MARK: Title colour, visibility, highlight

plat::Ref<plat::Color> KXButtonObject::titleColor() { return data()->titleColor(); }

// Most setters here keep this order: compare, register the undo with the old value, announce the
// will change, write the data, announce the did change. Observers can therefore still read the old
// value at the first notice and the new one at the second.
void KXButtonObject::setTitleColor(plat::Color* color)
{
    KXButtonObjectData* d = data();
    // The Ref is captured by the undo closure and keeps the old colour alive after the data has
    // let go of it.
    plat::Ref<plat::Color> old(d->titleColor());
    if (sameColor(color, old.get())) return;
    registerButtonUndo("Change Title color", [this, old] { setTitleColor(old.get()); });
    const auto* attribute = &KButtonObjectTitleColorAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    d->setTitleColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

bool KXButtonObject::isTitleVisible() { return data()->isTitleVisible(); }

bool KXButtonObject::isTitleVisibleForButtonType(const std::string& type)
{
    return data()->isTitleVisibleForButtonType(type);
}

bool KXButtonObject::isIconVisible() { return data()->isIconVisible(); }

void KXButtonObject::setTitleVisible(bool flag) { setPartVisible(true, flag); }

void KXButtonObject::setIconVisible(bool flag) { setPartVisible(false, flag); }

// Shared by the title (`title` true) and the icon (false). Besides the flag itself it keeps the
// attribute links, the control's picture and the button's size in step with what is shown.
void KXButtonObject::setPartVisible(bool title, bool flag)
{
    KXButtonObjectData* d = data();
    const bool current = title ? d->isTitleVisible() : d->isIconVisible();
    // Leaving here for an unchanged flag also keeps the links below from being added or removed a
    // second time.
    if (flag == current) return;
    // The image rectangle depends on the title while either part shows.
    if (flag) {
        linkAttributeToAttribute(
            &KXSystemSquareButtonImageRectAttribute::protocol(), &KXTitleStringAttribute::protocol());
        linkAttributeToAttribute(
            &KXSystemSquareButtonImageRectAttribute::protocol(), &KXTitleFontAttribute::protocol());
    } else {
        unlinkAttributeFromAttribute(
            &KXSystemSquareButtonImageRectAttribute::protocol(), &KXTitleStringAttribute::protocol());
        unlinkAttributeFromAttribute(
            &KXSystemSquareButtonImageRectAttribute::protocol(), &KXTitleFontAttribute::protocol());
    }
    // The closure calls the public setter of the same part, so undo comes back through this method
    // and restores the links as well as the flag.
    if (title)
        registerButtonUndo("Change Title visibility", [this, current] { setTitleVisible(current); });
    else
        registerButtonUndo("Change Icon visibility", [this, current] { setIconVisible(current); });
    std::vector<const plat::Protocol*> attributes { title ? &KXButtonObjectTitleVisibilityAttribute::protocol()
                                                          : &KXButtonObjectIconVisibilityAttribute::protocol() };
    // The button as a whole appears or disappears only if this part was the last thing to see.
    // With the icon hidden and no visible background, hiding the title makes isButtonInvisible()
    // turn true, so the visibility attribute joins the set; with the icon showing it does not.
    const bool otherHidden = title ? !d->isIconVisible() : !d->isTitleVisible();
    KXButtonObjectBackground* b = d->background();
    if (otherHidden && !(b && b->isVisible())) attributes.push_back(&KXButtonObjectVisibilityAttribute::protocol());
    post(this, KXAttributeWillChange, attributes);
    if (title)
        d->setTitleVisible(flag);
    else
        d->setIconVisible(flag);
    // The control gets the icon's picture the first time the title is switched, if it has not yet.
    if (title)
        if (KXNewMedia* media = d->imageMedia(); media && !d->isImageValid()) {
            // The picture is handed over before the did change is announced, and the valid flag
            // keeps later title switches from handing it over again.
            plat::Ref<plat::PlatformImage> picture = media->image();
            systemButtonSetImage(picture.get());
            d->setImageValid(true);
        }
    post(this, KXAttributeDidChange, attributes);
    // Only a newly shown icon can need more room, so hiding one leaves the size alone. This comes
    // after the write because the fit reads the content size from the data.
    if (!title && flag) sizeToFitContentWithBounds();
}

int64_t KXButtonObject::visualIconPosition() { return data()->visualIconPosition(); }

bool KXButtonObject::contentOverlapsBackground() { return data()->contentOverlapsBackground(); }

void KXButtonObject::setContentOverlapsBackground(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->contentOverlapsBackground();
    // Without this return an unchanged flag would still add an undo step and send two
    // notifications.
    if (flag == old) return;
    registerButtonUndo(
        "Change Button content overlaping background", [this, old] { setContentOverlapsBackground(old); });
    const auto* attribute = &KXButonObjectContentOverlapsBackgroundAtrribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    d->setContentOverlapsBackground(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

bool KXButtonObject::hasHighlight() { return data()->hasHighlight(); }

bool KXButtonObject::hasHighlightForButtonType(const std::string& type)
{
    return data()->hasHighlightForButtonType(type);
}

void KXButtonObject::setHasHighlight(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->hasHighlight();
    if (flag == old) return;
    registerButtonUndo("Change Button highlight", [this, old] { setHasHighlight(old); });
    const auto* attribute = &KXButtonObjectHighlightAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    d->setHasHighlight(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

bool KXButtonObject::isHiddenInEditor() { return data()->isHiddenInEditor(); }

// Unlike the neighbouring setters this one registers no undo, so switching the flag adds no step
// to the undo stack.
void KXButtonObject::setHiddenInEditor(bool flag)
{
    KXButtonObjectData* d = data();
    if (flag == d->isHiddenInEditor()) return;
    const auto* attribute = &KXButtonObjectHiddenInEditorAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    d->setHiddenIEditor(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// MARK: Icon media and the control's links

void KXButtonObject::setMedia(KXNewMedia* media)
{
    KXSystemSquareButton::setMedia(media);
    // Does nothing when the icon already shows, and then its own size fit is skipped too. That is
    // why the fit is called again below: a new picture may be larger than the one it replaces.
    setIconVisible(true);
    sizeToFitContentWithBounds();
}

// The base class runs first; the links are then added on top of its own set-up.
void KXButtonObject::didCreateSystemView()
{
    KXSystemSquareButton::didCreateSystemView();
    // The first attribute is the dependent one: a change of the second is to count as a change of
    // the first.
    auto link = [this](const plat::Protocol& linked, const plat::Protocol& attribute) {
        linkAttributeToAttribute(&linked, &attribute);
    };
    link(KXButtonObjectIconAttribute::protocol(), KXSystemSquareButtonImageAttribute::protocol());
    link(KXButtonObjectIconPositionAttribute::protocol(), KXSystemSquareButtonImagePositionAttribute::protocol());
    // The selection knobs follow the style and both button types because canResizeHorizontally()
    // and canResizeVertically() decide by them which axes can be resized.
    link(KXSelectionKnobsProviderAttribute::protocol(), KXButtonObjectBackgroundStyleAttribute::protocol());
    link(KXSelectionKnobsProviderAttribute::protocol(), KXButtonObjectSystemButtonTypeAttribute::protocol());
    link(KXSelectionKnobsProviderAttribute::protocol(), KXButtonObjectShapeButtonTypeAttribute::protocol());
    // This link and the next are the pair that setPartVisible() adds and removes. The link to the
    // title's visibility after them is not touched there.
    link(KXSystemSquareButtonImageRectAttribute::protocol(), KXTitleStringAttribute::protocol());
    link(KXSystemSquareButtonImageRectAttribute::protocol(), KXTitleFontAttribute::protocol());
    link(KXSystemSquareButtonImageRectAttribute::protocol(), KXButtonObjectTitleVisibilityAttribute::protocol());
}

// MARK: Background

std::string KXButtonObject::backgroundStyle() { return data()->backgroundStyle(); }

KXButtonObjectBackground* KXButtonObject::background() { return data()->background(); }

std::string KXButtonObject::buttonType() { return data()->buttonType(); }

// Looks at the background alone; a missing background counts as invisible. A button with a title
// can therefore be naturally invisible without being invisible in the sense of
// isButtonInvisible().
bool KXButtonObject::isButtonNaturallyInvisible()
{
    KXButtonObjectBackground* b = background();
    return !(b && b->isVisible());
}

bool KXButtonObject::isButtonInvisible()
{
    return !isTitleVisible() && !isIconVisible() && isButtonNaturallyInvisible();
}

// Only a switch to the shape style asks for the rotation to be reset; other styles keep the
// current angle.
void KXButtonObject::setBackgroundStyle(const std::string& style)
{
    setBackgroundStyleNeedsResetRotationAngle(style, style == KXButtonObjectShapeBackgroundStyle);
}

// The style is set first, then the angle. The reset runs even if the style was already the current
// one, since the early return in setQuorBackgroundStyle() ends only that call.
void KXButtonObject::setBackgroundStyleNeedsResetRotationAngle(const std::string& style, bool reset)
{
    setQuorBackgroundStyle(style);
    if (!reset) return;
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    // Without an adaptor or an applier the rotation is left as it is; the style change stands
    // either way.
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    if (applier) applier->rotateTo(0, { 0.5, 0.5 });
}

void KXButtonObject::setQuorBackgroundStyle(const std::string& style)
{
    KXButtonObjectData* d = data();
    const std::string old = d->backgroundStyle();
    if (style == old) return;
    // The inverse is setBackgroundStyle() and not this method, so undoing back to the shape style
    // goes through the rotation reset as well.
    registerButtonUndo("Change Button background", [this, old] { setBackgroundStyle(old); });
    std::vector<const plat::Protocol*> attributes { &KXButtonObjectBackgroundStyleAttribute::protocol(),
        &KXSizeAttribute::protocol() };
    // With a title or an icon showing, the button can be seen whatever its background, so only a
    // bare button can change visibility here.
    if (!isTitleVisible() && !isIconVisible()) {
        const plat::Dictionary& backgrounds = d->backgroundStyleToBackroundDictionary();
        const plat::Value* next = backgrounds.find(style);
        // Compares the next background's visibility with the present one, so it has to run before
        // the write. Going from a visible to an invisible background compares false with true and
        // adds the attribute; between two visible ones nothing is added.
        if (isVisibleBackground(next ? *next : plat::Value()) != !isButtonNaturallyInvisible())
            attributes.push_back(&KXButtonObjectVisibilityAttribute::protocol());
    }
    post(this, KXAttributeWillChange, attributes);
    d->setBackgroundStyle(style);
    post(this, KXAttributeDidChange, attributes);
    // The hit tester queries below choose their tester by style, so one obtained earlier may no
    // longer fit. The notice comes after the write, so that a new query already sees the new
    // style.
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXUserObjectHitTesterAttribute::protocol());
}

void KXButtonObject::setBackgroundStyleToBackroundDictionary(const plat::Dictionary& dictionary)
{
    KXButtonObjectData* d = data();
    // A copy and not a reference, because the data's dictionary is replaced below while the undo
    // closure still needs the old content.
    const plat::Dictionary old = d->backgroundStyleToBackroundDictionary();
    if (isQuorIdenticalToDictionary(old, dictionary)) return;
    registerButtonUndo("Change Button background", [this, old] { setBackgroundStyleToBackroundDictionary(old); });
    std::vector<const plat::Protocol*> attributes { &KXButtonObjectBackgroundStyleAttribute::protocol(),
        &KXSizeAttribute::protocol() };
    if (!isTitleVisible() && !isIconVisible()) {
        // The style itself stays the same here, so visibility can change only through the entry
        // that the new dictionary holds for the current style.
        const plat::Value* next = dictionary.find(d->backgroundStyle());
        if (isVisibleBackground(next ? *next : plat::Value()) != !isButtonNaturallyInvisible())
            attributes.push_back(&KXButtonObjectVisibilityAttribute::protocol());
    }
    post(this, KXAttributeWillChange, attributes);
    d->setBackgroundStyleToBackroundDictionary(dictionary);
    post(this, KXAttributeDidChange, attributes);
}

// MARK: Opacity

float KXButtonObject::quorOpacity() { return data()->opacity(); }

void KXButtonObject::setQuorOpacity(float opacity)
{
    KXButtonObjectData* d = data();
    const float old = d->opacity();
    // A change within the tolerance is dropped and not stored: 0.5 to 0.5002 leaves 0.5. Each new
    // value is compared with the stored one, so a run of tiny steps takes effect once it has moved
    // far enough from it.
    if (nearlyEqual(old, opacity)) return;
    registerButtonUndo("Change Button opacity", [this, old] { setQuorOpacity(old); });
    const auto* attribute = &KXOpacityAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    d->setOpacity(opacity);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// MARK: Size

plat::Size KXButtonObject::size() const { return data()->size(); }

void KXButtonObject::setSize(plat::Size newSize)
{
    // Negative, infinite or NaN sizes are ignored without an undo step or a notice. Zero is
    // accepted.
    if (!std::isfinite(newSize.width) || !std::isfinite(newSize.height) || newSize.width < 0 || newSize.height < 0)
        return;
    KXButtonObjectData* d = data();
    const plat::Size old = d->size();
    std::vector<const plat::Protocol*> changed;
    // Each axis is announced only if it moved beyond its tolerance, so a change of width alone
    // does not disturb observers of the height.
    if (axisChanged(old.width, newSize.width)) changed.push_back(&KXWidthAttribute::protocol());
    if (axisChanged(old.height, newSize.height)) changed.push_back(&KXHeightAttribute::protocol());
    if (!changed.empty()) post(this, KXAttributeWillChange, changed);
    // There is no early return for a tiny change: going from 200 to 200.01 wide sends no notice,
    // but the exact size is stored and can be undone.
    registerButtonUndo("Change Size", [this, old] { setSize(old); });
    d->setSize(newSize);
    if (!changed.empty()) post(this, KXAttributeDidChange, changed);
}

// The width added to the content's width when fitting. A textured system background supplies its
// own value; every other background gets 12.
double KXButtonObject::additionalHorizontalTitleSpace()
{
    auto* system = plat::objectCast<KXButtonObjectSystemBackground>(background());
    if (system && system->systemButtonType() == KXTexturedBackgroundSystemButtonType)
        return system->additionalHorizontalTitleSpace();
    return 12;
}

void KXButtonObject::sizeToFitContentWithBounds()
{
    KXButtonObjectData* d = data();
    const plat::Size current = d->size(), content = d->contentSize();
    // Fitting from here only ever grows the button. Content 80 wide with 12 extra needs 92: a
    // button 85 wide is resized, one 100 wide is left alone. The height is compared without any
    // extra space.
    const bool horizontally
        = current.width < content.width + additionalHorizontalTitleSpace() && canResizeHorizontally();
    const bool vertically = current.height < content.height && canResizeVertically();
    if (horizontally || vertically) quorSizeToFitContentHorizontallyVertically(horizontally, vertically);
}

// Sets each chosen axis to exactly what the content needs, so a direct call can also shrink the
// button. An axis that is not chosen keeps its current length.
void KXButtonObject::quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    if (!geometry) return;
    KXButtonObjectData* d = data();
    const plat::Size current = d->size(), content = d->contentSize();
    const plat::Size target(horizontally ? content.width + additionalHorizontalTitleSpace() : current.width,
        vertically ? content.height : current.height);
    // Resizing about the centre keeps the button in place: growing from 80 to 92 adds 6 on each
    // side.
    geometry->setSizeAboutRelativePoint(target, { 0.5, 0.5 });
}

// MARK: Geometry behaviour

bool KXButtonObject::canResizeHorizontally() const
{
    KXButtonObjectData* d = data();
    // In the shape style only the invisible type can be resized freely; every other style can
    // always be resized horizontally.
    if (d->backgroundStyle() != KXButtonObjectShapeBackgroundStyle) return true;
    return d->buttonType() == KXInvisibleShapeButtonType;
}

bool KXButtonObject::canResizeVertically() const
{
    KXButtonObjectData* d = data();
    // A shape gives the same answer for both axes. Outside the shape style only a textured system
    // background can refuse a vertical resize.
    if (d->backgroundStyle() == KXButtonObjectShapeBackgroundStyle) return canResizeHorizontally();
    auto* system = plat::objectCast<KXButtonObjectSystemBackground>(d->background());
    if (system && system->systemButtonType() == KXTexturedBackgroundSystemButtonType)
        return system->canResizeVertically();
    return true;
}

// MARK: Interfaces

plat::Object* KXButtonObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The tests below run from the most specific to the most general and the first match wins, so
    // their order decides who answers for an interface that several groups share.
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    // The new object is autoreleased because a plain pointer is returned; otherwise it would die
    // with its Ref at the end of this function.
    if (matches({ &KXVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXButtonObjectVisualization>(this, &interface));
    // Hit testing for the player also gets the editor visualization, so it does not go through the
    // player's one.
    if (matches({ &KXEditorVisualization::protocol(), &KXObjectListPaletteVisualization::protocol(),
            &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXButtonObjectEditorVisualization>(this, &interface));
    if (matches({ &KXPlayerVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXButtonObjectPlayerVisualization>(this, &interface));
    // The button adopts the push and square buttons' attribute groups without offering them.
    if (&interface == &KXSystemPushButtonAttributes::protocol()
        || &interface == &KXSystemSquareButtonAttributes::protocol())
        return nullptr;
    // KXAttributes itself goes straight to the base class. Any group built on it would pass the
    // conformsTo tests below and answer in the button's place.
    if (&interface != &KXAttributes::protocol()) {
        const plat::Dictionary& backgrounds = data()->backgroundStyleToBackroundDictionary();
        // The test asks whether the group conforms to the interface, so it matches the group
        // itself and also the protocols it is built on.
        if (KXButtonObjectSystemStyleBackgroundAttributes::protocol().conformsTo(interface)) {
            // Looked up by the fixed style name and not through background(), so the system
            // background's attributes can be reached while the shape style is in use. If the entry
            // is missing the answer is null, without trying the base class.
            auto* system = backgrounds[KXButtonObjectSystemBackgroundStyle].asObject<KXButtonObjectBackground>();
            return system ? system->queryQuorInterface(interface) : nullptr;
        }
        if (KXStandaloneMutableSizeAttributes::protocol().conformsTo(interface))
            return plat::autoreleased(plat::make<KXMutableSizeAttributesImplementation>(this, this));
        if (KXButtonObjectShapeBackgroundAttributes::protocol().conformsTo(interface)) {
            // Reached only for interfaces that the system group and the size group above did not
            // claim. Like the system entry, it is independent of the current style.
            auto* shape = backgrounds[KXButtonObjectShapeBackgroundStyle].asObject<KXButtonObjectBackground>();
            return shape ? shape->queryQuorInterface(interface) : nullptr;
        }
    }
    return KXSystemSquareButton::queryNewQuorInterface(interface);
}

// MARK: Hit testers

namespace {

bool isInShapeStyle(KXButtonObject& button) { return button.backgroundStyle() == KXButtonObjectShapeBackgroundStyle; }

} // namespace

// The style is read at each query and a new tester is made each time. The three queries differ
// only in the visualization protocol they hand to the shape tester; outside the shape style the
// base class answers.
plat::Object* KXButtonObject::queryEditorHitTester()
{
    if (!isInShapeStyle(*this)) return KXSystemSquareButton::queryEditorHitTester();
    return plat::autoreleased(
        plat::make<KXButtonObjectShapeHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}

plat::Object* KXButtonObject::queryInteractiveHitTester()
{
    if (!isInShapeStyle(*this)) return KXSystemSquareButton::queryInteractiveHitTester();
    return plat::autoreleased(
        plat::make<KXButtonObjectShapeHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXButtonObject::queryDefaultHitTester()
{
    if (!isInShapeStyle(*this)) return KXSystemSquareButton::queryDefaultHitTester();
    return plat::autoreleased(plat::make<KXButtonObjectShapeHitTester>(this, &KXHitTestingVisualization::protocol()));
}
