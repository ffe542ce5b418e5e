#include "deckcore/audio/NSString+VLMAudioFoundationEXUniqueFilename.h"

#include <cstdlib>
#include <sys/stat.h>

std::string audioCreateUniqueFilenameExtension(const std::string& base, const std::string& extension)
{
    std::string current = base;
    // Each round adds to the number; a folder of a billion takes is not expected.
    for (;;) {
        const std::string path = extension.empty() ? current : current + "." + extension;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) return path;
        const size_t slash = current.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        int next = 1;
        const size_t blank = name.rfind(' ');
        if (blank != std::string::npos && blank + 1 < name.size()) {
            // intValue: leading digits (with a sign) of the last part; 0 does not count.
            const long n = std::strtol(name.c_str() + blank + 1, nullptr, 10);
            if (n != 0 && n < 0x7FFFFFFF) {
                next = int(n) + 1;
                name.erase(blank);
            }
        }
        current = folder + name + " " + std::to_string(next);
    }
}
