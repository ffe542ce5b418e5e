/*
 * Cuts a version of six characters or more at its first dot: "7534.48.3" gives "7534", "5.0.1"
 * stays whole, and so does "123456", which has no dot.
 */
#include "deckcore/util/system/NSBundle+KXBundle.h"
#include "platform/foundation/Bundle.h"

std::optional<std::string> KX_buildVersionOfValue(const plat::Value& version)
{
    if (!version.isString()) return std::nullopt;
    std::string text = version.asString();
    if (text.size() >= 6) text = text.substr(0, text.find('.'));
    return text;
}

std::optional<std::string> KX_buildVersion(const plat::Bundle& bundle)
{
    const plat::Value* version = bundle.infoDictionary().find("CFBundleVersion");
    return version ? KX_buildVersionOfValue(*version) : std::nullopt;
}
