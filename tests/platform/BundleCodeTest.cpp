/*
 * Puts a ready-built test library into bundle folders made afresh in a temporary directory and
 * checks when Bundle agrees to load it as code. The loading tests share one path: makeFramework
 * lays out a folder that would load, the test spoils or rearranges it, and only then is the Bundle
 * asked for, loaded and queried for a symbol. The header test leaves Bundle out and hands bytes
 * straight to the ELF header check, changing one field at a time.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LoadableHeader.h"
#include "tests/support/TemporaryFolder.h"

#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using plat::Bundle;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// The library must export quor_bundle_code_answer as a function returning 42, since the tests call
// it through the symbol they look up.
const fs::path kLibrary = QUOR_TEST_BUNDLE_CODE;

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator is
// at its end from the start.
std::vector<uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// An existing file is truncated and rewritten in place, so it keeps its permissions. Cases that
// only change the content therefore still have mode 0755 and cannot be refused over the mode.
void write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// "<root>/Test.framework" holding the test library as "libTest.so" (mode 0755), which `arrange`
// may then spoil.
fs::path makeFramework(const fs::path& root)
{
    // The stem matters: without an Info.plist the code is looked for under a name made from it, so
    // "Test.framework" leads to "libTest.so".
    fs::path framework = root / "Test.framework";
    fs::create_directories(framework);
    // A new file gets its mode from the umask; with 002 it would be 0664, group-writable, which is
    // a ground for refusal. The chmod makes the starting point the same everywhere.
    write(framework / "libTest.so", bytesOf(kLibrary));
    ::chmod((framework / "libTest.so").c_str(), 0755);
    return framework;
}

// `arrange` runs on the finished framework before its Bundle exists, and gets `root` too so that
// it can place things outside the bundle. `loads` is the answer expected from both loadExecutable
// and isLoaded.
struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& framework)> arrange;
    bool loads;
};

} // namespace

TEST(BundleCode, OnlyACleanSharedObjectOfTheUserInsideTheBundleLoads)
{
    const Case cases[] = {
        { "a good library", [](const fs::path&, const fs::path&) {}, true },
        { "a library in a sticky folder writable by all",
            [](const fs::path&, const fs::path& framework) {
                // In a sticky folder only the owner of an entry, the owner of the folder or root
                // may rename or delete it, so others cannot swap the library even though the
                // folder is open to all. That is what sets this case apart from the 0777 folder
                // below.
                fs::create_directories(framework / "Versions");
                fs::rename(framework / "libTest.so", framework / "Versions/libTest.so");
                ::chmod((framework / "Versions").c_str(), 01777);
                // A relative target is resolved from the link's own folder, so this link stays
                // inside the bundle.
                fs::create_symlink("Versions/libTest.so", framework / "libTest.so");
            },
            true },
        { "a link leading outside the bundle",
            [](const fs::path& root, const fs::path& framework) {
                // The moved file is still the good library with mode 0755, which leaves its place
                // outside the framework as the only ground for refusal.
                fs::rename(framework / "libTest.so", root / "outside.so");
                fs::create_symlink(root / "outside.so", framework / "libTest.so");
            },
            false },
        { "a dangling link",
            [](const fs::path&, const fs::path& framework) {
                // The name must be free first: create_symlink throws when something already stands
                // there.
                fs::remove(framework / "libTest.so");
                fs::create_symlink("absent.so", framework / "libTest.so");
            },
            false },
        { "a group-writable file",
            [](const fs::path&, const fs::path& framework) { ::chmod((framework / "libTest.so").c_str(), 0775); },
            false },
        { "an other-writable file",
            [](const fs::path&, const fs::path& framework) { ::chmod((framework / "libTest.so").c_str(), 0757); },
            false },
        { "a folder on the way writable by all, not sticky",
            [](const fs::path&, const fs::path& framework) { ::chmod(framework.c_str(), 0777); }, false },
        { "an executable, not a shared object",
            [](const fs::path&, const fs::path& framework) {
                // Only the two bytes of e_type change; the remaining bytes are those of the
                // library that loads, so the type alone decides.
                std::vector<uint8_t> bytes = bytesOf(framework / "libTest.so");
                uint16_t type = ET_EXEC;
                std::memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_type), &type, sizeof type);
                write(framework / "libTest.so", bytes);
            },
            false },
        { "a text file",
            [](const fs::path&, const fs::path& framework) {
                // The text is 80 bytes long and an Elf64_Ehdr takes 64, so the refusal has to come
                // from what the bytes say and not from a short read.
                std::string text = "#!/bin/sh\necho this is no library, but long enough to fill an ELF header's room\n";
                write(framework / "libTest.so", { text.begin(), text.end() });
            },
            false },
        { "a folder named as the code",
            [](const fs::path&, const fs::path& framework) {
                fs::remove(framework / "libTest.so");
                fs::create_directory(framework / "libTest.so");
            },
            false },
        { "a pipe named as the code (no hang)",
            [](const fs::path&, const fs::path& framework) {
                // Opening a pipe for reading normally waits for a writer, and none ever comes
                // here; a loader that did so would hang the test instead of failing it.
                fs::remove(framework / "libTest.so");
                ::mkfifo((framework / "libTest.so").c_str(), 0600);
            },
            false },
    };
    for (const Case& c : cases) {
        // A failing ASSERT below leaves the whole test, so later cases do not run; the trace tells
        // which case it was.
        SCOPED_TRACE(c.name);
        TemporaryFolder root("quor-bundle-code");
        ASSERT_FALSE(root.path.empty());
        fs::path framework = makeFramework(root.path);
        c.arrange(root.path, framework);
        // A bundle is expected even where its code is unusable: the refusal shows only when the
        // code is loaded.
        Bundle* bundle = Bundle::bundleWithPath(framework.string());
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(bundle->isLoaded());
        plat::Error error;
        EXPECT_EQ(bundle->loadExecutable(&error), c.loads);
        EXPECT_EQ(bundle->isLoaded(), c.loads);
        void* symbol = bundle->symbolNamed("quor_bundle_code_answer");
        if (c.loads) {
            ASSERT_TRUE(symbol);
            // The ASSERT before this keeps a failed lookup from becoming a call through null.
            EXPECT_EQ(reinterpret_cast<int (*)()>(symbol)(), 42);
            EXPECT_FALSE(bundle->symbolNamed("quor_no_such_function"));
            EXPECT_TRUE(bundle->loadExecutable()); // loaded once, answered again
        } else {
            // After a refused load the lookup must answer null, and the error must carry a domain
            // and a readable text.
            EXPECT_FALSE(symbol);
            EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
            EXPECT_FALSE(error.description().empty());
        }
    }
}

TEST(BundleCode, AFileOfAnotherOwnerIsRefused)
{
    TemporaryFolder root("quor-bundle-code");
    fs::path framework = makeFramework(root.path);
    // Only root can give a file away.
    if (::geteuid() != 0 || ::chown((framework / "libTest.so").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "a file of another owner cannot be made here";
    // Content and mode are those of the good case, so the owner is the only difference left.
    Bundle* bundle = Bundle::bundleWithPath(framework.string());
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->loadExecutable());
    EXPECT_FALSE(bundle->isLoaded());
}

TEST(BundleCode, TheCodeFileIsTheDeclaredExecutableElseLibNameElseName)
{
    TemporaryFolder root("quor-bundle-code");
    fs::path framework = makeFramework(root.path);
    // A declared name wins over "libTest.so", which here is no code at all.
    fs::rename(framework / "libTest.so", framework / "Code");
    write(framework / "libTest.so", { 'n', 'o' });
    fs::create_directories(framework / "Resources");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the bundle reads it.
    std::ofstream(framework / "Resources/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>Code</string></dict></plist>)";
    Bundle* declared = Bundle::bundleWithPath(framework.string());
    ASSERT_TRUE(declared);
    EXPECT_TRUE(declared->loadExecutable());

    // Without "lib<Name>.so" the bare name is taken.
    fs::path bare = root.path / "Bare.framework";
    fs::create_directories(bare);
    // The copy is a file of its own with the same bytes, which the comparison of addresses below
    // depends on.
    fs::copy_file(framework / "Code", bare / "Bare");
    ::chmod((bare / "Bare").c_str(), 0755);
    Bundle* named = Bundle::bundleWithPath(bare.string());
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->loadExecutable());
    // Two files are two loads, even when the descriptor number they were loaded through repeats.
    void* first = declared->symbolNamed("quor_bundle_code_answer");
    // Equal addresses would mean that the second file was taken for the first and never mapped.
    void* second = named->symbolNamed("quor_bundle_code_answer");
    // Checked before the inequality, which would also hold if just one lookup had failed.
    EXPECT_TRUE(first && second);
    EXPECT_NE(first, second);

    // No code file at all.
    fs::create_directories(root.path / "Empty.framework");
    plat::Error error;
    // An empty folder is still a bundle; what is missing is reported at loading, with its own
    // error code.
    EXPECT_FALSE(Bundle::bundleWithPath((root.path / "Empty.framework").string())->loadExecutable(&error));
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
}

TEST(LoadableHeader, OnlyASharedObjectForThisMachinePasses)
{
    std::vector<uint8_t> good = bytesOf(kLibrary);
    // Stops here if the library could not be read, since the lines below use the first
    // LoadableHeaderSize bytes.
    ASSERT_GE(good.size(), plat::LoadableHeaderSize);
    EXPECT_TRUE(plat::isLoadableSharedObjectHeader(good.data(), good.size()));
    // The header alone is enough, so a caller need not read the whole file; one byte less is
    // refused.
    EXPECT_TRUE(plat::isLoadableSharedObjectHeader(good.data(), plat::LoadableHeaderSize));
    EXPECT_FALSE(plat::isLoadableSharedObjectHeader(good.data(), plat::LoadableHeaderSize - 1));
    EXPECT_FALSE(plat::isLoadableSharedObjectHeader(nullptr, 0));

    // `bytes` replace those of a good header from `offset` on, and the rest stays valid.
    struct Spoil {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Fields of several bytes are spelled low byte first: { 2, 0, 0, 0 } is an e_version of 2, and
    // { 52, 0 } an e_ehsize of 52, less than the 64 bytes of an Elf64_Ehdr.
    const Spoil spoils[] = {
        { "magic", 1, { 'X' } },
        { "32-bit class", EI_CLASS, { ELFCLASS32 } },
        { "other byte order", EI_DATA, { ELFDATA2MSB } },
        { "ident version", EI_VERSION, { 0 } },
        { "header version", offsetof(Elf64_Ehdr, e_version), { 2, 0, 0, 0 } },
        { "relocatable", offsetof(Elf64_Ehdr, e_type), { ET_REL, 0 } },
        { "core file", offsetof(Elf64_Ehdr, e_type), { ET_CORE, 0 } },
        { "another processor", offsetof(Elf64_Ehdr, e_machine), { EM_386, 0 } },
        { "short header size", offsetof(Elf64_Ehdr, e_ehsize), { 52, 0 } },
    };
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        // A fresh copy each round keeps the spoils from adding up, so each check has to catch its
        // field by itself.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + plat::LoadableHeaderSize);
        std::copy(spoil.bytes.begin(), spoil.bytes.end(), bytes.begin() + ptrdiff_t(spoil.offset));
        EXPECT_NE(plat::loadableHeaderProblem(bytes.data(), bytes.size()), nullptr);
    }
}
