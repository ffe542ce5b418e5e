#include "deckcore/actions/KXHTML5ExporterHelper.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/objects/KXUID.h"

#include <algorithm>
#include <cctype>

std::string KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(const KXNewMedia* media)
{
    if (!media || !media->mediaUID()) return {};
    std::string name = media->mediaUID()->stringValue();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string type = media->mediaType();
    if (type.empty()) return name;
    std::string extension = KXNewMedia::extensionForMediaType(type);
    if (extension == "aac" || extension == "m4a") extension = "m4a";
    if (extension.empty()) return name;
    return name + "." + extension;
}
