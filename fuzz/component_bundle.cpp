// A component bundle's Info.plist: any bytes written as the Info.plist of a bundle whose code
// holds one entry function register without harm what they describe (nothing when the code file
// or the entry they name is missing), every registration opens and answers through the bundle's code, and
// unregistering leaves nothing behind.
#include "deckcore/audio/AUComponentRegistration.h"
#include "fuzz/FuzzSupport.h"
#include "platform/audio/Components.h"
#include "platform/foundation/Bundle.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Folder {
    std::string plugins;
    std::string bundle;
    Folder()
    {
        char pattern[] = "/tmp/quor-fuzz-component-XXXXXX";
        if (!::mkdtemp(pattern)) fuzz::fail("no temporary folder");
        plugins = pattern;
        bundle = plugins + "/C.component";
        std::error_code error;
        fs::create_directories(bundle + "/Contents/MacOS", error);
        fs::copy_file(QUOR_FUZZ_COMPONENT_CODE, bundle + "/Contents/MacOS/code", error);
        fs::permissions(bundle + "/Contents/MacOS/code", fs::perms(0755), error);
        if (error) fuzz::fail("no component bundle");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    FILE* info = std::fopen((folder.bundle + "/Contents/Info.plist").c_str(), "wb");
    if (!info) fuzz::fail("Info.plist cannot be written");
    if (size) std::fwrite(data, 1, size, info);
    std::fclose(info);
    plat::Bundle* bundle = plat::Bundle::bundleWithPath(folder.bundle);
    if (!bundle) fuzz::fail("the bundle is not found");
    bundle->flushCaches();

    const plat::ComponentBundleInfo read = plat::readComponentBundleInfo(*bundle);
    if (read.descriptions.size() > plat::kMaxComponentsPerBundle) fuzz::fail("more descriptions than the limit");
    const bool namesCode = bundle->infoDictionary()["CFBundleExecutable"].asString() == "code";
    const plat::OSStatus status = AURegisterComponentNamedAtURL(folder.plugins, "");
    if (status != (namesCode ? 0 : plat::kNothingErr)) fuzz::fail("the bundle's code loads otherwise than it names");
    // A later description may replace an earlier one it matches; the last one always stands.
    const bool entryExists = namesCode && read.entryName == "QuorTestComponentEntry";
    const size_t registered = plat::countComponents({});
    if (!entryExists && registered) fuzz::fail("components registered without their code or entry");
    if (entryExists && !read.descriptions.empty() && plat::findComponents(read.descriptions.back()).empty())
        fuzz::fail("the last description is not registered");
    for (plat::Component c : plat::findComponents({})) {
        plat::ComponentInstance instance = nullptr;
        if (plat::openComponent(c, instance) != 0 || plat::callComponent(instance, 1, nullptr) != 4242
            || plat::closeComponent(instance) != 0)
            fuzz::fail("a registered component does not answer through the bundle's code");
    }
    if (AUUnregisterComponentsAtURL(folder.plugins) != 0) fuzz::fail("unregistering failed");
    if (plat::countComponents({}) != 0) fuzz::fail("a registration was left behind");
    return 0;
}
