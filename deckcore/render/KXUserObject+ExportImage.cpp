// The picture a generic object is exported as to the tablet: the object without shadow at full
// opacity, as PNG. Installed in the model's exchange hooks when the library loads.
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/graphics/PlatformImage.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    KXSharedUserObjectExchangeHooks().exportImagePNG = [](KXUserObject* object) -> std::optional<plat::Data> {
        plat::Ref<plat::PlatformImage> image = KXUserObjectVisualExtensions::imageForIPadExport(object);
        if (!image) return std::nullopt;
        plat::Data png = quorPNGRepresentation(*image);
        if (png.empty()) return std::nullopt;
        return png;
    };
    return true;
}();

} // namespace
