// The package's data form against Info-ZIP and Python's zipfile (child processes, fixtures made
// here), the registry of compression methods, and the 8-byte coder's stored bytes.
#include "FolderFixture.h"
#include "ZipTestSupport.h"
#include "deckcore/storage/KXArchiver.h"
#include "deckcore/storage/KXDataArchiver.h"
#include "deckcore/storage/KXGzipArchiver.h"
#include "deckcore/storage/KXSimpleArchiver.h"
#include "deckcore/storage/KXUnarchiver.h"
#include "deckcore/storage/KXZipArchiver.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using ziptest::file;
using ziptest::flatten;
using ziptest::folder;

namespace {

using folder_fixture::readFile;
using folder_fixture::writeFile;

std::string withPK(std::string bytes)
{
    bytes[0] = 'P';
    bytes[1] = 'K';
    return bytes;
}

// The package tree without its empty files, which neither zip form carries.
std::map<std::string, std::string> withoutEmptyFiles(std::map<std::string, std::string> tree)
{
    std::erase_if(tree, [](const auto& item) { return item.second.empty() && item.first.back() != '/'; });
    return tree;
}

bool holdsBytes(const std::map<std::string, std::string>& tree, const std::string& bytes)
{
    for (const auto& item : tree)
        if (item.second.find(bytes) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(DataArchivers, DataFormIsAStoredZipThatReadsBack)
{
    testsupport::TemporaryFolder temporary;
    // Leading empty files get headers but no directory records: the form still marks the first
    // header alone, so every entry can be read once "PK" is back.
    auto package = folder(ziptest::packageChildren());
    auto data = KXZipArchiver::dataZipForFileWrapper(package.get());
    ASSERT_TRUE(data);
    ASSERT_EQ(data->view().substr(0, 4), std::string_view("KX\x03\x04", 4));

    auto path = temporary.path / "Package.zip";
    writeFile(path, withPK(std::string(data->view())));
    auto listing = testsupport::runProgram({ "unzip", "-v", path.string() });
    ASSERT_TRUE(listing);
    std::istringstream lines(*listing);
    size_t entries = 0;
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("--------")) {
            if (inTable) break;
            inTable = true;
        } else if (inTable) {
            ++entries;
            EXPECT_NE(line.find(" Stored "), std::string::npos) << line;
        }
    }
    auto expected = withoutEmptyFiles(flatten(*package));
    EXPECT_EQ(entries, expected.size());

    // Every entry's local header, name and bytes as a standard reader checks them.
    auto checked = testsupport::runPython({ "-c",
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip(), len([z.read(i) for i in "
        "z.infolist()]))",
        path.string() });
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, "None " + std::to_string(expected.size()) + "\n");

    auto back = KXZipArchiver::fileWrapperForDataZip(*data);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isDirectory());
    EXPECT_EQ(flatten(*back), expected);

    // Nothing to pack gives nothing, as the zip tool refuses an empty folder.
    EXPECT_FALSE(KXZipArchiver::dataZipForFileWrapper(folder({}).get()));
    EXPECT_FALSE(KXZipArchiver::dataZipForFileWrapper(file("not a folder").get()));
    EXPECT_FALSE(KXZipArchiver::dataZipForFileWrapper(nullptr));
}

// The form as the zip tool makes it ("zip -r -0", first two bytes "KX") reads back; a link in
// it brings in nothing of what it points to, and packing a folder with a link leaves the link
// out rather than following it.
TEST(DataArchivers, LinksAreNeverFollowed)
{
    testsupport::TemporaryFolder temporary;
    const std::string secret = "SECRET bytes outside the package";
    writeFile(temporary.path / "secret.txt", secret);
    auto source = temporary.path / "Package";
    std::filesystem::create_directories(source / "Contents" / "Resources");
    writeFile(source / "Contents.plist", ziptest::plistText("contents"));
    writeFile(source / "Contents" / "Resources" / "photo.jpg", ziptest::randomBytes(5000, 1));
    std::filesystem::create_symlink(temporary.path / "secret.txt", source / "Contents" / "Resources" / "link.jpg");
    std::filesystem::create_directory_symlink(temporary.path, source / "Contents" / "outside");

    // "-y" stores the links as links, as a package made on another machine may hold them.
    ASSERT_TRUE(testsupport::runProgram(
        { "zip", "-q", "-r", "-0", "-y", (temporary.path / "tool.zip").string(), "." }, source.string()));
    std::string toolForm = readFile(temporary.path / "tool.zip");
    toolForm[0] = 'K';
    toolForm[1] = 'X';
    auto read = KXZipArchiver::fileWrapperForDataZip(plat::Data(toolForm));
    ASSERT_TRUE(read);
    auto tree = flatten(*read);
    EXPECT_EQ(tree["Contents.plist"], ziptest::plistText("contents"));
    EXPECT_EQ(tree["Contents/Resources/photo.jpg"], ziptest::randomBytes(5000, 1));
    EXPECT_FALSE(holdsBytes(tree, secret));
    EXPECT_FALSE(tree.count("Contents/outside/secret.txt"));

    plat::Error error;
    auto onDisk = plat::FileWrapper::readFromPath(source.string(), 0, &error);
    ASSERT_TRUE(onDisk);
    auto data = KXZipArchiver::dataZipForFileWrapper(onDisk.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->view().find(secret), std::string_view::npos);
    auto back = KXZipArchiver::fileWrapperForDataZip(*data);
    ASSERT_TRUE(back);
    auto packed = flatten(*back);
    EXPECT_EQ(packed["Contents/Resources/photo.jpg"], ziptest::randomBytes(5000, 1));
    EXPECT_FALSE(packed.count("Contents/Resources/link.jpg"));
    EXPECT_FALSE(packed.count("Contents/outside/"));
}

// What is not a whole data form gives nothing, so the document goes on to the gzip form and a
// damaged package is never opened in part.
TEST(DataArchivers, OnlyWholeDataFormsAreRead)
{
    testsupport::TemporaryFolder temporary;
    auto package = folder({ { "Contents.plist", file(ziptest::plistText("contents")) },
        { "Contents", folder({ { "media.bin", file(ziptest::randomBytes(3000, 2)) } }) } });
    std::string form(KXZipArchiver::dataZipForFileWrapper(package.get())->view());
    std::string gzipForm(quorDataWithGzipPack(plat::Data(form)).view());

    std::string damaged = form;
    damaged[form.find(ziptest::randomBytes(3000, 2)) + 100] ^= 1;
    // Python writes a name that leaves the folder.
    auto leaving = testsupport::runPython({ "-c",
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('ok.plist', 'x' * 40)\n"
        "z.writestr('../escape.txt', 'y' * 40)\nz.close()",
        (temporary.path / "leaving.zip").string() });
    ASSERT_TRUE(leaving);
    std::string leavingForm = readFile(temporary.path / "leaving.zip");

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "21 bytes", form.substr(0, 21) },
        { "22 bytes of an end record", std::string("PK\x05\x06", 4) + std::string(18, '\0') },
        { "the gzip form", gzipForm },
        { "cut before the end record", form.substr(0, form.size() - 1) },
        { "an entry's bytes damaged", damaged },
        { "a name leaving the folder", leavingForm },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(KXZipArchiver::fileWrapperForDataZip(plat::Data(c.bytes)));
    }
    // The gzip form, refused above, is what the data archiver then unpacks.
    auto unpacked = plat::make<KXDataArchiver>()->uncompressData(plat::Data(gzipForm));
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(unpacked->view() == form);
}

namespace {

class OtherMethod : public KXArchivingMethod {
public:
    explicit OtherMethod(std::string name)
        : name_(std::move(name))
    {
    }
    std::string methodKey() const override { return "OtherMethod"; }
    std::string archivingMethod() const override { return name_; }
    std::string description() const override { return name_; }
    std::optional<plat::Data> compressData(const plat::Data& data) override { return data; }
    std::optional<plat::Data> uncompressData(const plat::Data& data) override { return data; }

private:
    std::string name_;
};

} // namespace

TEST(DataArchivers, MethodsAreChosenByKey)
{
    auto archiver = plat::make<KXDataArchiver>();
    EXPECT_EQ(archiver->currentMethodKey(), "KXSimpleArchivingMethod");
    archiver->selectMethodWithKey("Unregistered");
    EXPECT_EQ(archiver->currentMethodKey(), "KXSimpleArchivingMethod");

    archiver->addArchiver(plat::make<OtherMethod>("first"));
    archiver->addArchiver(plat::make<OtherMethod>("second"));
    EXPECT_EQ(archiver->archivingMethodKeys(), (std::vector<std::string> { "KXSimpleArchivingMethod", "OtherMethod" }));
    archiver->selectMethodWithKey("OtherMethod");
    EXPECT_EQ(archiver->currentMethodKey(), "OtherMethod");
    EXPECT_EQ(archiver->archivingMethod(), "first");
}

TEST(DataArchivers, CoderStoresEightBytesPerValue)
{
    auto archiver = plat::make<KXArchiver>();
    double one = 1.0;
    uint64_t count = 1;
    int ignored = 7;
    archiver->encodeValueOfObjCType("d", &one);
    archiver->encodeValueOfObjCType("Q", &count);
    archiver->encodeValueOfObjCType("i", &ignored);
    archiver->encodeDouble(-0.5);
    archiver->encodeUInt64(0x0102030405060708);
    plat::Data bytes = archiver->archiverData();
    EXPECT_EQ(bytes.view(),
        std::string_view("\x3F\xF0\0\0\0\0\0\0"
                         "\x01\0\0\0\0\0\0\0"
                         "\xBF\xE0\0\0\0\0\0\0"
                         "\x08\x07\x06\x05\x04\x03\x02\x01",
            32));

    auto reader = plat::make<KXUnarchiver>(bytes);
    double d = 0;
    uint64_t q = 0;
    reader->decodeDouble(d);
    reader->decodeUInt64(q);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(q, 1u);
    reader->decodeValueOfObjCType("i", &ignored);
    EXPECT_EQ(reader->offset(), 16u);
    reader->decodeDouble(d);
    reader->decodeUInt64(q);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(q, 0x0102030405060708u);

    // Past the end, and with fewer than 8 bytes left, the value and the position stay.
    auto shortReader = plat::make<KXUnarchiver>(plat::Data(bytes.bytes(), 12));
    shortReader->decodeDouble(d);
    EXPECT_EQ(d, 1.0);
    d = 42;
    shortReader->decodeDouble(d);
    EXPECT_EQ(d, 42);
    EXPECT_EQ(shortReader->offset(), 8u);
}

TEST(DataArchivers, CoderKeepsItsStoredFormWhenUsedAsThePlatformCoder)
{
    // Bytes the core's coder has always written for a stroke's first cells: version 0, one touch,
    // then two doubles.
    const std::string stored("\0\0\0\0\0\0\0\0"
                             "\x01\0\0\0\0\0\0\0"
                             "\x40\x59\0\0\0\0\0\0"
                             "\xBF\xE0\0\0\0\0\0\0",
        32);

    // Written through the platform's coder interface, one-byte values and data objects, which
    // the stored form has no place for, leave no bytes.
    auto archiver = plat::make<KXArchiver>();
    plat::ValueCoder& writer = *archiver;
    writer.encodeUInt64(0);
    writer.encodeUInt8(7);
    writer.encodeUInt64(1);
    writer.encodeDataObject(plat::Data(std::string_view("data")));
    writer.encodeDouble(100.0);
    writer.encodeDouble(-0.5);
    EXPECT_EQ(archiver->archiverData().view(), stored);

    // Read back through the interface: the same values, and nothing for the other kinds.
    auto unarchiver = plat::make<KXUnarchiver>(plat::Data(std::string_view(stored)));
    plat::ValueCoder& reader = *unarchiver;
    uint64_t version = 9, count = 0;
    uint8_t byte = 3;
    double x = 0, y = 0;
    EXPECT_TRUE(reader.decodeUInt64(version));
    EXPECT_FALSE(reader.decodeUInt8(byte));
    EXPECT_FALSE(reader.decodeDataObject());
    EXPECT_EQ(reader.bytesLeft(), 24u);
    EXPECT_TRUE(reader.decodeUInt64(count));
    EXPECT_TRUE(reader.decodeDouble(x));
    EXPECT_TRUE(reader.decodeDouble(y));
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(y, -0.5);
    EXPECT_EQ(reader.bytesLeft(), 0u);
}
