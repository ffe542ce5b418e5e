#include "deckcore/pictures/BTToolSettingsSerialization.h"

QUOR_DEFINE_CLASS(BTToolSettingsSerialization, "BTToolSettingsSerialization",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTToolSettingsSerialization(); }); })
QUOR_DEFINE_CLASS(BTBrushToolSettingsSerialization, "BTBrushToolSettingsSerialization",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTBrushToolSettingsSerialization(); }); })

std::optional<std::string> BTBrushToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    if (name == "drawColor") return std::string("color");
    if (name == "eraserColor") return std::string("alternateColor");
    return KXSettingsSerialization::inputKeyForKey(name);
}
