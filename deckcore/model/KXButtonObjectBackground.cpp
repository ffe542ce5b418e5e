/*
 * Implements the button's backgrounds as plain stores of type, size and colour, with the class
 * registration that key-value coding reads and writes them through. A background reaches its
 * button by way of its owner: it asks the button data which button object it belongs to. The hooks
 * for undo, notification and style updates do nothing here, so setting a value has no effect
 * beyond the field. The names in each list of extra-storing keys must agree with the registered
 * properties.
 */
#include "deckcore/model/KXButtonObjectBackground.h"

#include "deckcore/model/KXButtonObjectData.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXButtonObjectBackground, "KXButtonObjectBackground", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXButtonObjectBackgroundAttributes::protocol());
    // The size travels as text and is registered once here for both subclasses, which list it
    // among their stored keys.
    c.property("sizeAsString", &KXButtonObjectBackground::sizeAsString, &KXButtonObjectBackground::setSizeAsString);
})

QUOR_DEFINE_CLASS(KXButtonObjectSystemBackground, "KXButtonObjectSystemBackground", [](plat::Class& c) {
    using B = KXButtonObjectSystemBackground;
    c.adopt(KXButtonObjectSystemStyleBackgroundAttributes::protocol());
    // Reads the type as it was set, empty if it never was; buttonType() is the one that puts the
    // regular type in its place.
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
    // The shape's getter, by contrast, already substitutes the freehand type, so that name is what
    // this key gives for an unset type.
    c.property("shapeButtonType", &B::shapeButtonType, &B::setShapeButtonType);
    c.property("isBorderless", &B::isBorderless, &B::setIsBorderless);
})

KXButtonObjectData* KXButtonObjectBackground::owner() const
{
    // The owner is held weakly, so this is null before one is set and after it has gone.
    return plat::objectCast<KXButtonObjectData>(owner_.get());
}

void KXButtonObjectBackground::setOwner(KXButtonObjectData* owner) { owner_ = owner; }

std::string KXButtonObjectBackground::sizeAsString() const { return KXStringFromSize(size_); }

// Writes the field directly and not through the virtual setSize, so a decoded size is taken as it
// is, without the subclasses' equality tests.
void KXButtonObjectBackground::setSizeAsString(const std::string& text) { size_ = KXSizeFromString(text); }

KXNode* KXButtonObjectBackground::buttonObject() const
{
    KXButtonObjectData* data = owner();
    // The data is given this background so that it can answer for it; without an owner there is no
    // button object.
    return data ? data->buttonObjectForButtonObjectBackground(this) : nullptr;
}

// Announcing and undo go through the button object with the real backgrounds; until then a
// background only stores.
plat::UndoManager* KXButtonObjectBackground::buttonUndoManager() const { return nullptr; }

bool KXButtonObjectBackground::isInDocument() const { return false; }

KXAttributeObserving* KXButtonObjectBackground::attributeObservingController() { return nullptr; }

void KXButtonObjectBackground::notifyChangeOfAttribute(uint32_t, const plat::Protocol&, const plat::Value&) { }

void KXButtonObjectBackground::notifyChangeOfAttributeSet(
    uint32_t, const std::vector<const plat::Protocol*>&, const plat::Value&)
{
}

bool KXButtonObjectSystemBackground::hasOldstyleButtonType() const { return false; }

bool KXButtonObjectSystemBackground::canButtonStyleBeUpdated() { return false; }

void KXButtonObjectSystemBackground::updateButtonObjectStyle() { }

bool KXButtonObjectSystemBackground::canResizeVertically() { return true; }

plat::PlatformImage* KXButtonObjectSystemBackground::backgroundImagePartForType(int) { return nullptr; }

bool KXButtonObjectSystemBackground::shouldTileMiddleBackgroundParts() { return false; }

double KXButtonObjectSystemBackground::additionalHorizontalTitleSpace() { return 12; }

void KXButtonObjectSystemBackground::setSize(plat::Size size)
{
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
}

std::vector<std::string> KXButtonObjectSystemBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    // The tint colour is stored under its suffixed multi-representation key, while the property
    // itself is registered as plain "tintColor".
    return { "ignoreTintColor", extraKeyForMultiRepresentations("tintColor"), "systemButtonType", "sizeAsString" };
}

void KXButtonObjectShapeBackground::setSize(plat::Size size)
{
    // The comparison is with the stored size, which a skipped call leaves alone. Small steps
    // therefore add up against the same size until the total is large enough to be stored.
    if (KXNearlyEqualSizes(size, size_)) return;
    size_ = size;
}

std::vector<std::string> KXButtonObjectShapeBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "shapeButtonType", "isBorderless", "sizeAsString" };
}
