/*
 * Finds an image resource of a bundle and opens its file as an image. The two simpler lookups use
 * the bundle's own search, while a named localization has its path built here, so a resource
 * missing there gives null rather than another language's file.
 */
#include "deckcore/util/system/NSBundle+KXCoreGraphicsExtensions.h"
#include "platform/foundation/Bundle.h"

#include <filesystem>

namespace {

plat::Ref<plat::Image> imageAtPath(const std::string& path)
{
    if (path.empty()) return nullptr;
    return plat::Image::createWithFile(path);
}

} // namespace

plat::Ref<plat::Image> quorCoreGraphicsImageFromResource(
    const plat::Bundle* bundle, const std::string& name, const std::string& type)
{
    return quorCoreGraphicsImageFromResourceInDirectory(bundle, name, type, {});
}

plat::Ref<plat::Image> quorCoreGraphicsImageFromResourceInDirectory(
    const plat::Bundle* bundle, const std::string& name, const std::string& type, const std::string& directory)
{
    if (!bundle) return nullptr;
    return imageAtPath(bundle->pathForResource(name, type, directory));
}

plat::Ref<plat::Image> quorCoreGraphicsImageFromResourceInDirectoryForLocalization(const plat::Bundle* bundle,
    const std::string& name, const std::string& type, const std::string& directory, const std::string& localization)
{
    if (!bundle) return nullptr;
    if (localization.empty()) return quorCoreGraphicsImageFromResourceInDirectory(bundle, name, type, directory);
    // Names that climb out of the resources are no resources.
    for (const std::string& part : { name, directory, localization })
        if (part.find("..") != std::string::npos) return nullptr;
    std::filesystem::path path = std::filesystem::path(bundle->resourcePath()) / (localization + ".lproj");
    if (!directory.empty()) path /= directory;
    std::string file = name;
    // The type may come with or without its dot: "png" and ".png" both turn "Logo" into
    // "Logo.png". An empty type leaves the name as given.
    if (!type.empty()) file += (type.front() == '.' ? "" : ".") + type;
    path /= file;
    std::error_code error;
    // With the error argument the test does not throw: a path that cannot be examined counts as no
    // file.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return imageAtPath(path.string());
}
