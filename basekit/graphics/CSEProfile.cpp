/*
 * Finds colour spaces by profile name, in one of two ways chosen by the version number passed in.
 * From the threshold version on, a table maps the profile name to a colour space name. Below it,
 * only the sRGB name is served, by searching the profile folders on disk and keeping the match in
 * a lazily filled pointer that a module finalizer releases.
 */
#include "basekit/graphics/CSEProfile.h"

#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSELoading.h"
#include "basekit/foundation/NSEModuleFinalizers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat;

const char* const kCSEsRGBProfile = "com.apple.ColorSync.sRGB";

namespace {

// Pairs a profile name with the name ColorSpace::createWithName expects; the lookup is a linear
// scan for an exact match.
struct NamedProfile {
    const char* profileName;
    const char* spaceName;
};

// In the platform's order of its constants.
constexpr NamedProfile kNamedProfiles[] = {
    { CSEProfileName::GenericGray, ColorSpaceName::GenericGray },
    { CSEProfileName::GenericGrayGamma2_2, ColorSpaceName::GenericGrayGamma2_2 },
    { CSEProfileName::GenericRGB, ColorSpaceName::GenericRGB },
    { CSEProfileName::GenericCMYK, ColorSpaceName::GenericCMYK },
    { CSEProfileName::SRGB, ColorSpaceName::SRGB },
    { CSEProfileName::AdobeRGB1998, ColorSpaceName::AdobeRGB1998 },
    { CSEProfileName::GenericLab, ColorSpaceName::GenericLab },
    { CSEProfileName::GenericXYZ, ColorSpaceName::GenericXYZ },
};

// The sRGB profile found in the folders (older platform versions): held by the cache.
NSELazyPointer<ColorSpace> gSRGBProfile;

// The fixed length of an ICC profile header; a shorter file can't be a profile.
constexpr size_t kHeaderSize = 128;
// 64 MiB. Larger files are skipped unread, which bounds the memory a search may take.
constexpr uintmax_t kLargestProfile = 64u << 20;

// Reads up to limit bytes and succeeds even if the file is shorter, so callers that need a full
// read must check the size of bytes.
bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(limit));
    bytes.resize(size_t(in.gcount()));
    return true;
}

// Looks at each profile of the folders; the first whose header names the device model 'sRGB'
// is opened and ends the search, whether it opens or not.
ColorSpace* searchSRGBProfile()
{
    std::error_code error;
    for (const std::string& folder : CSEProfileFolders()) {
        auto options = std::filesystem::directory_options::skip_permission_denied;
        // A folder that doesn't exist sets error instead of throwing; the loop is then skipped and
        // the next folder is tried.
        std::filesystem::recursive_directory_iterator it(folder, options, error), end;
        for (; !error && it != end; it.increment(error)) {
            // Entries directly in the folder have depth 0, so files are examined down to depth 4
            // and nothing below that is entered.
            if (it.depth() > 4) {
                it.disable_recursion_pending();
                continue;
            }
            std::error_code statError;
            if (!it->is_regular_file(statError)) continue;
            uintmax_t size = it->file_size(statError);
            if (statError || size < kHeaderSize || size > kLargestProfile) continue;
            std::vector<uint8_t> header;
            if (!readFile(it->path(), header, kHeaderSize) || header.size() < kHeaderSize) continue;
            // The ICC file signature stands at byte 36 of the header; files without it are not
            // profiles, whatever their name.
            if (std::memcmp(header.data() + 36, "acsp", 4) != 0) continue;
            if (std::memcmp(header.data() + 52, "sRGB", 4) != 0) continue;
            std::vector<uint8_t> profile;
            if (!readFile(it->path(), profile, size_t(size))) return nullptr;
            // The reference is given up by the Ref and passes to the caller, which here is the
            // cache.
            return ColorSpace::createWithICCData(profile).leak();
        }
        error.clear();
    }
    return nullptr;
}

// Drops relative paths, which would otherwise depend on the current directory.
void appendFolder(std::vector<std::string>& folders, const std::string& folder)
{
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
}

} // namespace

std::vector<std::string> CSEProfileFolders()
{
    std::vector<std::string> folders;
    const char* home = getenv("HOME");
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        appendFolder(folders, std::string(dataHome) + "/icc");
    else if (home && *home)
        appendFolder(folders, std::string(home) + "/.local/share/icc");
    if (home && *home) appendFolder(folders, std::string(home) + "/.color/icc");
    const char* dataDirs = getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) appendFolder(folders, dir + "/color/icc");
    folders.push_back("/var/lib/color/icc");
    return folders;
}

Ref<ColorSpace> CSEProfileCreateWithName(std::string_view name)
{
    return CSEProfileCreateWithNameForVersion(name, NSECoreFoundationVersionNumber);
}

Ref<ColorSpace> CSEProfileCreateWithNameForVersion(std::string_view name, double coreFoundationVersion)
{
    if (coreFoundationVersion >= NSECoreFoundationSRGBProfileVersion) {
        for (const auto& entry : kNamedProfiles)
            if (name == entry.profileName) return ColorSpace::createWithName(entry.spaceName);
        return {};
    }
    if (name != kCSEsRGBProfile) return {};
    ColorSpace* profile = gSRGBProfile.get([]() -> ColorSpace* {
        ColorSpace* found = searchSRGBProfile();
        if (found) {
            static bool finalizerAdded = false;
            // The search can run more than once, but the finalizer must be registered a single
            // time.
            if (!finalizerAdded) {
                finalizerAdded = true;
                NSEAddModuleFinalizer([] {
                    // Taking the pointer empties the cache before the reference leaked by the
                    // search is released.
                    if (ColorSpace* cached = gSRGBProfile.take()) cached->release();
                });
            }
        }
        return found;
    });
    return Ref<ColorSpace>(profile);
}
