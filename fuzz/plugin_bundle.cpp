// A plug-in's Info.plist: any bytes written as the Info.plist of a bundle in a plug-in folder
// are judged by the plug-in checks without harm, and a bundle they pass names its identifier,
// version, principal class and a plain code file name. Nothing is ever loaded.
#include "deckcore/app/KXPluginBundleCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

struct Folder {
    std::string plugins;
    std::string bundle;
    Folder()
    {
        char pattern[] = "/tmp/quor-fuzz-plugin-XXXXXX";
        if (!::mkdtemp(pattern)) fuzz::fail("no temporary folder");
        plugins = std::string(pattern) + "/PlugIns";
        bundle = plugins + "/P.qplugin";
        if (::mkdir(plugins.c_str(), 0700) != 0 || ::mkdir(bundle.c_str(), 0700) != 0) fuzz::fail("no bundle folder");
        // The code file only needs to be there: the checks never open it.
        if (FILE* code = std::fopen((bundle + "/code.so").c_str(), "w")) std::fclose(code);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    FILE* info = std::fopen((folder.bundle + "/Info.plist").c_str(), "wb");
    if (!info) fuzz::fail("Info.plist cannot be written");
    if (size) std::fwrite(data, 1, size, info);
    std::fclose(info);

    if (checkPluginBundle(folder.plugins, folder.bundle)) return 0;
    if (size > KXPluginInfoPlistSizeLimit) fuzz::fail("an Info.plist over the limit passed");
    plat::PropertyListFormat format = plat::PropertyListFormat::XML;
    plat::Value read = plat::PropertyList::read(fuzz::bytes(data, size), &format);
    if (!read.isDictionary() || format == plat::PropertyListFormat::OpenStep)
        fuzz::fail("bytes that are no XML or binary dictionary passed");
    const plat::Dictionary& dictionary = read.asDictionary();
    for (const char* key : { "CFBundleIdentifier", "CFBundleVersion", "NSPrincipalClass" })
        if (!dictionary[key].isString() || dictionary[key].asString().empty()) fuzz::fail("a required key is missing");
    if (dictionary["CFBundleExecutable"].asString() != "code.so")
        fuzz::fail("a code file other than the bundle's passed");
    return 0;
}
