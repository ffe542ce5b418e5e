#include "deckcore/objects/KXVectorGraphicsLineDashInfoObjectProvider.h"

QUOR_DEFINE_CLASS(
    KXVectorGraphicsLineDashInfoObjectProvider, "KXVectorGraphicsLineDashInfoObjectProvider", [](plat::Class& c) {
        c.setFactory([]() -> plat::Object* {
            // Until the catalogue's list is read, it holds the solid line only, so that a path
            // model can answer the pattern every line is stroked with.
            auto* provider = new KXVectorGraphicsLineDashInfoObjectProvider();
            provider->addNamedInfoObject("Solid", provider->makeInfoObject(std::nullopt, plat::Value()).get(), true);
            return provider;
        });
    })

plat::Ref<KXInfoObject> KXVectorGraphicsLineDashInfoObjectProvider::makeInfoObject(
    std::optional<std::string> title, const plat::Value& info) const
{
    return plat::make<KXVectorGraphicsLineDashInfoObject>(std::move(title), info);
}

void KXVectorGraphicsLineDashInfoObjectProvider::addCustomInfoFile(const std::string&) { }
