/*
 * Keeps the stored state of an image object and ties each stored key to an accessor through the
 * class record. The record's initialiser first rewrites the stored dictionary to the current form,
 * then hands it to the general loader, then compares the two loaded pictures. Both pictures have
 * this data as their owner, and their callbacks go on to the node using the data, which is looked
 * up at each call. The two picture pointers are set in the constructor and never become null,
 * which the other methods count on.
 */
#include "deckcore/pictures/KXImageObjectData.h"

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"

QUOR_DEFINE_CLASS(KXImageObjectData, "KXImageObjectData", [](plat::Class& c) {
    using D = KXImageObjectData;
    // The setter ignores its value: a UID needed from a stored "image" is moved to
    // "originalMediaUIDPost670Format" by currentFormOfStoredDictionary before the keys are set.
    c.key<D>(
        "image", [](const D& d) { return plat::Ref<KXCroppedImageLegacyStoring>(const_cast<D&>(d).image()); },
        [](D&, const plat::Value&) {});
    KXAddOpacityKey(c);
    c.property("bordered", &D::isBordered, &D::setBordered);
    c.key<D>(
        "borderColor", [](const D& d) { return plat::Ref<plat::Color>(const_cast<D&>(d).borderColor()); },
        [](D& d, const plat::Ref<plat::Color>& color) { d.setBorderColor(color.get()); });
    c.property("borderWidth", &D::borderWidth, &D::setBorderWidth);
    c.property("borderPath", &D::borderPath, &D::setBorderPath);
    c.property("relativeBorderPath", &D::relativeBorderPath, &D::setRelativeBorderPath);
    c.property("canBeHighlighted", &D::canBeHighlighted, &D::setCanBeHighlighted);
    c.property("originalMediaUID", &D::originalMediaUID, &D::setOriginalMediaUID);
    c.key<D>(
        "relativeImageRectAsString", [](const D& d) { return const_cast<D&>(d).relativeImageRectAsString(); },
        [](D& d, const std::string& text) { d.setRelativeImageRectAsString(text); });
    c.property(
        "originalMediaUIDPost670Format", &D::originalMediaUIDPost670Format, &D::setOriginalMediaUIDPost670Format);
    c.property("effectedMediaUID", &D::effectedMediaUID, &D::setEffectedMediaUID);
    c.property("binaryInitialClipPaths", &D::binaryInitialClipPaths, &D::setBinaryInitialClipPaths);
    // The key carries a general value, not a bool, so that the setter can tell a number from a
    // null.
    c.key<D>(
        "canRestoreClipPathsNumber", [](const D& d) { return plat::Value(d.canRestoreToInitialClipPaths()); },
        [](D& d, const plat::Value& number) { d.setCanRestoreClipPathsNumber(number); });
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
            auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
            // The rewriting must come before loading, and the comparison after it, since it needs
            // both UIDs in place. The loader's result is used from here on, in place of self.
            plat::Ref<plat::Object> loaded
                = initWithExtraDictionaryCodingContext(&self, D::currentFormOfStoredDictionary(stored), context);
            if (auto* data = plat::objectCast<D>(loaded.get())) data->dropEffectedImageEqualToOriginal();
            return plat::Value(loaded);
        });
})

KXImageObjectData::KXImageObjectData()
    : originalImage_(plat::make<KXImage>(this))
    , effectedImage_(plat::make<KXImage>(this))
{
}

KXImageObjectData::~KXImageObjectData()
{
    // The pictures are reference counted and can outlive this data, so their pointer back to it is
    // cleared here.
    originalImage_->setQuorOwner(nullptr);
    effectedImage_->setQuorOwner(nullptr);
}

void KXImageObjectData::setOriginalImage(KXImage* image)
{
    // Refusing null keeps originalImage_ usable without a check everywhere else.
    if (!image || image == originalImage_.get()) return;
    // The old picture loses its owner before the assignment, which may release the last reference
    // to it.
    originalImage_->setQuorOwner(nullptr);
    originalImage_ = image;
    image->setQuorOwner(this);
}

void KXImageObjectData::setEffectedImage(KXImage* image)
{
    if (!image || image == effectedImage_.get()) return;
    effectedImage_->setQuorOwner(nullptr);
    effectedImage_ = image;
    image->setQuorOwner(this);
}

KXImage* KXImageObjectData::currentImage() const
{
    return effectedImage_->imageUID() ? effectedImage_.get() : originalImage_.get();
}

KXCroppedImageLegacyStoring* KXImageObjectData::croppedImageLegacyStoring()
{
    if (!legacyStoring_) legacyStoring_ = plat::make<KXCroppedImageLegacyStoring>(this);
    return legacyStoring_.get();
}

KXCroppedImageLegacyStoring* KXImageObjectData::image()
{
    // The cast gives null both when no node uses the data and when the node is of another kind;
    // "image" then reads as null.
    auto* object = dynamic_cast<KXConcreteCardObject*>(KXOwningObjectOfNodeData(this));
    return object && object->hasEffectPerObject() ? croppedImageLegacyStoring() : nullptr;
}

plat::Color* KXImageObjectData::borderColor()
{
    if (!borderColor_) borderColor_ = plat::Color::createSRGB(0, 0, 0, 1);
    return borderColor_.get();
}

void KXImageObjectData::setCanRestoreClipPathsNumber(const plat::Value& number)
{
    // Values of any other kind are ignored too, not just null.
    if (number.isNumber()) canRestoreClipPaths_ = number.asBool();
}

plat::Value KXImageObjectData::binaryInitialClipPaths() const
{
    // Having no paths and failing to convert them both read as null.
    if (initialClipPaths_.empty()) return {};
    std::optional<plat::Array> array = quorBinaryDataArrayForStoringFromCGPaths(initialClipPaths_);
    return array ? plat::Value(std::move(*array)) : plat::Value();
}

void KXImageObjectData::setBinaryInitialClipPaths(const plat::Value& array)
{
    // Null clears the paths, while a value of another kind leaves them as they are. An array that
    // can't be decoded also leaves the old paths in place.
    if (!array.isArray()) {
        if (array.isNull()) initialClipPaths_.clear();
        return;
    }
    if (auto paths = quorCGPathsFromBinaryStoredDataArray(array.asArray())) initialClipPaths_ = std::move(*paths);
}

plat::Rect KXImageObjectData::relativeImageRect()
{
    // All four numbers must be zero: (0, 0, 0, 0) becomes (0, 0, 1, 1), but (0.2, 0, 0, 0) is
    // returned unchanged.
    if (relativeImageRect_.size.width == 0 && relativeImageRect_.size.height == 0 && relativeImageRect_.origin.x == 0
        && relativeImageRect_.origin.y == 0)
        relativeImageRect_ = plat::Rect(0, 0, 1, 1);
    return relativeImageRect_;
}

std::string KXImageObjectData::relativeImageRectAsString() { return KXStringFromRect(relativeImageRect()); }

void KXImageObjectData::setRelativeImageRectAsString(const std::string& text)
{
    relativeImageRect_ = KXRectFromString(text);
}

void KXImageObjectData::quorVisualAttributesChanged(KXGraphics* graphics)
{
    // With no owning node, or one that isn't a graphics delegate, the report is dropped.
    if (auto* delegate = dynamic_cast<KXGraphicsDelegate*>(KXOwningObjectOfNodeData(this)))
        delegate->quorVisualAttributesChanged(graphics);
}

plat::UndoManager* KXImageObjectData::undoManagerForGraphics(KXGraphics*)
{
    KXNode* object = KXOwningObjectOfNodeData(this);
    return object ? object->undoManager() : nullptr;
}

KXNode* KXImageObjectData::imageObjectForLegacyImageStoring(KXCroppedImageLegacyStoring*)
{
    return KXOwningObjectOfNodeData(this);
}

void KXImageObjectData::didAddOwningObjectToDocument(KXUserObject* object)
{
    KXShadowedObjectData::didAddOwningObjectToDocument(object);
    // Both pictures are told, whichever is current, to match the pair of calls made on removal.
    originalImage_->didAddToDocument();
    effectedImage_->didAddToDocument();
}

void KXImageObjectData::willRemoveOwningObjectFromDocument(KXUserObject* object)
{
    KXShadowedObjectData::willRemoveOwningObjectFromDocument(object);
    originalImage_->willRemoveFromDocument();
    effectedImage_->willRemoveFromDocument();
}

// Works on a copy, so the caller's dictionary stays as it was. A value that isn't a dictionary is
// returned untouched.
plat::Value KXImageObjectData::currentFormOfStoredDictionary(const plat::Value& stored)
{
    if (!stored.isDictionary()) return stored;
    plat::Dictionary copy = stored.asDictionary();
    // A key stored with a null value counts as missing, so the search goes on to the next older
    // form.
    auto present = [&copy](const char* key) -> const plat::Value* {
        const plat::Value* value = copy.find(key);
        return value && !value->isNull() ? value : nullptr;
    };
    plat::Value uid;
    // This key must be tried first, because "originalMediaUID" is written with the current
    // picture's UID. With an original A and an effected B the stored keys are A here and B there,
    // and A has to win.
    if (const plat::Value* v = present("originalMediaUIDPost670Format")) {
        uid = *v;
    } else if (const plat::Value* v = present("originalMediaUID")) {
        uid = *v;
    } else if (const plat::Value* v = present("effectedMediaUID")) {
        uid = *v;
        // Without this the same UID would load as both pictures. A dictionary with just
        // "effectedMediaUID" = B ends with "originalMediaUIDPost670Format" = B and no effected
        // UID.
        copy.remove("effectedMediaUID");
    } else if (const plat::Value* legacy = present("image"); legacy && legacy->isDictionary()) {
        if (const plat::Value* inner = legacy->asDictionary().find("imageUID"); inner && !inner->isNull()) uid = *inner;
    }
    // When no form gave a UID the older keys stay in the copy.
    if (!uid.isNull()) {
        copy.set("originalMediaUIDPost670Format", uid);
        copy.remove("originalMediaUID");
        copy.remove("image");
    }
    return plat::Value(std::move(copy));
}

void KXImageObjectData::dropEffectedImageEqualToOriginal()
{
    KXUID* original = originalImage_->imageUID();
    KXUID* effected = effectedImage_->imageUID();
    // The UIDs are compared by value, as each picture may hold its own UID object. A missing UID
    // on either side means there is nothing to drop.
    if (original && effected && original->isEqual(effected)) effectedImage_->setMedia(nullptr);
}

plat::Dictionary KXImageObjectData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXShadowedObjectData::nodeDataKeysToNodeKeysMap();
    map.set("imageObject", "image");
    return map;
}

std::vector<std::string> KXImageObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(),
        { "image", "opacity", "bordered", "borderColor", "borderWidth", "relativeBorderPath", "canBeHighlighted",
            "originalMediaUID", "relativeImageRectAsString", "originalMediaUIDPost670Format", "effectedMediaUID",
            "binaryInitialClipPaths", "canRestoreClipPathsNumber" });
    return keys;
}

std::vector<std::string> KXImageObjectData::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraLoadingWithCodingContext(context);
    // "borderPath" is read but is not among the keys this class adds for storing, which include
    // "relativeBorderPath" instead.
    keys.push_back("borderPath");
    return keys;
}
