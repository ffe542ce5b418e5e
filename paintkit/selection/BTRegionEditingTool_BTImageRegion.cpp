#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"

#include "paintkit/selection/BTSelectionDefines.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegion, "BTRegionEditingTool_BTImageRegion")

BTRegionEditingTool_BTImageRegion::~BTRegionEditingTool_BTImageRegion() = default;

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
    return region;
}

const std::string& BTRegionEditingTool_BTImageRegion::imageRegionPasteboardType()
{
    static const std::string type = "BTRegionEditingTool_BTImageRegion@";
    return type;
}

std::vector<std::string> BTRegionEditingTool_BTImageRegion::providedPasteboardTypes()
{
    return { imageRegionPasteboardType(), BTArchivedImageRegionPboardType, plat::PDFPasteboardType,
        plat::PNGPasteboardType };
}

plat::Ref<BTRegionEditingTool_BTImageRegion> BTRegionEditingTool_BTImageRegion::regionForToken(const plat::Data&)
{
    return nullptr;
}

plat::Data BTRegionEditingTool_BTImageRegion::token() const { return {}; }

uint64_t BTRegionEditingTool_BTImageRegion::providerCallCount() { return 0; }

void BTRegionEditingTool_BTImageRegion::pasteboardProvideDataForType(plat::Pasteboard*, const std::string&) { }
void BTRegionEditingTool_BTImageRegion::pasteboardChangedOwner(plat::Pasteboard*) { }
void BTRegionEditingTool_BTImageRegion::provideImageRegionToPasteboardForType(plat::Pasteboard*, const std::string&) { }
void BTRegionEditingTool_BTImageRegion::provideImageDataToPasteboardForType(plat::Pasteboard*, const std::string&) { }
void BTRegionEditingTool_BTImageRegion::providePDFDataToPasteboardForType(plat::Pasteboard*, const std::string&) { }
void BTRegionEditingTool_BTImageRegion::provideArchivedImageRegionToPasteboardForType(
    plat::Pasteboard*, const std::string&)
{
}

std::optional<plat::Data>
BTRegionEditingTool_BTImageRegion::BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(
    const std::string&, bool)
{
    return std::nullopt;
}

void BTRegionEditingTool_BTImageRegion::encodeWithCoder(BTRegionEditingTool_BTImageRegionArchiver&) { }

plat::Ref<BTRegionEditingTool_BTImageRegion> BTRegionEditingTool_BTImageRegion::createWithCoder(
    BTRegionEditingTool_BTImageRegionUnarchiver&)
{
    return nullptr;
}
