#include "platform/foundation/TypeTags.h"

namespace plat {

std::optional<std::string> typeIdentifierForPasteboardType(std::string_view type)
{
    // The pasteboard's own type names are those of platform/ui/Pasteboard.h (this layer cannot
    // see it; the tests hold the two together).
    struct Tag {
        std::string_view type;
        const char* identifier;
    };
    static constexpr Tag kTags[] = {
        { "Apple PNG pasteboard type", "public.png" },
        { "image/png", "public.png" },
        { "Apple PDF pasteboard type", "com.adobe.pdf" },
        { "application/pdf", "com.adobe.pdf" },
        { "NSTIFFPboardType", "public.tiff" },
        { "image/tiff", "public.tiff" },
        { "image/jpeg", "public.jpeg" },
    };
    for (const Tag& tag : kTags)
        if (tag.type == type) return std::string(tag.identifier);
    return std::nullopt;
}

} // namespace plat
