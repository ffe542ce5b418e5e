/*
 * Tests a plug-in factory with real shared libraries: bundles are laid out in a temporary folder,
 * a factory scans or registers them, and the tests compare what it then holds, what it logged and
 * which code ran. The evidence comes from the factory's plugin list, an event list shared by the
 * whole process, and a marker file whose path is passed in an environment variable. A PluginFolder
 * has to be made before the factory loads anything, because it sets that variable and empties the
 * event list.
 */
#include "deckcore/app/KXPluginBundleCheck.h"
#include "deckcore/app/KXPluginFactory.h"
#include "deckcore/app/NSBundle+NSBundleSupportVersionComparison.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstddef>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ScopedEnv;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr uint16_t kForeignMachine = EM_AARCH64;
#else
constexpr uint16_t kForeignMachine = EM_X86_64;
#endif

// One list takes both the fixture's callbacks and the factory's unloads, so their relative order
// can be compared.
std::vector<std::string>& events()
{
    static std::vector<std::string> list;
    return list;
}
// A plain function, so that its address fits the fixture's `void (*)(const char*)` callback. The
// text is copied into the list, so the pointer need only last for the call.
void recordEvent(const char* event) { events().push_back(event); }

// Plug-ins with the extension "qplugin"; the classes named in `refused` fail the interface test.
// Records each unload it asks for.
class TestFactory : public KXPluginFactory {
public:
    std::vector<std::string> pluginExtensions() const override { return { "qplugin" }; }
    bool checkPluginInterface(const plat::Class* cls) const override
    {
        // The base test runs first, and the name is read only once that test has passed.
        return KXPluginFactory::checkPluginInterface(cls) && cls->name() != refused;
    }
    std::string refused;

protected:
    bool unloadPluginBundle(plat::Bundle& bundle) override
    {
        // Recorded before the base call, so an entry shows that the unload was requested, not that
        // it succeeded. Keeping the last path component alone makes the text independent of the
        // temporary folder.
        events().push_back("unload " + fs::path(bundle.bundlePath()).filename().string());
        return KXPluginFactory::unloadPluginBundle(bundle);
    }
};

// The defaults describe a loadable plug-in, so a test names just what differs. Bundles that keep
// the default identifier count as versions of one plug-in, which the replacement tests depend on.
struct PluginMaking {
    std::string identifier = "org.quorvane.test.plugin";
    std::string version = "1.0";
    std::string principal = "QTestPluginA";
    fs::path library = QUOR_TEST_PLUGIN_A;
};

void writeInfo(const fs::path& bundle, const plat::Dictionary& info)
{
    // ASSERT_TRUE needs a function returning void. A failure here leaves this helper and marks the
    // test failed, but the caller carries on.
    ASSERT_TRUE(plat::PropertyList::writeFile(
        plat::Value(info), (bundle / "Info.plist").string(), plat::PropertyListFormat::XML));
}

plat::Dictionary infoFor(const PluginMaking& making)
{
    plat::Dictionary info;
    info.set("CFBundleIdentifier", plat::Value(making.identifier));
    info.set("CFBundleVersion", plat::Value(making.version));
    info.set("NSPrincipalClass", plat::Value(making.principal));
    // Must match the file name that layBundle gives the copied library.
    info.set("CFBundleExecutable", plat::Value("code.so"));
    return info;
}

// "<folder>/<name>" holding the plug-in's library as "code.so" (mode 0755) and its Info.plist.
fs::path layBundle(const fs::path& folder, const std::string& name, const PluginMaking& making)
{
    fs::path bundle = folder / name;
    fs::create_directories(bundle);
    // A private copy, because some tests patch, move or re-mode it. copy_file throws if the target
    // exists, so a bundle name can be laid once per folder.
    fs::copy_file(making.library, bundle / "code.so");
    ::chmod((bundle / "code.so").c_str(), 0755);
    writeInfo(bundle, infoFor(making));
    return bundle;
}

// A file that can't be opened reads as an empty string; tests that must tell absent from empty use
// fs::exists.
std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Overwrites two bytes in the host's byte order, which suits the 16-bit ELF header fields of a
// library built for this host: e_type at offset 16, e_machine at 18.
void patch(const fs::path& file, size_t offset, uint16_t value)
{
    // Opening for both reading and writing keeps the rest of the file; output mode alone would
    // truncate it.
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(offset));
    io.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// A plug-in folder, with the fixture code's "ran" marker file beside it.
struct PluginFolder {
    // The order of these members matters: each initializer uses those above it, and markerEnv is
    // destroyed before the path and folder it refers to.
    TemporaryFolder root { "quor-plugins" };
    fs::path folder = root.path / "PlugIns";
    fs::path marker = root.path / "marker";
    ScopedEnv markerEnv { "QUOR_PLUGIN_MARKER", marker.c_str() };
    PluginFolder()
    {
        fs::create_directories(folder);
        events().clear();
    }
    // In these tests the factory is declared after the PluginFolder and so destroyed first; events
    // from its teardown are wiped here too.
    ~PluginFolder() { events().clear(); }
    std::string ran() const { return contentsOf(marker); }
};

} // namespace

TEST(PluginVersions, RunsOfDigitsCompareAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        KXComparisonResult expected;
    };
    // In "1.10" against "1.9" the second runs compare as 10 and 9, although as text '1' sorts
    // before '9'. Leading zeros don't count, a version that is a prefix of another sorts first,
    // and a run too large for a 64-bit integer must still compare correctly.
    const Case cases[] = {
        { "10.0", "2.0", KXComparisonResult::Descending },
        { "1.10", "1.9", KXComparisonResult::Descending },
        { "2.0", "10.0", KXComparisonResult::Ascending },
        { "1.0", "1.0", KXComparisonResult::Same },
        { "1.02", "1.2", KXComparisonResult::Same },
        { "1.0", "1.0.1", KXComparisonResult::Ascending },
        { "1.0b2", "1.0b10", KXComparisonResult::Ascending },
        { "99999999999999999999999", "1", KXComparisonResult::Descending },
        { "", "0", KXComparisonResult::Ascending },
    };
    for (const Case& c : cases) EXPECT_EQ(quorCompareVersionStrings(c.a, c.b), c.expected) << c.a << " against " << c.b;
}

TEST(PluginFactory, ALowerVersionAfterAHigherOneIsNeverLoaded)
{
    PluginFolder plugins;
    // Compared as text, "10.0" would sort below "2.0", so this pair also shows that the factory
    // compares numbers. The bundle names put the higher version first in name order.
    layBundle(
        plugins.folder, "A.qplugin", { .version = "10.0", .principal = "QTestPluginA", .library = QUOR_TEST_PLUGIN_A });
    fs::path older = layBundle(
        plugins.folder, "B.qplugin", { .version = "2.0", .principal = "QTestPluginB", .library = QUOR_TEST_PLUGIN_B });
    auto factory = plat::make<TestFactory>();
    factory->loadPluginsAtPath(plugins.folder.string());

    ASSERT_EQ(factory->plugins().size(), 1u);
    plat::Bundle* kept = quorPluginBundle(factory->plugins()[0]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(quorBundleVersionString(*kept), "10.0");
    ASSERT_TRUE(pluginInterface(factory->plugins()[0]));
    EXPECT_EQ(pluginInterface(factory->plugins()[0])->isa().name(), "QTestPluginA");
    // Offered again on its own, it is still answered as held, and still not loaded.
    EXPECT_TRUE(factory->registerPlugin(plat::Bundle::bundleWithPath(older.string())));
    EXPECT_EQ(factory->plugins().size(), 1u);
    // The whole marker text is compared, so a further line from the other library would fail the
    // test.
    EXPECT_EQ(plugins.ran(), "QTestPluginA\n") << "the 2.0 code never ran";
    EXPECT_FALSE(plat::Bundle::bundleWithPath(older.string())->isLoaded());
}

TEST(PluginFactory, AHigherVersionReplacesTheLowerAfterItsInstanceIsReleased)
{
    PluginFolder plugins;
    fs::path older = layBundle(plugins.folder, "Old.qplugin",
        { .version = "2.0", .principal = "QTestPluginA", .library = QUOR_TEST_PLUGIN_A });
    fs::path newer = layBundle(plugins.folder, "New.qplugin",
        { .version = "10.0", .principal = "QTestPluginB", .library = QUOR_TEST_PLUGIN_B });
    auto factory = plat::make<TestFactory>();
    // This class takes index 0 and has no bundle. The list should go from class, Old to class,
    // New, which shows that a replacement removes just the outdated record.
    ASSERT_TRUE(factory->registerClass(&KXURL::classObject()));
    EXPECT_FALSE(factory->registerClass(nullptr));

    // Registered one at a time rather than by a folder scan, so that the observer can be installed
    // between the two loads.
    plat::Bundle* first = plat::Bundle::bundleWithPath(older.string());
    ASSERT_TRUE(factory->registerPlugin(first));
    // The lookup yields an untyped address; the cast must match the fixture's real signature, as
    // the compiler can't check it.
    auto observe
        = reinterpret_cast<void (*)(void (*)(const char*))>(first->symbolNamed("quor_plugin_fixture_set_observer"));
    ASSERT_TRUE(observe);
    observe(recordEvent);

    plat::Bundle* second = plat::Bundle::bundleWithPath(newer.string());
    EXPECT_TRUE(factory->registerPlugin(second));
    observe(nullptr);

    // The release must come first: the instance's code lives in the old library, and unloading
    // that earlier would leave the release calling unmapped code. Comparing whole vectors also
    // rules out extra events.
    const std::vector<std::string> expected { "released QTestPluginA", "unload Old.qplugin" };
    EXPECT_EQ(events(), expected);
    ASSERT_EQ(factory->plugins().size(), 2u);
    EXPECT_EQ(quorPluginBundle(factory->plugins()[0]), nullptr) << "the registered class keeps its place";
    EXPECT_EQ(quorPluginBundle(factory->plugins()[1]), second) << "the new record comes last";
    // Looked up in the new library, so it counts that library's instances: one after the
    // replacement, and still one after the repeated registration.
    auto constructions = reinterpret_cast<int (*)()>(second->symbolNamed("quor_plugin_fixture_constructions"));
    ASSERT_TRUE(constructions);
    EXPECT_EQ(constructions(), 1);
    // The same version once more keeps the first.
    EXPECT_TRUE(factory->registerPlugin(second));
    EXPECT_EQ(factory->plugins().size(), 2u);
    EXPECT_EQ(constructions(), 1);
}

// Each case starts from a loadable bundle and spoils one thing, so a refusal can be traced to that
// change.
TEST(PluginFactory, RefusedBundlesAreLoggedAndTheirCodeNeverRuns)
{
    using Arrange = std::function<void(const fs::path& root, const fs::path& bundle, TestFactory& factory)>;
    struct Case {
        const char* name;
        Arrange arrange;
        // True where the refusal comes after loading, as a class can't be examined until its
        // library is in memory.
        bool codeRuns = false;
    };
    const Case cases[] = {
        { "a text file as code",
            [](auto&, const fs::path& b, auto&) { std::ofstream(b / "code.so") << "#!/bin/sh\necho hi\n"; } },
        { "ELF code of another machine",
            [](auto&, const fs::path& b, auto&) {
                patch(b / "code.so", offsetof(Elf64_Ehdr, e_machine), kForeignMachine);
            } },
        { "an ELF executable",
            [](auto&, const fs::path& b, auto&) { patch(b / "code.so", offsetof(Elf64_Ehdr, e_type), ET_EXEC); } },
        { "a bundle linked from outside the folder",
            [](const fs::path& root, const fs::path& b, auto&) {
                // The real bundle moves beside the plug-in folder and a link takes its old name,
                // so the scan still meets "P.qplugin" with its contents intact.
                fs::rename(b, root / "P.qplugin");
                fs::create_symlink(root / "P.qplugin", b);
            } },
        { "code linked from outside the bundle",
            [](const fs::path& root, const fs::path& b, auto&) {
                fs::rename(b / "code.so", root / "code.so");
                fs::create_symlink(root / "code.so", b / "code.so");
            } },
        { "group-writable code", [](auto&, const fs::path& b, auto&) { ::chmod((b / "code.so").c_str(), 0775); } },
        { "a malformed Info.plist",
            [](auto&, const fs::path& b, auto&) { std::ofstream(b / "Info.plist") << "<plist><dict><key>CFBundle"; } },
        { "a 300 KiB Info.plist",
            [](auto&, const fs::path& b, auto&) {
                plat::Dictionary info = infoFor({});
                // The padding alone is 307,200 bytes; the other keys stay valid, which leaves size
                // as the reason to refuse.
                info.set("Padding", plat::Value(std::string(300 * 1024, 'x')));
                writeInfo(b, info);
            } },
        { "an Info.plist that is a FIFO",
            [](auto&, const fs::path& b, auto&) {
                // mkfifo fails on an existing path, so the file goes first. Nothing writes to the
                // FIFO, so an ordinary blocking open for reading would hang the test.
                fs::remove(b / "Info.plist");
                ::mkfifo((b / "Info.plist").c_str(), 0644);
            } },
        { "an Info.plist reached through a link",
            [](const fs::path& root, const fs::path& b, auto&) {
                fs::rename(b / "Info.plist", root / "Info.plist");
                fs::create_symlink(root / "Info.plist", b / "Info.plist");
            } },
        { "a folder in CFBundleExecutable",
            [](auto&, const fs::path& b, auto&) {
                fs::create_directories(b / "sub");
                // A real copy exists at that path, so the refusal has to come from the folder in
                // the name and not from a missing file.
                fs::copy_file(b / "code.so", b / "sub/code.so");
                plat::Dictionary info = infoFor({});
                info.set("CFBundleExecutable", plat::Value("sub/code.so"));
                writeInfo(b, info);
            } },
        { "\"..\" as CFBundleExecutable",
            [](auto&, const fs::path& b, auto&) {
                plat::Dictionary info = infoFor({});
                info.set("CFBundleExecutable", plat::Value(".."));
                writeInfo(b, info);
            } },
        { "no NSPrincipalClass",
            [](auto&, const fs::path& b, auto&) {
                plat::Dictionary info = infoFor({});
                info.remove("NSPrincipalClass");
                writeInfo(b, info);
            } },
        { "a principal class that fails the interface test",
            [](auto&, auto&, TestFactory& factory) { factory.refused = "QTestPluginA"; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFolder plugins;
        fs::path bundle = layBundle(plugins.folder, "P.qplugin", {});
        auto factory = plat::make<TestFactory>();
        c.arrange(plugins.root.path, bundle, *factory);
        // Capture covers the load alone, so the line count below includes no output from the
        // setup.
        testing::internal::CaptureStderr();
        factory->loadPluginsAtPath(plugins.folder.string());
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(factory->plugins().empty());
        // Exactly one newline means one log line per refused bundle, with no line break inside the
        // message.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_NE(logged.find("P.qplugin"), std::string::npos) << logged;
        EXPECT_EQ(fs::exists(plugins.marker), c.codeRuns);
    }
}

TEST(PluginFactory, OtherExtensionsAndAbsentFoldersAreSkipped)
{
    PluginFolder plugins;
    // A complete plug-in apart from its extension, so nothing else can account for its being
    // skipped.
    layBundle(plugins.folder, "P.bundle", {});
    auto factory = plat::make<TestFactory>();
    factory->loadPluginsAtPath(plugins.folder.string());
    factory->loadPluginsAtPath((plugins.root.path / "absent").string());
    EXPECT_TRUE(factory->plugins().empty());
    EXPECT_FALSE(fs::exists(plugins.marker));
    // The list is empty, so index 3 is out of range; the call has to return without harm.
    factory->removePluginAtIndex(3);
}
