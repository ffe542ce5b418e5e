// The file types pictures are read from: the extensions of gdk-pixbuf's loaders (lower case,
// "jpg" and "jpeg" alike), with "pdf" (pages through Poppler). Read once per process. Also the
// file type of a uniform type identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class ImageFileType; // platform/graphics/Image.h

const std::vector<std::string>& imageFileTypes();

// The file type Image::encode writes for a uniform type identifier: "public.png", "public.jpeg"
// and "public.tiff"; nothing for any other.
std::optional<ImageFileType> imageFileTypeForTypeIdentifier(std::string_view identifier);

} // namespace plat
