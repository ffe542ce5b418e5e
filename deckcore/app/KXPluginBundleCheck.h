// The checks a plug-in bundle passes before any of its code is touched. Whatever a plug-in
// names as its code runs inside the program, so a bundle is taken only when:
//   - the real path of the bundle lies inside the real path of the plug-in folder it was found
//     in, and its code file (Info.plist's "CFBundleExecutable", in "Contents/MacOS" for the
//     application layout, else in the bundle folder) resolves inside the bundle;
//   - its Info.plist is a regular file (not reached through a link), at most
//     `KXPluginInfoPlistSizeLimit` bytes, holding an XML or binary property-list dictionary with
//     the strings "CFBundleIdentifier", "CFBundleVersion" and "NSPrincipalClass" (not empty) and a
//     "CFBundleExecutable" that is a plain file name (no "/", not "." or "..", no NUL).
// Only files are read here; `plat::Bundle::loadExecutable` then makes its own checks of the code
// file (owner, write permissions, ELF header for this machine) on the descriptor it loads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr size_t KXPluginInfoPlistSizeLimit = 256 * 1024;

struct KXPluginRefusal {
    std::string bundlePath;
    std::string reason;
};

// Nothing when the bundle at `path`, found in the plug-in folder `folder`, passes the checks;
// else why not (also logged, one line).
std::optional<KXPluginRefusal> checkPluginBundle(const std::string& folder, const std::string& path);
