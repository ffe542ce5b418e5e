// Images of bundle resources as Quartz images: the first image of the resource file, found with
// the bundle's own resource lookup (by type, in a subfolder, in one localization). Null when the
// resource is missing, cannot be read, or holds no image.
#pragma once

#include "platform/graphics/Image.h"

#include <string>

namespace plat {
class Bundle;
}

plat::Ref<plat::Image> quorCoreGraphicsImageFromResource(
    const plat::Bundle* bundle, const std::string& name, const std::string& type);
plat::Ref<plat::Image> quorCoreGraphicsImageFromResourceInDirectory(
    const plat::Bundle* bundle, const std::string& name, const std::string& type, const std::string& directory);
// Only the resource of that localization ("fr" looks in "fr.lproj").
plat::Ref<plat::Image> quorCoreGraphicsImageFromResourceInDirectoryForLocalization(const plat::Bundle* bundle,
    const std::string& name, const std::string& type, const std::string& directory, const std::string& localization);
