#include "deckcore/util/system/EXBundleID.h"

#include <exception>
#include <string_view>

namespace {

// The image file types a bundle's image resources come in, in the order they are looked for.
constexpr std::string_view kImageTypes[] = { "png", "tiff", "tif", "jpg", "jpeg", "gif", "bmp" };

std::string imageResourcePath(const std::string& name, const plat::Bundle& bundle)
{
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        std::string path = bundle.pathForResource(name.substr(0, dot), name.substr(dot + 1));
        if (!path.empty()) return path;
    }
    for (std::string_view type : kImageTypes) {
        std::string path = bundle.pathForResource(name, std::string(type));
        if (!path.empty()) return path;
    }
    return {};
}

} // namespace

plat::Ref<plat::PlatformImage> EXBundleIDOperations::imageNamedIn(const std::string& name, const plat::Bundle* bundle)
{
    if (!bundle || name.empty()) return nullptr;
    try {
        std::string path = imageResourcePath(name, *bundle);
        if (path.empty()) return nullptr;
        plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(path);
        if (!image) return nullptr;
        // The name stays with the image registered first; a later reading is still answered.
        (void)image->setName(name);
        return image;
    } catch (const std::exception&) {
        return nullptr;
    }
}
