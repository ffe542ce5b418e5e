// Registering the components of component bundles found in a folder or in the main bundle.
#include "deckcore/audio/AUComponentRegistration.h"
#include "platform/audio/Components.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Writes small component bundles to a temporary folder, registers them by folder or through the
// main bundle, and counts the components that match a description. The helper builds each bundle
// from an entry name and a list of subtypes, and can leave out the code to make a broken one.
// Registrations are reached through free functions and are not tied to a test's objects, so the
// tests that register something also unregister it and check for a count of 0 before they end.
const ComponentDescription kFirst { osType("auou"), osType("TST1"), osType("QUOR"), 0, 0 };
const ComponentDescription kSecond { osType("auou"), osType("TST2"), osType("QUOR"), 0, 0 };
// Subtype 0 matches any subtype, so this counts TST1 and TST2 together: 2 when both are
// registered.
const ComponentDescription kAnyTest { osType("auou"), 0, osType("QUOR"), 0, 0 };

// Lays out "<name>.component" in `folder`: Info.plist naming `entry` and the subtypes, and the
// test's code unless `withCode` is false.
void makeComponentBundle(const fs::path& folder, const std::string& name, const std::string& entry,
    const std::vector<std::string>& subtypes, bool withCode = true)
{
    const fs::path contents = folder / (name + ".component") / "Contents";
    // Creates "Contents" on the way, which has to exist before the plist can be opened for
    // writing.
    fs::create_directories(contents / "MacOS");
    // Closed when the function returns, so the text is complete on disk before a test registers
    // the folder.
    std::ofstream plist(contents / "Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          << "<key>CFBundleExecutable</key><string>code</string>"
          << "<key>QuorComponentEntry</key><string>" << entry << "</string><key>QuorComponents</key><array>";
    // Type and manufacturer are fixed to the values in the descriptions above, so a bundle's
    // components differ only in subtype.
    for (const std::string& subtype : subtypes)
        plist << "<dict><key>type</key><string>auou</string><key>subtype</key><string>" << subtype
              << "</string><key>manufacturer</key><string>QUOR</string></dict>";
    plist << "</array></dict></plist>\n";
    // The plist names the executable "code" either way; without the copy the bundle promises a
    // file that is not there.
    if (withCode) {
        // Raises an error if the target exists, so a name can be used only once per folder.
        fs::copy_file(QUOR_TEST_COMPONENT_CODE, contents / "MacOS" / "code");
        fs::permissions(contents / "MacOS" / "code", fs::perms(0755));
    }
}

} // namespace

TEST(ComponentRegistration, RegistersOnceReplacesAndUnregisters)
{
    testsupport::TemporaryFolder root("quor-components");
    ASSERT_FALSE(root.path.empty());
    makeComponentBundle(root.path, "A", "QuorTestComponentEntry", { "TST1", "TST2" });
    makeComponentBundle(root.path, "B", "QuorNoSuchEntry", { "TST3" });
    const std::string folder = root.path.string();

    // Succeeds although bundle B contributes nothing: an unknown entry function does not fail the
    // whole folder.
    ASSERT_EQ(AURegisterComponentNamedAtURL(folder, ""), 0);
    EXPECT_EQ(countComponents(kFirst), 1u);
    EXPECT_EQ(countComponents(kSecond), 1u);
    // A bundle naming a function its code lacks registers nothing.
    EXPECT_EQ(countComponents({ osType("auou"), osType("TST3"), 0, 0, 0 }), 0u);
    // Again: the second run replaces the first.
    ASSERT_EQ(AURegisterComponentNamedAtURL(folder, ""), 0);
    // Two, not four: the second run left no duplicates.
    EXPECT_EQ(countComponents(kAnyTest), 2u);

    ComponentInstance instance = openDefaultComponent(osType("auou"), osType("TST1"));
    ASSERT_TRUE(instance);
    // The value comes from the component's own code, which shows that the code is loaded and can
    // be called.
    EXPECT_EQ(callComponent(instance, 1, nullptr), 4242);
    // With an instance open its registration stays, and so does its code.
    EXPECT_EQ(AUUnregisterComponentsAtURL(folder), 0);
    // TST2 has gone, while TST1 is held by the open instance.
    EXPECT_EQ(countComponents(kAnyTest), 1u);
    EXPECT_EQ(callComponent(instance, 1, nullptr), 4242);
    // Closing comes before the second unregistering, which can then remove TST1 as well.
    EXPECT_EQ(closeComponent(instance), 0);
    EXPECT_EQ(AUUnregisterComponentsAtURL(folder), 0);
    EXPECT_EQ(countComponents(kAnyTest), 0u);

    // Another entry name, or a mask without the bit 2, registers nothing.
    EXPECT_EQ(AURegisterComponentNamedAtURL(folder, "OtherEntry"), 0);
    EXPECT_EQ(AURegisterComponentNamedAtURLWithVersion(folder, 1, ""), 0);
    EXPECT_EQ(countComponents(kAnyTest), 0u);
    // All bits set includes the bit 2, and the name given is the one bundle A declares, so both
    // its components return.
    EXPECT_EQ(AURegisterComponentNamedAtURLWithVersion(folder, 0xFFFFFFFF, "QuorTestComponentEntry"), 0);
    EXPECT_EQ(countComponents(kAnyTest), 2u);
    EXPECT_EQ(AUUnregisterComponentsAtURL(folder), 0);
    EXPECT_EQ(countComponents(kAnyTest), 0u);
}

TEST(ComponentRegistration, MissingFoldersBundlesAndCode)
{
    testsupport::TemporaryFolder root("quor-components");
    ASSERT_FALSE(root.path.empty());
    EXPECT_EQ(AURegisterComponentNamedAtURL((root.path / "none").string(), ""), kNothingErr);
    EXPECT_EQ(AURegisterComponentNamedAtURL("", ""), kNothingErr);
    // An existing folder without bundles gives the same error as a missing one.
    EXPECT_EQ(AURegisterComponentNamedAtURL(root.path.string(), ""), kNothingErr); // no bundles
    EXPECT_EQ(AUUnregisterComponentsAtURL((root.path / "none").string()), kNothingErr);

    // A bundle without code stops the walk before the bundles after it.
    makeComponentBundle(root.path, "A", "QuorTestComponentEntry", { "TST1" }, false);
    // Complete and able to register, so the count of 0 below shows that the walk never got to it.
    makeComponentBundle(root.path, "B", "QuorTestComponentEntry", { "TST2" });
    EXPECT_EQ(AURegisterComponentNamedAtURL(root.path.string(), ""), kNothingErr);
    EXPECT_EQ(countComponents(kAnyTest), 0u);
}

TEST(ComponentRegistration, MainBundleFolders)
{
    testsupport::TemporaryFolder root("quor-components");
    ASSERT_FALSE(root.path.empty());
    const fs::path app = root.path / "Test.app";
    fs::create_directories(app / "Contents" / "Resources" / "PlugIns");
    fs::create_directories(app / "Contents" / "PlugIns");
    // One bundle in each of the two plug-in folders, with different subtypes, so the counts tell
    // which folder was read.
    makeComponentBundle(app / "Contents" / "PlugIns", "A", "QuorTestComponentEntry", { "TST1" });
    makeComponentBundle(app / "Contents" / "Resources" / "PlugIns", "B", "QuorTestComponentEntry", { "TST2" });
    // Has to precede the folder queries and the registration by name, which work from the main
    // bundle's path.
    Bundle::setMainBundle(Bundle::bundleWithPath(app.string()));
    EXPECT_EQ(AUBuiltInPlugInsFolder(), (app / "Contents" / "PlugIns").string());
    EXPECT_EQ(AUCustomPlugInsFolder(), (app / "Contents" / "Resources" / "PlugIns").string());

    EXPECT_EQ(AURegisterComponentNamed(""), 0);
    EXPECT_EQ(countComponents(kFirst), 1u);
    EXPECT_EQ(countComponents(kSecond), 1u);
    // Without a name everything is removed first, then registered again.
    EXPECT_EQ(AURegisterComponentNamed(""), 0);
    // Still 2 after a second run over both folders, not 4.
    EXPECT_EQ(countComponents(kAnyTest), 2u);
    EXPECT_EQ(AUUnregisterCustomComponents(), 0);
    // The one call cleared both folders, including bundle A from the built-in one.
    EXPECT_EQ(countComponents(kAnyTest), 0u);
    // The main bundle is set for the whole process; left in place, it would still name this test's
    // folder in later tests.
    Bundle::setMainBundle(nullptr);
}
