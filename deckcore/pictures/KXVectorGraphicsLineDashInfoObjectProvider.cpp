/*
 * Makes dash entries for the catalogue from a title and an info value, whose path is built only
 * when first asked for, and hands custom files to the SVG loader.
 */
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"

QUOR_DEFINE_CLASS(
    KXVectorGraphicsLineDashInfoObjectProvider, "KXVectorGraphicsLineDashInfoObjectProvider", [](plat::Class& c) {
        c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsLineDashInfoObjectProvider(); });
    })

plat::Ref<KXInfoObject> KXVectorGraphicsLineDashInfoObjectProvider::makeInfoObject(
    std::optional<std::string> title, const plat::Value& info) const
{
    return plat::make<KXVectorGraphicsLineDashInfoObject>(std::move(title), info);
}

void KXVectorGraphicsLineDashInfoObjectProvider::addCustomInfoFile(const std::string& path) { addSVGInfoFile(path); }
