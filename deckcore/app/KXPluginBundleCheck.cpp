/*
 * Decides whether a plug-in bundle may be used, reading files but running none of the bundle's
 * code. problemOf goes from the outside in: the folder, the bundle's place in it, Info.plist, the
 * required keys, then the code file. It stops at the first problem, and later steps rely on
 * earlier ones, such as the resolved bundle path. Paths are compared only after links are
 * resolved. An empty optional means "no problem" throughout, so a value is a refusal.
 */
#include "deckcore/app/KXPluginBundleCheck.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Resolves links, "." and ".." to an absolute path. The path must exist; any failure gives an
// empty string, which callers test for.
std::string realPathOf(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

// The closing slash keeps a sibling with the same beginning out: the folder "/p/Plug" becomes
// "/p/Plug/", which "/p/Plugins/x" does not start with. The folder itself does not count as
// inside. Both paths must be resolved already.
bool liesInside(const std::string& path, const std::string& folder)
{
    std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.size() > prefix.size() && path.starts_with(prefix);
}

bool isDirectory(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A NUL matters because c_str() calls would stop at it and open a shorter name than the one
// checked.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Closes the file on every way out of readInfoPlist, early returns included.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Info.plist's bytes, or why they are not taken.
std::optional<std::string> readInfoPlist(const std::string& path, std::vector<uint8_t>& bytes)
{
    // Non-blocking, so that a pipe in its place cannot hold the open up.
    Descriptor file;
    // O_NOFOLLOW refuses a link only as the last part of the path; links in the folders above are
    // dealt with in problemOf.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return std::string("its Info.plist cannot be opened (") + std::strerror(errno) + ")";
    struct stat st { };
    // Asks the open descriptor, not the path, so the file tested is the one read below.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::string("its Info.plist is not a regular file");
    if (size_t(st.st_size) > KXPluginInfoPlistSizeLimit)
        return "its Info.plist is larger than " + std::to_string(KXPluginInfoPlistSizeLimit) + " bytes";
    // Read no more than the limit allows, even when the file grew since fstat.
    bytes.resize(KXPluginInfoPlistSizeLimit + 1);
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it repeats until the end of the file or a
    // full buffer. The buffer holds one byte more than the limit of 262144: done reaching 262145
    // proves the file too large, while exactly 262144 passes.
    while (done < bytes.size()) {
        ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("its Info.plist cannot be read (") + std::strerror(errno) + ")";
        if (n == 0) break;
        done += size_t(n);
    }
    if (done > KXPluginInfoPlistSizeLimit)
        return "its Info.plist is larger than " + std::to_string(KXPluginInfoPlistSizeLimit) + " bytes";
    bytes.resize(done);
    return std::nullopt;
}

std::optional<std::string> problemOf(const std::string& folder, const std::string& path)
{
    const std::string realFolder = realPathOf(folder);
    if (realFolder.empty() || !isDirectory(realFolder)) return std::string("its plug-in folder cannot be resolved");
    const std::string realBundle = realPathOf(path);
    if (realBundle.empty()) return std::string("its path cannot be resolved");
    if (!liesInside(realBundle, realFolder)) return "it lies outside the plug-in folder, at " + realBundle;
    plat::Bundle* bundle = plat::Bundle::bundleWithPath(realBundle);
    if (!bundle) return std::string("it is not a folder");

    const std::string& infoPlist = bundle->infoPlistPath();
    const std::string infoFolder = realPathOf(plat::filepath::parent(infoPlist));
    // Info.plist may sit directly in the bundle folder, which liesInside does not count as inside,
    // hence the separate test for equality.
    if (infoFolder.empty() || (infoFolder != realBundle && !liesInside(infoFolder, realBundle)))
        return std::string("its Info.plist lies outside the bundle");
    std::vector<uint8_t> bytes;
    if (auto problem = readInfoPlist(infoPlist, bytes)) return problem;
    plat::PropertyListFormat format = plat::PropertyListFormat::XML;
    plat::Value info = plat::PropertyList::read(bytes, &format);
    if (!info.isDictionary() || format == plat::PropertyListFormat::OpenStep)
        return std::string("its Info.plist is no XML or binary property-list dictionary");
    const plat::Dictionary& dictionary = info.asDictionary();
    for (const char* key : { "CFBundleIdentifier", "CFBundleVersion", "NSPrincipalClass", "CFBundleExecutable" }) {
        const plat::Value& value = dictionary[key];
        if (!value.isString() || value.asString().empty())
            return std::string("its Info.plist has no string \"") + key + "\"";
    }
    const std::string executable = dictionary["CFBundleExecutable"].asString();
    if (!isPlainFileName(executable)) return std::string("its \"CFBundleExecutable\" is not a plain file name");

    // A "Contents" folder marks the application layout; without one the code file is looked for in
    // the bundle folder itself.
    const std::string codeFolder = isDirectory(plat::filepath::appending(realBundle, "Contents"))
        ? plat::filepath::appending(realBundle, "Contents/MacOS")
        : realBundle;
    // A plain name can still be a link, so its target is what must lie inside the bundle.
    const std::string realCode = realPathOf(plat::filepath::appending(codeFolder, executable));
    if (realCode.empty()) return "its code file " + executable + " cannot be resolved";
    if (!liesInside(realCode, realBundle)) return "its code file lies outside the bundle, at " + realCode;
    return std::nullopt;
}

} // namespace

std::optional<KXPluginRefusal> checkPluginBundle(const std::string& folder, const std::string& path)
{
    std::optional<std::string> problem = problemOf(folder, path);
    if (!problem) return std::nullopt;
    plat::log("Plug-in " + path + " is refused: " + *problem);
    return KXPluginRefusal { path, *problem };
}
