/*
 * Wraps a platform cursor together with its picture, media item and name, and makes such cursors
 * from pictures, platform cursors, names or stored dictionaries. Named cursors are loaded on first
 * request and then kept in a registry, while the standard shapes are shared objects made on first
 * use. Showing a cursor goes through the synchronizer, which remembers the last one set so that it
 * can be put back after the arrow was shown. The registry, the hide counter and the synchronizer
 * are shared by the whole process.
 */
#include "deckcore/model/KXCursor.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Format.h"

#include <cmath>

using plat::Ref;
using plat::Value;

namespace {

// Pixels of a picture as a graphics-layer image for the platform cursor: a bitmap or graphics
// image representation as it is, anything else drawn at its size in whole pixels.
Ref<plat::Image> graphicsImageOf(plat::PlatformImage* image)
{
    if (!image) return {};
    plat::ImageRep* rep = image->bestRepresentation();
    if (auto* graphics = plat::objectCast<plat::GraphicsImageRep>(rep); graphics && graphics->cgImage())
        return Ref<plat::Image>(graphics->cgImage());
    if (auto* bitmap = plat::objectCast<plat::BitmapImageRep>(rep))
        if (Ref<plat::Image> pixels = bitmap->graphicsImage()) return pixels;
    plat::Size size = image->size();
    // The test is negated as a whole so that a NaN size fails it too. Sizes below 1 or above 4096
    // give no image, which also bounds the bitmap allocated next.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 4096 && size.height <= 4096)) return {};
    // Rounding up keeps a fractional edge: a picture 16.5 wide gets 17 pixels and is still drawn
    // 16.5 wide.
    size_t width = size_t(std::ceil(size.width)), height = size_t(std::ceil(size.height));
    Ref<plat::BitmapContext> context
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!context) return {};
    image->drawInRect(*context, plat::Rect(0, 0, size.width, size.height));
    return context->createImage();
}

Ref<plat::Cursor> platformCursorOf(plat::PlatformImage* image, plat::Point hotSpot)
{
    return plat::Cursor::cursorWithImage(graphicsImageOf(image).get(), hotSpot);
}

// Hide requests not yet balanced by the platform unhides of unhideCursorIfNeeded.
int& hideCounter()
{
    static int counter = 0;
    return counter;
}

std::map<std::string, Ref<KXCursor>>& registry()
{
    // Allocated once and not deleted, so the cursors in it are not destroyed while the program
    // exits.
    static auto* cursors = new std::map<std::string, Ref<KXCursor>>();
    return *cursors;
}

// A shared cursor: made once, with the media item of its picture, and never freed.
KXCursor* sharedCursor(Ref<KXCursor> cursor)
{
    // For a cursor made from a platform shape, image() builds the picture here from that shape's
    // own image.
    if (plat::PlatformImage* image = cursor->image()) cursor->setImageMedia(KXNewMedia::mediaWithImage(image).get());
    return cursor.leak();
}

// One of the core's own cursor pictures, read from its file (not through the image-name table).
Ref<plat::PlatformImage> coreCursorImage(const char* name)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    std::string path = bundle ? bundle->pathForResource(name, "tiff") : std::string();
    if (path.empty()) return {};
    return plat::PlatformImage::createWithContentsOfFile(path);
}

// A picture named in the cursor-types list: one registered under the name, else the core's
// resource of that name.
Ref<plat::PlatformImage> namedImage(const std::string& name)
{
    if (Ref<plat::PlatformImage> image = plat::PlatformImage::imageNamed(name)) return image;
    return DeckcoreID::imageNamed(name);
}

// Point text as stored: well-formed and finite, nothing otherwise.
std::optional<plat::Point> storedPoint(const Value& text)
{
    if (!text.isString()) return std::nullopt;
    std::optional<plat::Point> point = KXParsePoint(text.asString());
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return std::nullopt;
    return point;
}

Ref<KXUID> storedUIDOf(const Value& stored)
{
    // A UID may be stored as plain text, as a UID object, or in one of the forms the media class
    // reads itself.
    if (stored.isString()) return KXUID::UIDWithString(stored.asString());
    if (auto* uid = plat::objectCast<KXUID>(stored.asObject())) return Ref<KXUID>(uid);
    return KXNewMedia::storedUID(stored);
}

void reportUnloadable(const std::string& reason) { plat::log("A stored cursor was not loaded: " + reason); }

} // namespace

// The cursor takes part in storing by name: its stored form is a dictionary of its own.
QUOR_DEFINE_CLASS(KXCursor, "KXCursor", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCursor(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "@32@0:8@16@24", 2, false },
        [](plat::Object&, std::span<const Value> args) -> Value {
            // Decoding uses only the dictionary, not the second argument. A call without arguments
            // passes a null value, which is reported as unloadable and gives null.
            return Value(KXCursor::cursorWithExtraDictionary(args.empty() ? Value() : args[0]));
        });
    c.addMethod(plat::Sel("extraDictionaryRepresentationWithCodingContext:"),
        plat::MethodSignature { "@24@0:8@16", 1, false }, [](plat::Object& self, std::span<const Value>) -> Value {
            return static_cast<KXCursor&>(self).extraDictionaryRepresentation();
        });
})
QUOR_DEFINE_CLASS(KXCursorSynchronizer, "KXCursorSynchronizer")

// MARK: - Making

KXCursor::KXCursor()
    : cursor_(plat::Cursor::arrowCursor())
{
}

Ref<KXCursor> KXCursor::initWithImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot)
{
    auto cursor = plat::make<KXCursor>();
    cursor->cursor_ = platformCursorOf(image, hotSpot);
    // The picture is kept as given, so image() returns this object and not the pixels made for the
    // platform cursor.
    cursor->image_ = image;
    return cursor;
}

Ref<KXCursor> KXCursor::initWithCursor(plat::Cursor* platformCursor)
{
    auto cursor = plat::make<KXCursor>();
    // A null platform cursor leaves the arrow that the constructor set.
    cursor->setCursor(platformCursor);
    return cursor;
}

Ref<KXCursor> KXCursor::cursorWithFramesChangeDelaysHotSpot(
    const std::vector<Ref<plat::PlatformImage>>& frames, const std::vector<double>&, plat::Point hotSpot)
{
    // Only the first frame is shown and the delays are ignored; without frames there is no cursor.
    if (frames.empty()) return {};
    return initWithImageHotSpot(frames.front().get(), hotSpot);
}

// MARK: - The registry

KXCursor* KXCursor::cursorNamed(const std::string& name)
{
    // A failed lookup is not recorded, so an unknown name is tried again at the next request. The
    // returned pointer is borrowed from the registry, which holds the reference.
    auto& cursors = registry();
    if (auto found = cursors.find(name); found != cursors.end()) return found->second.get();
    Ref<KXCursor> cursor = loadedCursorWithName(name);
    if (!cursor) return nullptr;
    // For the three standard names the loaded cursor is the shared one, so the name is put on that
    // shared object itself.
    cursor->setName(name);
    return cursors.emplace(name, std::move(cursor)).first->second.get();
}

Ref<KXCursor> KXCursor::loadedCursorWithName(const std::string& name)
{
    // The standard names are settled before the list is read, so an entry of the same name in the
    // list has no effect.
    if (name == KXDefaultCursor) return Ref<KXCursor>(defaultCursor());
    if (name == KXIBeamCursor) return Ref<KXCursor>(textCursor());
    if (name == KXPointingHandCursor) return Ref<KXCursor>(actionCursor());
    const Value& descriptions = cursorsDescription();
    const Value* description = descriptions.asDictionary().find(name);
    if (!description || !description->isDictionary()) return {};
    plat::Point hotSpot = KXPointFromString((*description)[KXCursorDictionaryHotSpotKey].asString());
    const Value& imageName = (*description)[KXCursorDictionaryImageFileKey];
    if (!imageName.isString() || imageName.asString().empty()) return {};
    Ref<plat::PlatformImage> image = namedImage(imageName.asString());
    if (!image) return {};
    return initWithImageHotSpot(image.get(), hotSpot);
}

const Value& KXCursor::cursorsDescription()
{
    // The application's own list first, then the core's: an application may name cursors of its
    // own, and the core's list keeps the standard ones reachable from programs that have none.
    static const Value* description = [] {
        // Starts as an empty dictionary so that callers can look up names even when neither list
        // is found.
        Value found = Value::dict({});
        if (auto list = extraDictionaryNamed(KXCursorTypesExtraDictionary))
            found = Value(std::move(*list));
        else if (Value core = DeckcoreID::extraDictionaryNamed(KXCursorTypesExtraDictionary); core.isDictionary())
            found = std::move(core);
        // Read once and kept for the life of the process; a list that changes later is not seen.
        return new Value(std::move(found));
    }();
    return *description;
}

// Holds only the names requested successfully so far, not every name in the list. The reference is
// to the live registry, so later lookups show up in it.
const std::map<std::string, Ref<KXCursor>>& KXCursor::registeredCursorsByName() { return registry(); }

// MARK: - Shared cursors

KXCursor* KXCursor::defaultCursor()
{
    static KXCursor* cursor = sharedCursor(initWithCursor(plat::Cursor::arrowCursor()));
    return cursor;
}

KXCursor* KXCursor::textCursor()
{
    static KXCursor* cursor = sharedCursor(initWithCursor(plat::Cursor::IBeamCursor()));
    return cursor;
}

KXCursor* KXCursor::actionCursor()
{
    static KXCursor* cursor
        = sharedCursor(initWithImageHotSpot(coreCursorImage("cur_PointingFinger").get(), { 12, 6 }));
    return cursor;
}

KXCursor* KXCursor::microphoneCursor()
{
    static KXCursor* cursor = sharedCursor(initWithImageHotSpot(coreCursorImage("cur_Microphone").get(), { 7, 5 }));
    return cursor;
}

KXCursor* KXCursor::draggableCursor()
{
    static KXCursor* cursor = sharedCursor(initWithCursor(plat::Cursor::openHandCursor()));
    return cursor;
}

KXCursor* KXCursor::draggingCursor()
{
    static KXCursor* cursor = sharedCursor(initWithCursor(plat::Cursor::closedHandCursor()));
    return cursor;
}

KXCursor* KXCursor::disappearingCursor()
{
    // The toolkit has no such shape: the core draws its own.
    static KXCursor* cursor
        = sharedCursor(initWithImageHotSpot(coreCursorImage("cur_DisappearingItem").get(), { 1, 1 }));
    return cursor;
}

// The same object as the action cursor, so a change made to one shows in both.
KXCursor* KXCursor::defaultPlayerCursor() { return actionCursor(); }

// MARK: - Visibility

void KXCursor::hideCursorIfNeeded()
{
    // Every call hides once more and is counted, even when the cursor is already hidden.
    plat::Cursor::hide();
    ++hideCounter();
}

void KXCursor::unhideCursorIfNeeded()
{
    // The counter is taken by reference, so the loop pays back every counted hide and leaves the
    // shared value at 0. After three hides, one call here runs three platform unhides; a second
    // call runs none.
    for (int& counter = hideCounter(); counter > 0; --counter) plat::Cursor::unhide();
}

// Knows only of hides requested through this class, not of direct calls to the platform cursor.
bool KXCursor::isHidden() { return hideCounter() != 0; }

void KXCursor::clearCursor() { KXCursorSynchronizer::sharedInstance()->clearCursor(); }

void KXCursor::resetCursor() { KXCursorSynchronizer::sharedInstance()->resetCursor(); }

// MARK: - The value

void KXCursor::set() { KXCursorSynchronizer::sharedInstance()->setCursor(this); }

void KXCursor::setCursor(plat::Cursor* cursor)
{
    if (!cursor) cursor = plat::Cursor::arrowCursor();
    // Setting the same platform cursor again must not drop the picture, which may be the original
    // one the cursor was made with.
    if (cursor == cursor_.get()) return;
    cursor_ = cursor;
    // The old picture belongs to the replaced cursor; clearing it lets image() build a new one on
    // demand.
    image_ = nullptr;
}

void KXCursor::setImageMedia(KXNewMedia* media)
{
    // Media equal to the present item is not taken over, so the first instance stays; null clears
    // the item.
    if (media == imageMedia_.get() || (media && media->isEqual(imageMedia_.get()))) return;
    imageMedia_ = media;
}

plat::PlatformImage* KXCursor::image() const
{
    // Built on first request and then kept. The size is taken from the pixel counts, so a 32 by 32
    // pixel cursor gives a picture of size 32 by 32. The result is null when the platform cursor
    // has no image.
    if (!image_ && cursor_ && cursor_->image()) {
        image_ = plat::PlatformImage::create(
            plat::Size(double(cursor_->image()->width()), double(cursor_->image()->height())));
        image_->addRepresentation(plat::GraphicsImageRep::create(cursor_->image()));
    }
    return image_.get();
}

plat::Point KXCursor::hotSpot() const { return cursor_ ? cursor_->hotSpot() : plat::Point(); }

void KXCursor::setImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot)
{
    // Avoids making the platform cursor again for an unchanged pair. A null picture is not covered
    // by this shortcut and always makes a new cursor.
    if (image && image == image_.get() && hotSpot == this->hotSpot()) return;
    cursor_ = platformCursorOf(image, hotSpot);
    image_ = image;
}

bool KXCursor::isEqual(const plat::Object* other) const
{
    const auto* cursor = plat::objectCast<KXCursor>(other);
    if (!cursor) return false;
    if (cursor == this) return true;
    const bool samePlatformCursor = cursor->cursor_.get() == cursor_.get()
        || (cursor->cursor_ && cursor_ && cursor->cursor_->isEqual(cursor_.get()));
    // The name counts as well: two cursors showing the arrow differ if only one of them is named.
    // The media item is not compared.
    return samePlatformCursor && cursor->name_ == name_;
}

// MARK: - Stored form

Value KXCursor::extraDictionaryRepresentation() const
{
    plat::Dictionary stored;
    stored.set(EXClassNameKey, Value("KXCursor"));
    // The pixels come from the platform cursor, not from the kept picture. Without an image, or
    // when encoding yields nothing, the key is left out, and loading then falls back to the name.
    if (cursor_ && cursor_->image())
        if (plat::Data tiff = cursor_->image()->encode(plat::ImageFileType::TIFF); !tiff.empty())
            stored.set("imageData", Value(std::move(tiff)));
    stored.set("hotSpot", Value(KXStringFromPoint(hotSpot())));
    // Only the UID is stored, not the media itself; loading has to find the media again through
    // the accessor.
    if (imageMedia_ && imageMedia_->mediaUID())
        stored.set("imageUID", extraDictionaryRepresentationWithCodingContext(imageMedia_->mediaUID(), nullptr));
    if (!name_.empty()) stored.set("name", Value(name_));
    return Value(std::move(stored));
}

// Checks the stored form before making anything. A wrong container, a malformed hot spot, or a
// picture that is not data or does not decode is logged and gives null, while missing entries are
// tolerated.
Ref<KXCursor> KXCursor::cursorWithExtraDictionary(const Value& stored)
{
    if (!stored.isDictionary()) {
        reportUnloadable("its stored form is not a dictionary.");
        return {};
    }
    const Value& imageData = stored["imageData"];
    const Value& name = stored["name"];
    // Cursors stored by the older model hold the hot spot under "hotSpotAsString".
    const Value& hotSpotText
        = stored.asDictionary().contains("hotSpot") ? stored["hotSpot"] : stored["hotSpotAsString"];
    // A missing hot spot means the origin, but one that is present and malformed fails the whole
    // cursor.
    std::optional<plat::Point> hotSpot
        = hotSpotText.isNull() ? std::optional<plat::Point>(plat::Point()) : storedPoint(hotSpotText);
    if (!hotSpot) {
        reportUnloadable("the hot spot is not a point.");
        return {};
    }
    Ref<KXCursor> cursor;
    if (!imageData.isNull()) {
        if (!imageData.isData()) {
            reportUnloadable("its picture is not data.");
            return {};
        }
        plat::Error error;
        Ref<plat::PlatformImage> image = plat::PlatformImage::createWithData(imageData.asData(), &error);
        if (!image) {
            reportUnloadable("its picture does not decode (" + error.description() + ").");
            return {};
        }
        plat::Size size = image->size();
        // The upper bounds are exclusive: in a 16 by 16 picture, 15, 15 is accepted and 16, 0 is
        // refused.
        if (hotSpot->x < 0 || hotSpot->y < 0 || hotSpot->x >= size.width || hotSpot->y >= size.height) {
            reportUnloadable("the hot spot lies outside its picture.");
            return {};
        }
        cursor = initWithImageHotSpot(image.get(), *hotSpot);
        // Only labels this cursor. It is not entered in the registry, so cursorNamed does not
        // start to return it.
        if (name.isString()) cursor->setName(name.asString());
    } else if (name.isString() && !name.asString().empty()) {
        // No picture: a standard cursor by its registered name, else (as the older model stored
        // them) a cursor of that name that shows the arrow.
        if (KXCursor* registered = cursorNamed(name.asString())) return Ref<KXCursor>(registered);
        // Reached only for a name that cannot be loaded. A registered cursor is returned above as
        // the shared object, so the stored hot spot and media UID are not applied to it.
        cursor = initWithImageHotSpot(nullptr, *hotSpot);
        cursor->setName(name.asString());
    } else {
        cursor = initWithImageHotSpot(nullptr, *hotSpot);
    }
    // Media that cannot be found is no error: the cursor is still returned, just without a media
    // item.
    if (const Value& uidValue = stored["imageUID"]; !uidValue.isNull())
        if (Ref<KXUID> uid = storedUIDOf(uidValue))
            if (Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()))
                cursor->setImageMedia(media.get());
    return cursor;
}

// MARK: - KXCursorSynchronizer

KXCursorSynchronizer* KXCursorSynchronizer::sharedInstance()
{
    // The reference is given up on purpose, so the one instance lives as long as the process.
    static KXCursorSynchronizer* shared = plat::make<KXCursorSynchronizer>().leak();
    return shared;
}

void KXCursorSynchronizer::setCursor(KXCursor* cursor)
{
    if (cursor != currentCursor_.get()) currentCursor_ = cursor;
    // Looked up even when the same cursor is set again, because its platform cursor may have been
    // replaced in the meantime.
    plat::Cursor* platformCursor = currentCursor_ ? currentCursor_->cursor() : nullptr;
    // Skips the platform call when that shape is already showing.
    if (platformCursor && platformCursor != plat::Cursor::currentCursor()) platformCursor->set();
}

void KXCursorSynchronizer::resetCursor()
{
    // Sets the remembered shape without comparing it to the current one; before any cursor was set
    // this does nothing.
    if (plat::Cursor* platformCursor = currentCursor_ ? currentCursor_->cursor() : nullptr) platformCursor->set();
}

// Shows the arrow but keeps the remembered cursor, so a following resetCursor brings it back.
void KXCursorSynchronizer::clearCursor() { plat::Cursor::arrowCursor()->set(); }
