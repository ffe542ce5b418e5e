/*
 * Makes regions, finds them again and writes them out. A region comes back in one of two ways:
 * regionForToken returns the same live object through the registry, while createWithCoder builds a
 * new one from archived bytes. Both kinds start in create, which copies the path, draws a token
 * and enters the region under the registry's lock. Requests from a pasteboard go through one table
 * from type to provider. encodeWithCoder and createWithCoder must agree field by field, as the
 * fields carry no names.
 */
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"

#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/ProcessUnique.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/Format.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegion, "BTRegionEditingTool_BTImageRegion")

namespace {

// The live regions of this process by token. A region enters at creation and leaves in its
// destructor, so a token read back from a pasteboard names a region only while it lives.
struct Registry {
    // Guards the map; creation, lookup and destruction can then run on different threads.
    std::mutex lock;
    // Weak, because a strong reference here would keep each region alive and its destructor would
    // never run to remove it.
    std::unordered_map<uint64_t, plat::WeakRef<BTRegionEditingTool_BTImageRegion>> regions;
};

Registry& registry()
{
    static auto* shared = new Registry; // never destroyed: regions may outlive static destruction
    return *shared;
}

// Counts requests that come through pasteboardProvideDataForType; a provider called directly is
// not counted.
std::atomic<uint64_t> providerCalls { 0 };

// Random, so that a token is not guessed from another one.
uint64_t newToken()
{
    // One device shared by all calls. create calls this with the registry locked, which also keeps
    // two threads from using the device at once.
    static std::random_device device;
    return uint64_t(device()) << 32 | device();
}

} // namespace

BTRegionEditingTool_BTImageRegion::~BTRegionEditingTool_BTImageRegion()
{
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    // A region that create gave up on still has token 0, which is never entered, so nothing is
    // found for it.
    auto found = shared.regions.find(token_);
    // Only an entry whose weak reference no longer yields a region is erased, so an entry for a
    // living region stays.
    if (found != shared.regions.end() && !found->second.lock()) shared.regions.erase(found);
}

plat::Ref<BTRegionEditingTool_BTImageRegion> BTRegionEditingTool_BTImageRegion::create(plat::Object* image,
    const plat::Rect& imageBounds, const plat::AffineTransform& imageTransform, plat::Path* path,
    const plat::AffineTransform& pathTransform, bool flippedHorizontally)
{
    if (!plat::query<BTCGImage>(image) || !path) return nullptr;
    auto region = plat::make<BTRegionEditingTool_BTImageRegion>();
    region->image_ = image;
    region->imageBounds_ = imageBounds;
    region->imageTransform_ = imageTransform;
    region->path_ = path->copy();
    region->pathTransform_ = pathTransform;
    region->isPathFlippedHorizontally_ = flippedHorizontally;
    // Has to return before the lock is taken: dropping the region runs its destructor, which locks
    // the same mutex and would deadlock.
    if (!region->path_) return nullptr;

    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    uint64_t token;
    // Draws again for 0, which stands for no region, and for a token in use. The lock is held from
    // this test to the emplace, so two threads cannot settle on the same token.
    do token = newToken();
    while (token == 0 || shared.regions.count(token));
    region->token_ = token;
    shared.regions.emplace(token, plat::WeakRef<BTRegionEditingTool_BTImageRegion>(region));
    return region;
}

const std::string& BTRegionEditingTool_BTImageRegion::imageRegionPasteboardType()
{
    static const std::string type = "BTRegionEditingTool_BTImageRegion@" + plat::processUniqueString();
    return type;
}

std::vector<std::string> BTRegionEditingTool_BTImageRegion::providedPasteboardTypes()
{
    // The first two types lead back to a region with its outline and transforms still separate;
    // PDF and PNG carry only the finished picture.
    return { imageRegionPasteboardType(), BTArchivedImageRegionPboardType, plat::PDFPasteboardType,
        plat::PNGPasteboardType };
}

plat::Ref<BTRegionEditingTool_BTImageRegion> BTRegionEditingTool_BTImageRegion::regionForToken(const plat::Data& data)
{
    uint64_t token = 0;
    // The exact length is required before the copy, so shorter data is not read past its end. The
    // bytes are in this machine's order, which is enough as the token is only looked up in the
    // process that made it.
    if (data.size() != sizeof token) return nullptr;
    std::memcpy(&token, data.bytes(), sizeof token);
    if (token == 0) return nullptr;
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    auto found = shared.regions.find(token);
    // An entry may still be present while its region is being destroyed; lock() then gives null.
    // Otherwise the caller gets a strong reference, which keeps the region alive once the mutex is
    // released.
    return found != shared.regions.end() ? found->second.lock() : nullptr;
}

plat::Data BTRegionEditingTool_BTImageRegion::token() const { return plat::Data(&token_, sizeof token_); }

uint64_t BTRegionEditingTool_BTImageRegion::providerCallCount() { return providerCalls.load(); }

// MARK: Pasteboard owner

void BTRegionEditingTool_BTImageRegion::pasteboardProvideDataForType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    using Provider = void (BTRegionEditingTool_BTImageRegion::*)(plat::Pasteboard*, const std::string&);
    // Built at the first request, since one key holds the process's unique string and is known
    // only at run time. A type added to providedPasteboardTypes needs an entry here too, or
    // requests for it are ignored.
    static const auto* table = new std::unordered_map<std::string, Provider> {
        { plat::PNGPasteboardType, &BTRegionEditingTool_BTImageRegion::provideImageDataToPasteboardForType },
        { plat::PDFPasteboardType, &BTRegionEditingTool_BTImageRegion::providePDFDataToPasteboardForType },
        { BTArchivedImageRegionPboardType,
            &BTRegionEditingTool_BTImageRegion::provideArchivedImageRegionToPasteboardForType },
        { imageRegionPasteboardType(), &BTRegionEditingTool_BTImageRegion::provideImageRegionToPasteboardForType },
    };
    if (!pasteboard) return;
    auto found = table->find(type);
    if (found == table->end()) return;
    // Counted before the provider runs, so a request that ends without data counts as well.
    ++providerCalls;
    (this->*found->second)(pasteboard, type);
}

// The pasteboard held the region while it was the owner and lets it go after this call: the
// region lives exactly as long as it owns a declaration (or someone else keeps it).
void BTRegionEditingTool_BTImageRegion::pasteboardChangedOwner(plat::Pasteboard*) { }

void BTRegionEditingTool_BTImageRegion::provideImageRegionToPasteboardForType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    pasteboard->setDataForType(token(), type);
}

// MARK: Archive

void BTRegionEditingTool_BTImageRegion::provideArchivedImageRegionToPasteboardForType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    if (!archiver) return;
    encodeWithCoder(*archiver);
    pasteboard->setDataForType(archiver->data(), type);
}

void BTRegionEditingTool_BTImageRegion::encodeWithCoder(BTRegionEditingTool_BTImageRegionArchiver& archiver)
{
    static const std::string pngIdentifier = "public.png";
    // Encoded without the transform, which is stored beside the pixels; applying it here as well
    // would make a paste apply it twice. Doing this before the first write means a failure leaves
    // the archiver as it was.
    std::optional<plat::Data> png
        = BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(pngIdentifier, false);
    if (!png) return;

    // createWithCoder reads these by position: 0 to 3 are the bounds, 4 to 9 the image transform,
    // 10 to 15 the path transform.
    const double values[16] = { imageBounds_.origin.x, imageBounds_.origin.y, imageBounds_.size.width,
        imageBounds_.size.height, imageTransform_.a, imageTransform_.b, imageTransform_.c, imageTransform_.d,
        imageTransform_.tx, imageTransform_.ty, pathTransform_.a, pathTransform_.b, pathTransform_.c, pathTransform_.d,
        pathTransform_.tx, pathTransform_.ty };
    for (double value : values) archiver.encodeDouble(value);
    archiver.encodeUInt8(isPathFlippedHorizontally_ ? 1 : 0);
    archiver.encodeDataObject(plat::Data(std::string_view(pngIdentifier)));
    archiver.encodeDataObject(*png);
    path_->apply([&archiver](const plat::PathElement& element) { BTImageRegionEncodePathElement(archiver, element); });
    // Ends the path. Elements have no count in front, so the reader goes on until it meets this 0
    // and rejects an archive that runs out first.
    archiver.encodeUInt8(0);
}

plat::Ref<BTRegionEditingTool_BTImageRegion> BTRegionEditingTool_BTImageRegion::createWithCoder(
    BTRegionEditingTool_BTImageRegionUnarchiver& unarchiver)
{
    double values[16];
    for (double& value : values)
        if (!unarchiver.decodeDouble(value)) return nullptr;
    const plat::Rect bounds(values[0], values[1], values[2], values[3]);
    const plat::AffineTransform imageTransform { values[4], values[5], values[6], values[7], values[8], values[9] };
    const plat::AffineTransform pathTransform { values[10], values[11], values[12], values[13], values[14],
        values[15] };
    // Bounds and transforms that are not finite, or a transform that cannot be inverted, would
    // spread NaN through the pixels of the paste.
    if (!plat::rectIsFinite(bounds) || !BTIsUsableTransform(imageTransform) || !BTIsUsableTransform(pathTransform))
        return nullptr;

    uint8_t flipped = 0;
    if (!unarchiver.decodeUInt8(flipped)) return nullptr;

    // The type is not used further, but it has to be read to reach the image data behind it.
    std::optional<plat::Data> typeData = unarchiver.decodeDataObject();
    if (!typeData) return nullptr;
    std::string typeIdentifier(typeData->view());
    if (!plat::isValidUTF8(typeIdentifier)) return nullptr;
    std::optional<plat::Data> imageData = unarchiver.decodeDataObject();
    if (!imageData) return nullptr;
    // The type only hints at the format: the decoder recognises what it reads by its bytes.
    plat::Ref<plat::Image> decoded = plat::Image::createWithData(*imageData);
    if (!decoded) return nullptr;
    plat::Ref<BTCGImageObject> image = BTCGImageObject::imageWithCGImage(decoded);
    if (!image) return nullptr;

    plat::Ref<plat::MutablePath> path = plat::MutablePath::create();
    auto readPoint = [&unarchiver](plat::Point& point) {
        return unarchiver.decodeDouble(point.x) && unarchiver.decodeDouble(point.y);
    };
    // Each element is a code byte followed by its points. A closed triangle reads as 1, 2, 2, 5,
    // 0, with one point after each of the first three codes.
    for (;;) {
        uint8_t code = 0;
        if (!unarchiver.decodeUInt8(code)) return nullptr; // no end marker
        if (code == 0) break;
        plat::Point p[3];
        switch (code) {
        case 1:
            if (!readPoint(p[0])) return nullptr;
            path->moveToPoint(p[0]);
            break;
        case 2:
            if (!readPoint(p[0])) return nullptr;
            path->addLineToPoint(p[0]);
            break;
        case 3:
            // Control point first, then the end point; code 4 has two control points before its
            // end point.
            if (!readPoint(p[0]) || !readPoint(p[1])) return nullptr;
            path->addQuadCurveToPoint(p[0], p[1]);
            break;
        case 4:
            if (!readPoint(p[0]) || !readPoint(p[1]) || !readPoint(p[2])) return nullptr;
            path->addCurveToPoint(p[0], p[1], p[2]);
            break;
        case 5:
            path->closeSubpath();
            break;
        default:
            plat::log("Unknown/invalid path command.");
            break;
        }
    }
    // The result gets a token of its own, unrelated to that of the region once archived. Only the
    // lowest bit of the flag counts: 1 and 3 mean flipped, 0 and 2 do not.
    return create(image.get(), bounds, imageTransform, path.get(), pathTransform, (flipped & 1) != 0);
}
