/*
 * Wraps each title and description of the catalogue in a line-ending entry, hands the path of a
 * custom file on to the SVG loading, and registers a factory so the provider can be made through
 * its class.
 */
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"

QUOR_DEFINE_CLASS(
    KXVectorGraphicsLineEndingInfoObjectProvider, "KXVectorGraphicsLineEndingInfoObjectProvider", [](plat::Class& c) {
        c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsLineEndingInfoObjectProvider(); });
    })

plat::Ref<KXInfoObject> KXVectorGraphicsLineEndingInfoObjectProvider::makeInfoObject(
    std::optional<std::string> title, const plat::Value& info) const
{
    return plat::make<KXVectorGraphicsLineEndingInfoObject>(std::move(title), info);
}

void KXVectorGraphicsLineEndingInfoObjectProvider::addCustomInfoFile(const std::string& path) { addSVGInfoFile(path); }
