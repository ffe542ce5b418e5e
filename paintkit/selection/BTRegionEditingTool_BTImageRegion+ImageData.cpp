// The pictures a region gives a reader: encoded bytes (PNG for the pasteboard and the archive)
// and a one-page PDF, both of the region as placed when asked so. A region of device RGB pixels
// is tagged with the display's profile, as the screen showed it; a display profile that is not
// RGB sends the pixels through sRGB instead.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEDataProvider.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/TypeTags.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileTypes.h"
#include "platform/graphics/PDFContext.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Screen.h"

#include <cmath>

namespace {

bool isDeviceRGB(const plat::ColorSpace* space)
{
    return space && space->isDeviceSpace() && space->model() == plat::ColorSpaceModel::RGB;
}

std::vector<uint8_t> displayProfileBytes()
{
    plat::Data profile = plat::displayProfileData();
    return { profile.bytes(), profile.bytes() + profile.size() };
}

uint32_t bigEndianWord(const std::vector<uint8_t>& bytes, size_t offset)
{
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8
        | bytes[offset + 3];
}

enum class ProfileKind { Unreadable, RGB, Other };

// The data colour space a profile's header names. Version 1 headers keep it in the word after
// the version; versions 2 and 4 after the profile class.
ProfileKind profileKind(const std::vector<uint8_t>& profile)
{
    constexpr uint32_t rgbSignature = 0x52474220; // 'RGB '
    if (profile.size() < 20) return ProfileKind::Unreadable;
    const uint32_t version = bigEndianWord(profile, 8);
    const uint8_t major = profile[8];
    uint32_t space;
    if (version == 256 || major == 1)
        space = bigEndianWord(profile, 12);
    else if (major == 2 || major == 4)
        space = bigEndianWord(profile, 16);
    else {
        plat::log("Invalid / unsupported color sync profile version.");
        return ProfileKind::Other;
    }
    return space == rgbSignature ? ProfileKind::RGB : ProfileKind::Other;
}

// A scale factor that maps an image dimension onto a rectangle's; 1 for an empty image side.
double factor(double target, double source) { return source != 0 ? target / source : 1; }

// A transparent bitmap of `size` rounded up, in `space`, rows of 16 bytes, A R G B premultiplied;
// null for sizes that are not finite, empty, or beyond the pixel limit.
plat::Ref<plat::BitmapContext> blankContext(plat::Size size, plat::ColorSpace* space)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    const double width = size.width > 0 ? std::ceil(size.width) : 0;
    const double height = size.height > 0 ? std::ceil(size.height) : 0;
    if (width <= 0 || height <= 0 || width * height > BTSelectionMaxImagePixels) return nullptr;
    const size_t pixelWidth = size_t(width);
    const size_t bytesPerRow = (pixelWidth * 4 + 15) / 16 * 16;
    return CGEBitmapContextCreate(
        nullptr, pixelWidth, size_t(height), 8, bytesPerRow, space, uint32_t(plat::ImageAlphaInfo::PremultipliedFirst));
}

} // namespace

std::optional<plat::Data>
BTRegionEditingTool_BTImageRegion::BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(
    const std::string& typeIdentifier, bool applyingTransformation)
{
    auto* drawable = plat::query<BTCGImage>(image_.get());
    std::optional<plat::ImageFileType> fileType = plat::imageFileTypeForTypeIdentifier(typeIdentifier);
    if (!drawable || !fileType) return std::nullopt;

    const bool apply = applyingTransformation && !plat::transformIsIdentity(imageTransform_);
    plat::Ref<plat::Image> flat = apply ? nullptr : drawable->coreGraphicsImage();

    // The space to render in; null leaves the picture as it is.
    plat::Ref<plat::ColorSpace> renderSpace;
    plat::ColorSpace* ownSpace = drawable->coreGraphicsColorSpace();
    if (ownSpace && !isDeviceRGB(ownSpace)) {
        if (!flat) renderSpace = ownSpace;
    } else {
        std::vector<uint8_t> profile = displayProfileBytes();
        switch (profile.empty() ? ProfileKind::Unreadable : profileKind(profile)) {
        case ProfileKind::Unreadable:
            break;
        case ProfileKind::RGB:
            if (plat::Ref<plat::ColorSpace> display = plat::ColorSpace::createWithICCData(profile)) {
                if (flat) {
                    // The same pixels, read as the display showed them.
                    if (plat::Ref<plat::Image> tagged = flat->createCopyWithColorSpace(display)) flat = tagged;
                } else
                    renderSpace = display;
            }
            break;
        case ProfileKind::Other:
            renderSpace = plat::ColorSpace::sRGB();
            break;
        }
    }

    if (renderSpace) {
        const plat::Size size = drawable->imageSize();
        const plat::Rect target
            = apply ? plat::rectApplyTransform(imageBounds_, imageTransform_) : plat::Rect(plat::Point(0, 0), size);
        plat::Ref<plat::BitmapContext> context = blankContext(target.size, renderSpace.get());
        if (context) {
            if (apply) {
                plat::AffineTransform placed = imageTransform_;
                placed.tx -= target.origin.x;
                placed.ty -= target.origin.y;
                context->concatCTM(placed);
                drawable->drawInCGContextInRect(*context, imageBounds_);
            } else
                drawable->drawInCGContextInRect(*context, target);
            flat = CGEBitmapContextCreateImageNoCopy(context.get(), nullptr, true, plat::RenderingIntent::Default);
        } else
            flat = nullptr; // nothing of a size beyond the limit is made
    }

    if (!flat) return std::nullopt;
    plat::Data encoded = flat->encode(*fileType);
    if (encoded.empty()) return std::nullopt;
    return encoded;
}

void BTRegionEditingTool_BTImageRegion::provideImageDataToPasteboardForType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    std::optional<std::string> identifier = plat::typeIdentifierForPasteboardType(type);
    if (!identifier) return;
    std::optional<plat::Data> data
        = BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(*identifier, true);
    if (data) pasteboard->setDataForType(*data, type);
}

void BTRegionEditingTool_BTImageRegion::providePDFDataToPasteboardForType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    auto* drawable = plat::query<BTCGImage>(image_.get());
    if (!drawable) return;
    const plat::Rect placed = plat::rectApplyTransform(imageBounds_, imageTransform_);
    if (!plat::rectIsFinite(placed)) return;
    const plat::Rect box(plat::Point(0, 0), placed.size);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    plat::Ref<plat::PDFContext> pdf = CGEPDFContextCreateWithCFData(bytes, &box, nullptr);
    if (!pdf) return;
    pdf->beginPage(&box);

    // Device RGB pixels go in as the display profile shows them.
    plat::Ref<plat::Image> flat;
    if (isDeviceRGB(drawable->coreGraphicsColorSpace())) {
        std::vector<uint8_t> profile = displayProfileBytes();
        if (!profile.empty() && profileKind(profile) == ProfileKind::RGB)
            if (plat::Ref<plat::ColorSpace> display = plat::ColorSpace::createWithICCData(profile)) {
                if (plat::Ref<plat::Image> own = drawable->coreGraphicsImage())
                    flat = own->createCopyWithColorSpace(display);
                else if (plat::Ref<plat::BitmapContext> context = blankContext(drawable->imageSize(), display.get())) {
                    drawable->drawInCGContextInRect(*context, plat::Rect(plat::Point(0, 0), drawable->imageSize()));
                    flat = CGEBitmapContextCreateImageNoCopy(
                        context.get(), nullptr, true, plat::RenderingIntent::Default);
                }
            }
    }

    plat::AffineTransform transform = imageTransform_;
    transform.tx -= placed.origin.x;
    transform.ty -= placed.origin.y;
    pdf->concatCTM(transform);
    if (flat) {
        const plat::Size size = drawable->imageSize();
        pdf->translateCTM(imageBounds_.origin.x, imageBounds_.origin.y);
        pdf->scaleCTM(factor(imageBounds_.size.width, size.width), factor(imageBounds_.size.height, size.height));
        pdf->drawImage(plat::Rect(0, 0, double(flat->width()), double(flat->height())), *flat);
    } else
        drawable->drawInCGContextInRect(*pdf, imageBounds_);
    pdf->endPage();
    pdf->close();
    pdf = nullptr;
    pasteboard->setDataForType(plat::Data(std::move(*bytes)), type);
}
