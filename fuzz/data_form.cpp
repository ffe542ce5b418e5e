// The data form of a package (bytes of a stored zip whose first two bytes are "KX"): any bytes
// are read or refused without harm; a folder read is packed again, and the form made reads back
// as the same tree.
#include "deckcore/storage/KXZipArchiver.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>

namespace {

void describe(const plat::FileWrapper& folder, const std::string& prefix, std::string& out)
{
    for (const auto& [name, child] : folder.fileWrappers()) {
        if (child->isDirectory()) {
            out += prefix + name + "/\n";
            describe(*child, prefix + name + "/", out);
        } else if (!child->isSymbolicLink()) {
            plat::Data bytes = child->regularFileContents();
            // Empty files are not carried by the form.
            if (bytes.empty()) continue;
            out += prefix + name + " " + std::to_string(bytes.size()) + "\n";
            out.append(bytes.view());
            out += "\n";
        } else {
            fuzz::fail("a link was read from a data form");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    // Entries above 10 MB would go to temporary files, but an input must hold a tenth of a
    // thousandth of an entry's size at least (deflate's largest expansion), far more than the
    // runs try, so nothing here touches the disk.
    auto folder = KXZipArchiver::fileWrapperForDataZip(plat::Data(data, size));
    if (!folder) return 0;
    if (!folder->isDirectory()) fuzz::fail("a data form read as something other than a folder");
    std::string tree;
    describe(*folder, "", tree);
    auto packed = KXZipArchiver::dataZipForFileWrapper(folder.get());
    // A form of empty files and folders alone reads as folders; a tree of nothing packs to
    // nothing, as the zip tool refuses an empty folder.
    if (!packed) {
        if (!folder->fileWrappers().empty()) fuzz::fail("a folder read from a data form cannot be packed");
        return 0;
    }
    auto again = KXZipArchiver::fileWrapperForDataZip(*packed);
    if (!again) fuzz::fail("a packed data form is refused");
    std::string treeAgain;
    describe(*again, "", treeAgain);
    if (tree != treeAgain) fuzz::failTexts("a data form's tree changed when packed and read again", tree, treeAgain);
    return 0;
}
