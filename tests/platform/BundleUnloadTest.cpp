/*
 * Checks what unloading does to a bundle's code, depending on whether that code registered a
 * class. makeBundle builds a loadable bundle around a given library, and the tests then load it,
 * ask for its principal class and symbols, and try to unload it. Code with a registered class has
 * to stay, since the class and its instances point into it; code without one is closed and can be
 * loaded again.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using plat::Bundle;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// "<root>/<name>.bundle" holding `library` as "code.so", with an Info.plist naming it and the
// principal class `principal` (none when empty).
Bundle* makeBundle(const fs::path& root, const std::string& name, const fs::path& library, const std::string& principal)
{
    fs::path folder = root / (name + ".bundle");
    fs::create_directories(folder);
    // The chmod sets a known mode, because copy_file carries over the permissions of the source.
    fs::copy_file(library, folder / "code.so");
    ::chmod((folder / "code.so").c_str(), 0755);
    plat::Dictionary info;
    info.set("CFBundleExecutable", plat::Value("code.so"));
    // With an empty `principal` the key is left out altogether, not stored as an empty string.
    if (!principal.empty()) info.set("NSPrincipalClass", plat::Value(principal));
    if (!plat::PropertyList::writeFile(
            plat::Value(info), (folder / "Info.plist").string(), plat::PropertyListFormat::XML))
        return nullptr;
    return Bundle::bundleWithPath(folder.string());
}

} // namespace

TEST(BundleUnload, CodeThatRegisteredAClassStaysAndItsClassKeepsWorking)
{
    TemporaryFolder root;
    Bundle* bundle = makeBundle(root.path, "Plugin", QUOR_TEST_PLUGIN_A, "QTestPluginA");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->principalClass(), nullptr) << "nothing is looked up before the code is loaded";
    ASSERT_TRUE(bundle->loadExecutable());
    // The null answered before loading must not have been kept.
    const plat::Class* principal = bundle->principalClass();
    ASSERT_TRUE(principal);
    EXPECT_EQ(principal->name(), "QTestPluginA");

    EXPECT_FALSE(bundle->unload());
    EXPECT_TRUE(bundle->isLoaded());
    // Making an instance after the refused unload runs code from the library, which would crash
    // had it been unmapped.
    plat::Ref<plat::Object> instance = principal->make();
    ASSERT_TRUE(instance);
    EXPECT_EQ(&instance->isa(), principal);
    EXPECT_TRUE(bundle->symbolNamed("quor_plugin_fixture_constructions"));
}

TEST(BundleUnload, CodeWithoutClassesIsClosedAndCanBeLoadedAgain)
{
    TemporaryFolder root;
    Bundle* bundle = makeBundle(root.path, "Plain", QUOR_TEST_BUNDLE_CODE, "QTestNoSuchClass");
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->unload()) << "nothing loaded: nothing to keep";
    ASSERT_TRUE(bundle->loadExecutable());
    EXPECT_EQ(bundle->principalClass(), nullptr) << "a name no class is registered under";

    EXPECT_TRUE(bundle->unload());
    EXPECT_FALSE(bundle->isLoaded());
    // After closing, a lookup must answer null and not an address from the time before.
    EXPECT_EQ(bundle->symbolNamed("quor_bundle_code_answer"), nullptr);

    ASSERT_TRUE(bundle->loadExecutable());
    // Looked up afresh, because the library may be mapped elsewhere the second time.
    auto answer = reinterpret_cast<int (*)()>(bundle->symbolNamed("quor_bundle_code_answer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(bundle->unload());
}

TEST(BundleUnload, PrincipalClassNeedsTheKey)
{
    TemporaryFolder root;
    Bundle* bundle = makeBundle(root.path, "Unnamed", QUOR_TEST_PLUGIN_A, "");
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(bundle->loadExecutable());
    // This library does register a class, as the first test shows, but without the key none is
    // picked.
    EXPECT_EQ(bundle->principalClass(), nullptr);
}
