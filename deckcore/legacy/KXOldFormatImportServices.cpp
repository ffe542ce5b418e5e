#include "deckcore/legacy/KXOldFormatImportServices.h"

#include "platform/legacy/LegacyFonts.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

std::optional<std::string> existingFile(const std::string& path, const std::string&)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return path;
}

// A family fontconfig has, or binds to a face of the same metrics (Arial to Liberation Sans).
bool familyInstalled(const std::string& family, double) { return plat::legacyFontFamilyIsAvailable(family); }

} // namespace

KXOldFormatImportServices& KXOldFormatImportServices::shared()
{
    static KXOldFormatImportServices services {
        existingFile,
        [](const std::string&, const std::string&, const std::vector<std::string>&) { return 1000; },
        [](const std::string&) {},
        familyInstalled,
    };
    return services;
}
