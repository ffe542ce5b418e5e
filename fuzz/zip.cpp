// Zip archives (stack packages, tablet packages, any zip the core opens): any bytes are read
// without harm, whether through the central directory or header by header; the tree read is
// written as an archive again (property-list names deflated, the rest stored) and reads back as
// the same tree.
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>

namespace {

class Delegate : public KXZipWrapperDelegate {
public:
    unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper&) override
    {
        return plat::filepath::extension(wrapper.preferredFilename()) == "plist" ? 1 : 0;
    }
};

// Every item of the tree by path, folders with a trailing "/", files with their bytes.
void describe(const plat::FileWrapper& folder, const std::string& prefix, std::string& out)
{
    for (const auto& [name, child] : folder.fileWrappers()) {
        if (child->isDirectory()) {
            out += prefix + name + "/\n";
            describe(*child, prefix + name + "/", out);
        } else {
            plat::Data bytes = child->regularFileContents();
            out += prefix + name + " " + std::to_string(bytes.size()) + "\n";
            out.append(bytes.view());
            out += "\n";
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Entries above 10 MB go to temporary files.
    static fuzz::TemporaryFolder temporary("zip");
    plat::AutoreleasePool pool;
    Delegate delegate;
    auto zip = KXZipWrapper::zipWrapperWithContents(plat::Data(data, size), &delegate);
    if (!zip) fuzz::fail("bytes of an archive's size gave no wrapper");
    std::string tree;
    describe(*zip, "", tree);

    KXZipOutputStream stream;
    plat::Error error;
    if (!zip->writeToStream(stream, &error) || !stream.closeAtLength(stream.offset()))
        fuzz::fail("a tree read from an archive cannot be written as one", error);
    const auto& written = stream.data();
    auto again = KXZipWrapper::zipWrapperWithContents(plat::Data(written.data(), written.size()));
    std::string treeAgain;
    describe(*again, "", treeAgain);
    if (tree != treeAgain) fuzz::failTexts("an archive's tree changed when written and read again", tree, treeAgain);
    return 0;
}
