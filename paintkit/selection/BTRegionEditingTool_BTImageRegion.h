// An image region: the pixels of a cut or copy with where they sit and their outline. It is an
// immutable value and the owner of what a cut or copy declares on the pasteboard: it makes each
// type's data only when a reader asks for it (nothing is encoded at the copy), and lives as long
// as the pasteboard keeps it as owner.
//
//   type                                           data
//   imageRegionPasteboardType() (this process)     8 bytes: a token naming the live region
//   BTArchivedImageRegionPboardType                the archive (BTRegionEditingTool_BTImageRegionArchive.h)
//   plat::PDFPasteboardType                        a one-page PDF of the transformed region
//   plat::PNGPasteboardType                        PNG of the transformed region
//
// The per-process type's name carries this process's unique string; its data is a random token
// looked up among the regions of this process, never an address, so data from elsewhere names
// nothing.
#pragma once

#include "paintkit/core/BTImage.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"
#include "platform/ui/Pasteboard.h"

class BTRegionEditingTool_BTImageRegion : public plat::PasteboardOwner {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRegion, plat::PasteboardOwner)
public:
    // Null without an image (conforming to BTCGImage) or a path.
    static plat::Ref<BTRegionEditingTool_BTImageRegion> create(plat::Object* image, const plat::Rect& imageBounds,
        const plat::AffineTransform& imageTransform, plat::Path* path, const plat::AffineTransform& pathTransform,
        bool flippedHorizontally);

    plat::Object* image() const { return image_.get(); }
    const plat::Rect& imageBounds() const { return imageBounds_; }
    const plat::AffineTransform& imageTransform() const { return imageTransform_; }
    plat::Path* path() const { return path_.get(); }
    const plat::AffineTransform& pathTransform() const { return pathTransform_; }
    bool isPathFlippedHorizontally() const { return isPathFlippedHorizontally_; }

    // "BTRegionEditingTool_BTImageRegion@" and this process's unique string; made once.
    static const std::string& imageRegionPasteboardType();
    // The types this region provides, in declaration order.
    static std::vector<std::string> providedPasteboardTypes();
    // The live region of this process that `data` names, or null.
    static plat::Ref<BTRegionEditingTool_BTImageRegion> regionForToken(const plat::Data& data);
    // The 8 bytes that name this region.
    plat::Data token() const;
    // How many times any provider ran, for the tests that check nothing is encoded early.
    static uint64_t providerCallCount();

    // MARK: Pasteboard owner
    // Runs the type's provider; nothing for a type outside the table.
    void pasteboardProvideDataForType(plat::Pasteboard* pasteboard, const std::string& type) override;
    void pasteboardChangedOwner(plat::Pasteboard* pasteboard) override;

    // MARK: Providers (each sets nothing when it cannot make its data)
    void provideImageRegionToPasteboardForType(plat::Pasteboard* pasteboard, const std::string& type);
    void provideImageDataToPasteboardForType(plat::Pasteboard* pasteboard, const std::string& type);
    void providePDFDataToPasteboardForType(plat::Pasteboard* pasteboard, const std::string& type);
    void provideArchivedImageRegionToPasteboardForType(plat::Pasteboard* pasteboard, const std::string& type);

    // Encoded bytes of the region's image in the format of a type identifier ("public.png"),
    // drawn through the image transform when `applyingTransformation` and that is not the
    // identity; nothing when they cannot be made.
    std::optional<plat::Data> BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(
        const std::string& typeIdentifier, bool applyingTransformation);

    // MARK: Archive (the body after the magic)
    // Writes nothing when the PNG cannot be made.
    void encodeWithCoder(BTRegionEditingTool_BTImageRegionArchiver& archiver);
    // Null for anything that is not a whole, usable region.
    static plat::Ref<BTRegionEditingTool_BTImageRegion> createWithCoder(
        BTRegionEditingTool_BTImageRegionUnarchiver& unarchiver);

    BTRegionEditingTool_BTImageRegion() = default;

protected:
    ~BTRegionEditingTool_BTImageRegion() override;

private:
    plat::Ref<plat::Object> image_;
    plat::Rect imageBounds_;
    plat::AffineTransform imageTransform_;
    plat::Ref<plat::Path> path_;
    plat::AffineTransform pathTransform_;
    bool isPathFlippedHorizontally_ = false;
    uint64_t token_ = 0;
};
