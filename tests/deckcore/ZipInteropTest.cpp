// Our archives against Info-ZIP's zip, unzip and zipinfo and Python's zipfile and zlib, run as
// child processes (slow tests).
#include "FolderFixture.h"
#include "ZipTestSupport.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

using namespace ziptest;
using folder_fixture::readFile;
using folder_fixture::writeFile;

namespace {

// For each entry of the central directory, in order: its name, its method, and whether the raw
// bytes after its local header inflate (zlib, window bits -15) or copy to its declared size and
// CRC. First line: what testzip() found.
constexpr const char* kCheckEntries = R"(
import sys, zipfile, zlib, struct
path = sys.argv[1]
data = open(path, 'rb').read()
z = zipfile.ZipFile(path)
print(repr(z.testzip()))
for info in z.infolist():
    off = info.header_offset
    n, e = struct.unpack('<HH', data[off + 26:off + 30])
    raw = data[off + 30 + n + e:off + 30 + n + e + info.compress_size]
    body = zlib.decompress(raw, -15) if info.compress_type == 8 else raw
    ok = len(body) == info.file_size and zlib.crc32(body) == info.CRC
    print(info.filename, info.compress_type, 'ok' if ok else 'BAD')
)";

// Only text ended by a newline counts as a line, so "a\nb" gives just "a". Python's print ends its
// lines that way, so nothing of the script's output is lost.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

} // namespace

TEST(ZipInterop, WrittenPackagesPassUnzipZipinfoAndPythonWithPKPutBack)
{
    folder_fixture::TemporaryFolder folder;
    PackageDelegate delegate;
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(packageChildren());
    // The delegate decides which entries are deflated, so it is set before the write. It is
    // declared before the wrapper and so outlives it.
    zip->setDelegate(&delegate);
    ASSERT_TRUE(zip->writeToFile(folder / "Package.stack", true, false));
    std::string archive = readFile(folder / "Package.stack");
    // withPKSignatures stops at the first header that does not start with "KX", so this also makes
    // sure that it has something to change.
    ASSERT_EQ(archive.substr(0, 4), std::string("KX\x03\x04", 4));

    // The leading local headers are ours; standard tools want "PK" there.
    writeFile(folder / "Package.zip", withPKSignatures(archive));

    EXPECT_TRUE(testsupport::runProgram({ "unzip", "-tq", folder / "Package.zip" }));

    auto checked = testsupport::runPython({ "-c", kCheckEntries, folder / "Package.zip" });
    ASSERT_TRUE(checked);
    auto result = lines(*checked);
    ASSERT_FALSE(result.empty());
    // testzip() returns the name of the first bad entry, or None when there is none.
    EXPECT_EQ(result[0], "None");
    std::vector<std::string> names;
    for (size_t i = 1; i < result.size(); ++i) {
        EXPECT_EQ(result[i].substr(result[i].size() - 3), " ok") << result[i];
        // The line is split from the right because names may hold spaces. In "Version.plist 8 ok",
        // 18 characters long, the search starts at index 14, on the "8", and finds the space at
        // 13: the name is the first 13 characters and the method the one at 14. This relies on the
        // method being a single digit, as 0 and 8 are.
        std::string name = result[i].substr(0, result[i].rfind(' ', result[i].size() - 4));
        std::string method = result[i].substr(name.size() + 1, 1);
        names.push_back(name);
        std::string extension = plat::filepath::extension(name);
        // Folders such as "Contents/Stack.kxstack/" carry a package extension but have nothing to
        // deflate. "noise.plist" is 300 random bytes, which deflating cannot shrink, so it is
        // expected stored although the delegate asks for compression.
        bool packageFile = name.back() != '/'
            && (extension == "plist" || extension == "kxobject" || extension == "kxcard" || extension == "kxstack")
            && name != "Contents/Resources/noise.plist";
        EXPECT_EQ(method, packageFile ? "8" : "0") << name;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "0 empty"), 0);
    // The previews come after everything else of their folder.
    std::vector<std::string> inContents;
    for (const auto& name : names)
        if (name.rfind("Contents/", 0) == 0) inContents.push_back(name);
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(inContents.size(), 2u);
    // In plain name order "zz notes.txt" would be last, so these two lines fail if the previews
    // are not held back.
    EXPECT_EQ(inContents[inContents.size() - 2], "Contents/quicklook/");
    EXPECT_EQ(inContents.back(), "Contents/quicklook/Info.plist");

    auto info = testsupport::runProgram({ "zipinfo", "-v", folder / "Package.zip" });
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("file system or operating system of origin:      Unix"), std::string::npos);
    EXPECT_NE(info->find("version of encoding software:                   2.3"), std::string::npos);
    // A search that finds its text proves it for one entry at least, while one that finds nothing
    // covers them all. The "3" must follow the spaces directly, so "2.3" does not match.
    EXPECT_EQ(info->find("version of encoding software:                   3"), std::string::npos);
    EXPECT_NE(info->find("Unix file attributes (040755 octal):            drwxr-xr-x"), std::string::npos);
    EXPECT_NE(info->find("Unix file attributes (100644 octal):            -rw-r--r--"), std::string::npos);
}

TEST(ZipInterop, ArchivesOfZipAndPythonAreReadThroughTheirDirectory)
{
    folder_fixture::TemporaryFolder folder;
    const std::map<std::string, std::string> files {
        { "Info.plist", plistText("info") },
        { "photo.jpg", randomBytes(30000, 7) },
        { "Résumé ünïcode.txt", plistText("é") },
        { "sub/ファイル.kxobject", plistText("ファイル") },
        { "sub/deeper/sound.aiff", std::string(40000, 's') },
    };
    for (const auto& [path, bytes] : files) writeFile(folder / ("tree/" + path), bytes);
    std::map<std::string, std::string> expected = files;
    // Folders appear in a flattened tree as paths with a trailing "/", so they are expected from
    // both archives. Python's has no entries for them, and there the reader has to make them from
    // the paths of the files.
    expected["sub/"] = "";
    expected["sub/deeper/"] = "";

    // Run inside the tree so that names are relative to it; the archive is written outside it and
    // cannot take itself in.
    ASSERT_TRUE(testsupport::runProgram({ "zip", "-r", "-q", folder / "zip.zip", "." }, folder / "tree"));
    auto fromZip = KXZipWrapper::zipWrapperWithPath(folder / "zip.zip");
    ASSERT_TRUE(fromZip);
    EXPECT_EQ(flatten(*fromZip), expected);

    // Python: stored and deflated entries, names outside ASCII, no folder entries, and an
    // archive comment after the end record.
    constexpr const char* kWrite = R"(
import sys, zipfile, os
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    for i, (dirpath, dirs, names) in enumerate(sorted(os.walk(root))):
        for j, name in enumerate(sorted(names)):
            full = os.path.join(dirpath, name)
            method = zipfile.ZIP_DEFLATED if (i + j) % 2 else zipfile.ZIP_STORED
            z.write(full, os.path.relpath(full, root), compress_type=method)
    z.comment = b'written by zipfile, with a comment'
)";
    // Method follows (i + j) % 2: in the root "Info.plist" is stored, the "Résumé" file deflated
    // and "photo.jpg" stored, while the file in "sub" is deflated and the one in "sub/deeper"
    // stored. The comment is 34 bytes long, so the 22-byte end record starts 56 bytes before the
    // end of the file and must be searched for.
    ASSERT_TRUE(testsupport::runPython({ "-c", kWrite, folder / "tree", folder / "python.zip" }));
    auto fromPython = KXZipWrapper::zipWrapperWithPath(folder / "python.zip");
    ASSERT_TRUE(fromPython);
    EXPECT_EQ(flatten(*fromPython), expected);
}
