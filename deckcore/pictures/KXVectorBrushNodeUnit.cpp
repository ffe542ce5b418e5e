/*
 * Keeps a brush object's recorded touches and derives from them, on demand, the tool bounds and a
 * renderer with its bitmap. Touches are stored as an archive, the bitmap as PNG media that is
 * encoded again only when its UID is asked for and the renderer's picture has changed. A settings
 * change passes through settingWillChangeInSerialization, which registers the undo, then
 * settingDidChangeInSerialization, which drops the cached bounds and bitmap and announces the
 * change. Code that alters the touches must clear areBoundsValid_, or toolBoundingRect answers the
 * old rectangle.
 */
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/pictures/KXBrushAttributesImplementation.h"
#include "deckcore/pictures/KXVectorBrushAttributesImplementation.h"
#include "deckcore/pictures/KXVectorBrushRenderer.h"
#include "deckcore/storage/KXArchiver.h"
#include "deckcore/storage/KXUnarchiver.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Screen.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kTouchStorageDataKey = "touchStorageData";
constexpr const char* kRendererCacheImageUIDKey = "rendererCacheImageUID";
constexpr const char* kSizeSetting = "size";
constexpr const char* kDrawColorSetting = "drawColor";

// The storage's archive written into the core's coder.
class ArchiverCoder : public BTBrushTouchCoder {
public:
    explicit ArchiverCoder(KXArchiver& archiver)
        : archiver_(archiver)
    {
    }
    void encodeValueOfObjCType(const char* type, const void* value) override
    {
        archiver_.encodeValueOfObjCType(type, value);
    }
    // This coder only writes: reading fails at once and bytesLeft() answers 0.
    bool decodeValueOfObjCType(const char*, void*) override { return false; }
    uint64_t bytesLeft() const override { return 0; }

private:
    KXArchiver& archiver_;
};

// The storage's archive read from the core's coder: a value that is not there is reported, so
// that a cut archive is not read as zeros.
class UnarchiverCoder : public BTBrushTouchCoder {
public:
    UnarchiverCoder(KXUnarchiver& unarchiver, size_t size)
        : unarchiver_(unarchiver)
        , size_(size)
    {
    }
    void encodeValueOfObjCType(const char*, const void*) override { }
    bool decodeValueOfObjCType(const char* type, void* value) override
    {
        // A read that succeeds moves the offset, so an unchanged offset means that no value was
        // there.
        const size_t before = unarchiver_.offset();
        unarchiver_.decodeValueOfObjCType(type, value);
        return unarchiver_.offset() != before;
    }
    // The size is that of the whole archive: with 40 bytes and an offset of 16, 24 are left.
    uint64_t bytesLeft() const override { return size_ - unarchiver_.offset(); }

private:
    KXUnarchiver& unarchiver_;
    size_t size_;
};

plat::Ref<NSEProtocolSet> changedAttributesForSetting(const std::optional<std::string>& name)
{
    // An absent name, meaning that the settings changed as a whole, equals neither key and so
    // gives null, as an unknown name does.
    if (name == kDrawColorSetting)
        return plat::make<NSEProtocolSet>(NSEProtocolList { &KXBrushColorAttribute::protocol() });
    if (name == kSizeSetting)
        return plat::make<NSEProtocolSet>(NSEProtocolList {
            &KXBrushThicknessAttribute::protocol(), &KXVectorBrushToolBoundingRectAttribute::protocol() });
    return nullptr;
}

std::string undoNameForSetting(const std::optional<std::string>& name)
{
    if (name == kSizeSetting) return "ChangeBrushThickness";
    if (name == kDrawColorSetting) return "ChangeBrushColor";
    return "ChangeBrushSettings";
}

// The rectangle as the unit keeps it: single precision.
plat::Rect singlePrecisionRect(const plat::Rect& r)
{
    // Each component is rounded to float and widened again, so 0.1 comes back as about
    // 0.1000000015. Compare against the result only after the same rounding.
    return plat::Rect(float(r.origin.x), float(r.origin.y), float(r.size.width), float(r.size.height));
}

} // namespace

QUOR_DEFINE_CLASS(KXVectorBrushNodeUnit, "KXVectorBrushNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorBrushNodeUnit(); });
    using U = KXVectorBrushNodeUnit;
    c.key<U>(
        kTouchStorageDataKey,
        [](const U& unit) { return unit.touchProvider() ? plat::Value(unit.touchStorageData()) : plat::Value(); },
        [](U& unit, const plat::Value& value) {
            // A value of another type is ignored and the current touches stay.
            if (value.isData()) unit.setTouchStorageData(value.asData());
        });
    c.key<U>(
        kRendererCacheImageUIDKey,
        [](const U& unit) {
            // Asking for the UID may encode the bitmap anew and replace the media, hence the
            // const_cast in a getter.
            KXUID* uid = const_cast<U&>(unit).rendererCacheImageUID();
            return uid ? plat::Value(plat::Ref<KXUID>(uid)) : plat::Value();
        },
        [](U& unit, const plat::Value& value) {
            // A UID or its text; anything else is no cache media.
            plat::Ref<KXUID> uid(value.isObject() ? value.asObject<KXUID>() : nullptr);
            if (!uid && value.isString()) uid = KXUID::UIDWithString(value.asString());
            unit.setRendererCacheImageUID(uid.get());
        });
})

KXVectorBrushNodeUnit::KXVectorBrushNodeUnit() = default;

KXVectorBrushNodeUnit::~KXVectorBrushNodeUnit() = default;

plat::Ref<BTTool> KXVectorBrushNodeUnit::createNewTool() const { return plat::make<BTBrushTool>(); }

// The phase is applied again on each call while isPatternPhaseSet_ is false, because nothing here
// sets the flag. The first touch may have moved since the last call, as translateTouchStorage
// does.
BTTool* KXVectorBrushNodeUnit::tool()
{
    BTTool* made = KXVectorDrawingNodeUnit::tool();
    // Without a touch there is no phase to take, and the tool keeps the one it has.
    if (!isPatternPhaseSet_ && touchStorage_ && touchStorage_->numberOfTouches() > 0)
        if (auto* brush = plat::objectCast<BTBrushTool>(made))
            brush->setUserPatternPhase(touchStorage_->positionOfTouchAtIndex(0));
    return made;
}

BTBrushTool* KXVectorBrushNodeUnit::brushTool() { return plat::objectCast<BTBrushTool>(tool()); }

// MARK: Touches

void KXVectorBrushNodeUnit::setTouchStorage(BTBrushTouchStorage* storage)
{
    // Setting the same storage again keeps the bounds already computed.
    if (storage == touchStorage_.get()) return;
    touchStorage_ = storage;
    areBoundsValid_ = false;
    // With a storage the flag becomes false and tool() takes the phase from the first touch;
    // without one there is nothing to take it from.
    isPatternPhaseSet_ = storage == nullptr;
}

plat::Data KXVectorBrushNodeUnit::archiveOfTouchStorage(const BTBrushTouchStorage* storage)
{
    auto archiver = plat::make<KXArchiver>();
    if (storage) {
        ArchiverCoder coder(*archiver);
        storage->encodeWithCoder(coder);
    }
    return archiver->archiverData();
}

plat::Ref<BTBrushTouchStorage> KXVectorBrushNodeUnit::touchStorageWithArchive(const plat::Data& data)
{
    auto unarchiver = plat::make<KXUnarchiver>(data);
    UnarchiverCoder coder(*unarchiver, data.size());
    // The coder needs the data's full size to tell how many bytes are left, since the unarchiver
    // is asked only for its offset.
    return BTBrushTouchStorage::createWithCoder(coder);
}

plat::Data KXVectorBrushNodeUnit::touchStorageData() const { return archiveOfTouchStorage(touchStorage_.get()); }

void KXVectorBrushNodeUnit::setTouchStorageData(const plat::Data& data)
{
    if (plat::Ref<BTBrushTouchStorage> storage = touchStorageWithArchive(data)) setTouchStorage(storage.get());
}

plat::Rect KXVectorBrushNodeUnit::toolBoundingRect()
{
    // Without a storage the last rectangle is answered, which is zero if none was ever computed. A
    // missing brush below does the same and leaves the flag false, so the next call tries again.
    if (areBoundsValid_ || !touchStorage_) return boundingRect_;
    BTBrushTool* brush = brushTool();
    if (!brush) return boundingRect_;
    // A shadow drawn from a mask is not blurred: the storage counts it as a copy at the offset.
    const double blur = brush->shadowMask() ? std::numeric_limits<double>::quiet_NaN() : brush->shadowBlurRadius();
    boundingRect_ = singlePrecisionRect(touchStorage_->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
        brush->size(), brush->rotationAngle(), brush->shadowOffset(), blur));
    areBoundsValid_ = true;
    return boundingRect_;
}

plat::Size KXVectorBrushNodeUnit::normalizeStorageBounds()
{
    const plat::Rect bounds = toolBoundingRect();
    // The negated origin brings the bounds to (0, 0): bounds starting at (-3, 5) give an offset of
    // (3, -5). The caller passes it on with the change notification, so that the geometry can
    // follow.
    const plat::Size offset(-bounds.origin.x, -bounds.origin.y);
    translateTouchStorage(touchStorage_.get(), offset);
    areBoundsValid_ = false;
    return offset;
}

void KXVectorBrushNodeUnit::translateTouchStorage(BTBrushTouchStorage* storage, plat::Size offset)
{
    // A zero move returns here and so leaves no empty step on the undo stack.
    if (!storage || (offset.width == 0 && offset.height == 0)) return;
    storage->applyAffineTransform(plat::AffineTransform { 1, 0, 0, 1, offset.width, offset.height });
    // The bounds, the bitmap and the undo step concern the unit's current storage; another storage
    // is only moved.
    if (storage != touchStorage_.get()) return;
    areBoundsValid_ = false;
    if (renderer_) renderer_->invalidateCache();
    // The geometry's move that follows is undone with the change; so is the touches' move, or
    // undoing would leave the strokes shifted on the card.
    if (plat::UndoManager* undo = undoManager()) {
        plat::Ref<KXVectorBrushNodeUnit> unit(this);
        plat::Ref<BTBrushTouchStorage> moved(storage);
        // The step calls this method with the opposite offset, which registers its own inverse and
        // so provides the redo. The captured references keep the unit and the storage alive for as
        // long as the step exists.
        undo->registerUndo(this, [unit, moved, offset] {
            unit->translateTouchStorage(moved.get(), plat::Size(-offset.width, -offset.height));
        });
    }
}

// MARK: Renderer and its cache media

KXVectorBrushRenderer* KXVectorBrushNodeUnit::brushRenderer()
{
    if (!renderer_) {
        renderer_ = plat::make<KXVectorBrushRenderer>(this);
        // A new renderer starts with the stored picture when it is usable, and with null
        // otherwise.
        renderer_->setCacheImage(rendererCacheImage());
    }
    return renderer_.get();
}

plat::Image* KXVectorBrushNodeUnit::rendererCacheImage()
{
    // Only a picture that passes the checks below is remembered; after a failure the media is read
    // again on the next call.
    if (rendererCacheImage_ || !rendererCacheMedia_) return rendererCacheImage_.get();
    std::optional<plat::Data> bytes = rendererCacheMedia_->mediaData();
    if (!bytes || bytes->empty()) return nullptr;
    plat::Ref<plat::Image> image = plat::Image::createWithData(*bytes);
    if (!image) return nullptr;
    // A stored picture is drawn at its pixel size as the strokes' bitmap: one of another size
    // than the bounds' bitmap would show the strokes wrongly, so it is left for a fresh one.
    const plat::Size pixels = KXVectorBrushRenderer::cacheBitmapSizeForBounds(toolBoundingRect());
    if (double(image->width()) != pixels.width || double(image->height()) != pixels.height) return nullptr;
    rendererCacheImage_ = image;
    return rendererCacheImage_.get();
}

void KXVectorBrushNodeUnit::recreateRendererCacheIfNeeded()
{
    // Without a renderer nothing can have been redrawn, so the stored media stays as it is.
    if (!renderer_) return;
    plat::Image* current = renderer_->cacheImage();
    // The media is current while the renderer still holds the picture it belongs to. Two nulls
    // match as well, so media whose picture was turned down stays until the renderer has a bitmap.
    if (rendererCacheMedia_ && current == rendererCacheImage_.get()) return;
    rendererCacheImage_ = current;
    // Cleared before encoding: if a step below fails, the media stays null and the test above lets
    // the next call try again.
    rendererCacheMedia_ = nullptr;
    if (!current) return;
    // The bitmap's values are the screen's: the PNG says so (through sRGB when there is none).
    plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
    plat::Ref<plat::ColorSpace> space = screen ? screen->colorSpace() : plat::ColorSpace::sRGB();
    plat::Ref<plat::Image> tagged = current->createCopyWithColorSpace(space);
    if (!tagged) return;
    plat::Data png = tagged->encode(plat::ImageFileType::PNG);
    if (png.empty()) return;
    rendererCacheMedia_ = KXNewMedia::initWithDataNameType(png, std::string("brushImage"), "png");
}

KXUID* KXVectorBrushNodeUnit::rendererCacheImageUID()
{
    recreateRendererCacheIfNeeded();
    return rendererCacheMedia_ ? rendererCacheMedia_->mediaUID() : nullptr;
}

void KXVectorBrushNodeUnit::setRendererCacheImageUID(KXUID* uid)
{
    if (rendererCacheMedia_) {
        KXUID* current = rendererCacheMedia_->mediaUID();
        // Media with the same UID is kept together with its decoded picture, whether the UID is
        // the same object or an equal one.
        if (current == uid || (current && uid && current->isEqual(uid))) return;
    }
    rendererCacheMedia_ = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
    // Must be cleared before rendererCacheImage() runs, which would otherwise return the previous
    // media's picture.
    rendererCacheImage_ = nullptr;
    if (renderer_) renderer_->setCacheImage(rendererCacheImage());
}

// MARK: Settings

void KXVectorBrushNodeUnit::settingWillChangeInSerialization(
    const std::optional<std::string>& name, KXSettingsSerialization* serialization)
{
    plat::UndoManager* undo = undoManager();
    if (!undo || !serialization) return;
    plat::Ref<KXSettingsSerialization> wrapper(serialization);
    // The old value is read now, while the serialization still holds it. A named change restores
    // one key, an unnamed one the whole settings.
    if (name) {
        undo->registerUndo(wrapper.get(),
            [wrapper, key = *name, old = serialization->settingForKey(*name)] { wrapper->setSettingForKey(old, key); });
    } else {
        undo->registerUndo(wrapper.get(), [wrapper, old = serialization->settings()] { wrapper->setSettings(old); });
    }
    undo->setActionName(KXLocalizedUndoActionName(undoNameForSetting(name)));
}

void KXVectorBrushNodeUnit::settingDidChangeInSerialization(
    const std::optional<std::string>& name, KXSettingsSerialization* serialization)
{
    // Observers may release the unit during the notifications, and its fields are still used after
    // them.
    plat::Ref<KXVectorBrushNodeUnit> keep(this);
    plat::Ref<NSEProtocolSet> changed = changedAttributesForSetting(name);
    if (changed) notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changed.get());
    KXVectorDrawingNodeUnit::settingDidChangeInSerialization(name, serialization);
    // Has to come before normalizeStorageBounds, which would otherwise take its offset from the
    // bounds of the old brush size.
    areBoundsValid_ = false;
    if (renderer_) renderer_->invalidateCache();
    if (!changed) return;
    plat::Value userInfo;
    // Undo and redo replay the touches' and the geometry's moves that the change made; moving
    // them again here would shift the strokes twice.
    plat::UndoManager* undo = undoManager();
    const bool replaying = undo && (undo->isUndoing() || undo->isRedoing());
    // Only a new size moves the strokes. A colour change is announced with a null userInfo, as is
    // a size change replayed by undo or redo.
    if (name == kSizeSetting && !replaying)
        userInfo = plat::Value(plat::Dictionary { { "KXVectorBrushToolBoundingRectOffset",
            plat::Value(extraDictionaryWithSize(normalizeStorageBounds())) } });
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changed.get(), userInfo);
    // Moving the geometry to follow the touches names its own step; the change is the brush's.
    if (undo) undo->setActionName(KXLocalizedUndoActionName(undoNameForSetting(name)));
}

// MARK: The unit interface

std::vector<plat::Ref<KXUID>> KXVectorBrushNodeUnit::mediaUIDs() const
{
    std::vector<plat::Ref<KXUID>> uids = KXVectorDrawingNodeUnit::mediaUIDs();
    // The cache media is listed with the superclass's, and is brought up to date first, so the UID
    // matches the one stored under "rendererCacheImageUID".
    if (KXUID* cache = const_cast<KXVectorBrushNodeUnit*>(this)->rendererCacheImageUID())
        uids.push_back(plat::Ref<KXUID>(cache));
    return uids;
}

std::vector<std::string> KXVectorBrushNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXVectorDrawingNodeUnit::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kTouchStorageDataKey, kRendererCacheImageUIDKey });
    return keys;
}

plat::Ref<NSEProtocolSet> KXVectorBrushNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXBrushColorAttribute::protocol(),
        &KXBrushThicknessAttribute::protocol(), &KXVectorBrushToolBoundingRectAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXVectorBrushNodeUnit::implementedQuorInterfaces() const
{
    // Keep this list in step with quorImplementationClassForQuorInterface, which decides what is
    // really served.
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXVectorBrushAttributes::protocol(),
        &KXBrushMutableAttributes::protocol(), &KXGenericSolidColorAttributes::protocol() });
}

bool KXVectorBrushNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    // Derived from the class lookup, so an interface is reported as implemented exactly when a
    // class is found for it.
    return quorImplementationClassForQuorInterface(interface) != nullptr;
}

const plat::Class* KXVectorBrushNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    if (KXProtocolsEqual(&interface, &KXVectorBrushAttributes::protocol()))
        return &KXVectorBrushAttributesImplementation::classObject();
    // One class serves both the brush settings and the plain solid colour.
    if (KXProtocolsEqual(&interface, &KXBrushMutableAttributes::protocol())
        || KXProtocolsEqual(&interface, &KXGenericSolidColorAttributes::protocol()))
        return &KXBrushAttributesImplementation::classObject();
    return nullptr;
}
