// Stack packages as a document reads them: any bytes opened as a package (the zip reader, the
// package checks, "Contents.plist", the media and the node tree) fail with an error or give a
// document; the parts it could not read are named as the alert after opening names them (ten
// lines at most, then how many more); a document read is saved again and reads back with the same
// cards.
#include "deckcore/app/KXUnreadablePartsAlert.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Folder {
    Folder()
    {
        std::error_code ignored;
        std::filesystem::path base
            = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "quorvane-fuzz-document-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::fail("no temporary folder");
        path = pattern;
        // The documents' own temporary files go beside, not around, the packages read.
        std::filesystem::create_directories(path / "tmp", ignored);
        ::setenv("TMPDIR", (path / "tmp").c_str(), 1);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::string titles(KXStack* stack)
{
    std::string out;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        out += (card ? card->quorTitle() : child->className()) + "|";
    }
    return out;
}

plat::Ref<KXDocumentStoring> open(const std::filesystem::path& path, plat::Error* error)
{
    auto document = plat::make<KXDocumentStoring>();
    document->setFilePath(path);
    document->setFileType(KXDocumentType);
    document->setSuppressAlerts(true);
    if (!document->readFromURL(path, KXDocumentType, error)) return nullptr;
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    plat::AutoreleasePool pool;
    const std::filesystem::path input = folder.path / "Input.stack";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = open(input, &error);
    if (!document) {
        if (error.domain.empty()) fuzz::fail("a package that could not be read gave no error");
        return 0;
    }
    const std::vector<KXUnreadablePart> unreadable = document->unreadableParts();
    const KXUnreadablePartsAlertTexts texts = KXUnreadablePartsAlertTextsFor(document->displayName(), unreadable);
    // The parts follow the explanation, one a line (names from the files never break a line).
    const size_t listed = texts.informative.find("\n\n");
    const size_t breaks = listed == std::string::npos
        ? 0
        : size_t(std::count(texts.informative.begin() + long(listed) + 2, texts.informative.end(), '\n'));
    if (breaks > KXUnreadablePartsNamedAtMost)
        fuzz::failTexts("the alert lists more than ten parts", "", texts.informative);
    const std::string read = titles(document->stack());
    const std::filesystem::path output = folder.path / "Output.stack";
    if (!document->saveToURL(output, KXDocumentType, plat::Document::SaveAsOperation, &error))
        fuzz::fail("a package that was read cannot be saved", error);
    plat::Ref<KXDocumentStoring> again = open(output, &error);
    if (!again) fuzz::fail("a package saved here cannot be read back", error);
    if (titles(again->stack()) != read)
        fuzz::failTexts("the cards changed when saved and read again", read, titles(again->stack()));
    document->close();
    again->close();
    return 0;
}
