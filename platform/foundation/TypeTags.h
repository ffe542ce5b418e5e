// Uniform type identifiers ("public.png") for the names data travels under: the pasteboard's
// image types and the desktop's MIME types. Only the picture formats a pasteboard carries have
// one here; the image file type of an identifier is in platform/graphics/ImageFileTypes.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// PNG ("Apple PNG pasteboard type", "image/png") → "public.png"; PDF ("Apple PDF pasteboard
// type", "application/pdf") → "com.adobe.pdf"; TIFF ("NSTIFFPboardType", "image/tiff") →
// "public.tiff"; "image/jpeg" → "public.jpeg". Nothing for any other type.
std::optional<std::string> typeIdentifierForPasteboardType(std::string_view type);

} // namespace plat
