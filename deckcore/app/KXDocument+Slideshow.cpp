// The document as the source of a picture slideshow: one slide per card, handed over as an image
// or as the path of a TIFF file in a cache folder of the document's own. Files are named by the
// card's UID, never by its name: a name may hold "/" or "..", and two cards may share one.
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/graphics/PlatformImage.h"

#include <filesystem>
#include <fstream>

namespace {

KXCard* cardAtIndex(KXDocument* document, size_t index)
{
    KXStack* stack = document->existingStack();
    if (!stack || index >= stack->quorCount()) return nullptr;
    return plat::objectCast<KXCard>(stack->quorChildAtIndex(index));
}

// A name usable as one path component.
std::string folderNameFor(std::string name)
{
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.empty() || name == "." || name == "..") name = "Slideshow";
    return name;
}

} // namespace

size_t KXDocument::numberOfSlideshowItems()
{
    KXStack* stack = existingStack();
    return stack ? stack->quorCount() : 0;
}

std::string KXDocument::nameOfSlideshowItemAtIndex(size_t index)
{
    KXCard* card = cardAtIndex(this, index);
    return card ? card->quorName() : std::string();
}

void KXDocument::slideshowDidChangeCurrentIndex(size_t index)
{
    if (KXCard* card = cardAtIndex(this, index)) setCurrentCard(card);
}

const std::string& KXDocument::imageCachePath()
{
    if (imageCachePath_.empty()) {
        const std::string base
            = KXPathsProvider::sharedPathsProvider()->temporaryFolder() + "/" + folderNameFor(displayName());
        const std::string path = extraCreateUniqueFilenameExtension(base, "");
        std::error_code error;
        if (std::filesystem::create_directory(path, error) && !error) imageCachePath_ = path;
    }
    return imageCachePath_;
}

void KXDocument::removeSlideshowCache()
{
    if (imageCachePath_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(imageCachePath_, error);
    imageCachePath_.clear();
}

plat::Value KXDocument::slideshowItemAtIndex(size_t index)
{
    KXCard* card = cardAtIndex(this, index);
    if (!card) return {};
    KXCardView* view = playerCardView();
    plat::Ref<KXPresentationContext> context(view ? view->presentationContext() : nullptr);
    if (!context) context = KXPlaybackContext::presentationContext();
    plat::Ref<plat::PlatformImage> image
        = KXUserObjectVisualExtensions::imageForPresentationContext(card, context.get());
    if (!image) return {};
    if (requiredSlideshowItemType_ != KXSlideshowItemImagePath) return plat::Value(image.get());

    // Slides drawn before an edit are stale: the folder goes, and with it the flag.
    if (needsUpdateSlideshowCache_) {
        removeSlideshowCache();
        needsUpdateSlideshowCache_ = false;
    }
    KXUID* uid = card->UID();
    const std::string& folder = imageCachePath();
    if (!uid || folder.empty()) return {};
    const std::string path = folder + "/" + uid->stringValue() + ".tiff";
    std::error_code error;
    // Each card is drawn once per folder; a file already there is that card's slide.
    if (std::filesystem::exists(path, error)) return plat::Value(path);
    const plat::Data tiff = quorRepresentationUsingTypeProperties(*image, plat::BitmapImageFileType::TIFF, {}, nullptr);
    if (tiff.empty()) return {};
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(tiff.bytes()), std::streamsize(tiff.size()));
    file.close();
    if (!file) return {};
    return plat::Value(path);
}
