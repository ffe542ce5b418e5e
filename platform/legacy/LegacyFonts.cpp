#include "platform/legacy/LegacyFonts.h"

#include "platform/text/FontManager.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

namespace plat {

namespace {

bool sameFamily(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string legacyAvailableFontFamily(std::string_view family)
{
    if (family.empty()) return {};
    const std::string& refused = FontManager::shared().refusedFamilyForTesting();
    if (!refused.empty() && sameFamily(refused, family)) return {};
    std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    // The families that stand for the one asked for: itself, and those the configuration binds
    // to it as the same design (the metric aliases, whose "same" binding reaches the pattern as a
    // strong one); not the weak fallbacks every pattern gets.
    std::vector<std::string> accepted { name };
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i)
        if (value.type == FcTypeString && binding != FcValueBindingWeak)
            accepted.emplace_back(reinterpret_cast<const char*>(value.u.s));
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found;
    if (match) {
        FcChar8* matched = nullptr;
        for (int i = 0; found.empty() && FcPatternGetString(match, FC_FAMILY, i, &matched) == FcResultMatch; ++i)
            for (const std::string& candidate : accepted)
                if (sameFamily(candidate, reinterpret_cast<const char*>(matched))) {
                    found = reinterpret_cast<const char*>(matched);
                    break;
                }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

Ref<Font> legacyFontWithFamily(std::string_view family, double size)
{
    std::string installed = legacyAvailableFontFamily(family);
    if (installed.empty()) return {};
    return Font::createWithFamily(installed, 0, size);
}

} // namespace plat
