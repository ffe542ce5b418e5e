// The representations of an item, its picture and its movie.

#include "deckcore/media/KXImageMediaRepresentation.h"
#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/foundation/FilePath.h"

#include <algorithm>

// Finds the forms an item's media is held in, swaps them, and derives a picture, PNG bytes or a
// movie from them. The lookups search representations_ from the front and take the first of the
// wanted class, so the list's order matters. A picture decoded from data or a file can be added to
// that list for later requests. PNG export and the auxiliary-file check both go through image(),
// so they may add to it too.
KXMediaRepresentation* KXNewMedia::representationOfClass(const plat::Class& cls) const
{
    for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
        if (rep->isKindOf(cls)) return rep.get();
    return nullptr;
}

KXImageMediaRepresentation* KXNewMedia::imageRepresentation() const
{
    return static_cast<KXImageMediaRepresentation*>(representationOfClass(KXImageMediaRepresentation::classObject()));
}

KXMediaDataRepresentation* KXNewMedia::dataRepresentation() const
{
    return static_cast<KXMediaDataRepresentation*>(representationOfClass(KXMediaDataRepresentation::classObject()));
}

KXMediaFileRepresentation* KXNewMedia::fileRepresentation() const
{
    return static_cast<KXMediaFileRepresentation*>(representationOfClass(KXMediaFileRepresentation::classObject()));
}

void KXNewMedia::appendRepresentation(plat::Ref<KXMediaRepresentation> representation)
{
    if (representation) representations_.push_back(std::move(representation));
}

// The replacement goes to the end, not into the old one's place, and is added even when there was
// no file representation to remove.
void KXNewMedia::replaceFirstFileRepresentation(plat::Ref<KXMediaRepresentation> replacement)
{
    if (!replacement) return;
    auto first = std::find_if(representations_.begin(), representations_.end(),
        [](const plat::Ref<KXMediaRepresentation>& rep) { return rep->isKindOf<KXMediaFileRepresentation>(); });
    if (first != representations_.end()) representations_.erase(first);
    representations_.push_back(std::move(replacement));
}

void KXNewMedia::replaceRepresentations(std::vector<plat::Ref<KXMediaRepresentation>> representations)
{
    // Nulls go first because the lookups dereference every entry. If nothing is left, the present
    // list stays.
    std::erase(representations, nullptr);
    if (!representations.empty()) representations_ = std::move(representations);
}

plat::Ref<plat::PlatformImage> KXNewMedia::image()
{
    KXImageMediaRepresentation* imageRep = imageRepresentation();
    if (imageRep)
        if (plat::Ref<plat::PlatformImage> picture = imageRep->image()) return picture;
    // Known movies and sounds stop here without a decoding attempt. An unknown group goes on,
    // since an item may hold bytes without a file to judge by.
    const int32_t group = mediaGroup();
    if (group != UnknownGroup && group != ImageGroup) return nullptr;
    plat::Ref<plat::PlatformImage> picture;
    if (KXMediaDataRepresentation* data = dataRepresentation())
        if (std::optional<plat::Data> bytes = data->mediaData()) picture = quorImageWithData(*bytes);
    if (!picture)
        if (KXMediaFileRepresentation* file = fileRepresentation())
            picture = quorImageWithContentsOfFile(file->resolvedPath());
    // Added only when there was no image representation: one that exists but gave no picture would
    // still be found first, hiding the new one.
    if (picture && !imageRep) representations_.push_back(KXImageMediaRepresentation::initWithImage(picture.get()));
    return picture;
}

plat::Data KXNewMedia::imagePNGRepresentation()
{
    plat::Ref<plat::PlatformImage> picture = image();
    return picture ? quorPNGRepresentation(*picture) : plat::Data();
}

plat::Ref<KXMovie> KXNewMedia::kxMovie()
{
    std::optional<std::string> path = fullPathToMediaFileCreateIfNeeded(true);
    if (!path) return nullptr;
    return KXMovie::initWithURLError(KXFileURLWithPath(*path));
}

bool KXNewMedia::shouldStoreAuxiliaryMediaData()
{
    std::string type = filteredTypeForFileType(mediaType());
    // The list's entries are compared as written, so only lower-case entries can match.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::vector<std::string> cross = crossplatformCompatibleMediaTypes();
    if (std::find(cross.begin(), cross.end(), type) != cross.end()) return false;
    return image() != nullptr;
}

// The old extension is removed first, so "chart.tiff" gives "chart.png"; an empty name gives
// "media.png".
std::string KXNewMedia::auxiliaryPreferedFilenameForName(const std::string& name)
{
    return plainFileNameForName(plat::filepath::deletingExtension(name)) + ".png";
}
