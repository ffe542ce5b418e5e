#include "deckcore/model/KXiPadImporterHelper.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 6> kObjectKinds { {
    { "objImage", "KXImageObject" },
    { "objShape", "KXVectorGraphicsObject" },
    { "objText", "KXSystemTextView" },
    { "objButton", "KXButtonObject" },
    { "objCelMovie", "KXCelMovieObject" },
    { "objGIFMovie", "KXGIFMovieObject" },
} };

} // namespace

std::string KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(const std::string& name)
{
    for (const auto& [element, className] : kObjectKinds)
        if (name == element) return className;
    return {};
}

std::string KXiPadImporterHelper::iPadObjectNameForCardObjectClassName(const std::string& className)
{
    for (const auto& [element, kind] : kObjectKinds)
        if (className == kind) return element;
    return {};
}
