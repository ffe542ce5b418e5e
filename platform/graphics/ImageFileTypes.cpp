/*
 * Builds the list of readable extensions from the loaders gdk-pixbuf reports at run time, and maps
 * type identifiers to the types that can be written.
 */
#include "platform/graphics/ImageFileTypes.h"

#include "platform/graphics/Image.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace plat {

const std::vector<std::string>& imageFileTypes()
{
    // Initialising a local static runs once even when threads race, so later calls share the
    // finished list without a lock.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> found { "pdf" };
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* item = formats; item; item = item->next) {
            auto* format = static_cast<GdkPixbufFormat*>(item->data);
            if (gdk_pixbuf_format_is_disabled(format)) continue;
            gchar** extensions = gdk_pixbuf_format_get_extensions(format);
            for (gchar** e = extensions; e && *e; ++e) {
                std::string extension(*e);
                std::transform(extension.begin(), extension.end(), extension.begin(),
                    [](unsigned char c) { return char(std::tolower(c)); });
                // Loaders may share an extension; the first occurrence keeps its place.
                if (std::find(found.begin(), found.end(), extension) == found.end()) found.push_back(extension);
            }
            g_strfreev(extensions);
        }
        // Frees only the list's links: the formats belong to gdk-pixbuf, unlike the extension
        // arrays freed above.
        g_slist_free(formats);
        return found;
    }();
    return types;
}

std::optional<ImageFileType> imageFileTypeForTypeIdentifier(std::string_view identifier)
{
    // The match is exact, including case.
    if (identifier == "public.png") return ImageFileType::PNG;
    if (identifier == "public.jpeg") return ImageFileType::JPEG;
    if (identifier == "public.tiff") return ImageFileType::TIFF;
    return std::nullopt;
}

} // namespace plat
