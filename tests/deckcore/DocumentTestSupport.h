// Shared pieces of the document tests: a document that gives thumbnails, one whose writes fail
// with a chosen error, a picture object that uses a media item, and packages made at test time.
#pragma once

#include "FolderFixture.h"
#include "MediaTestSupport.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace documenttest {

// An application controller whose standalone-player answer a test sets.
class TakeawayController : public KXApplicationController {
    QUOR_OBJECT(TakeawayController, KXApplicationController)
public:
    bool isStackTakeawayController() const override { return takeaway; }
    bool takeaway = false;
};

// A document that stores a small thumbnail for every card, as the slideshow cache would.
class ThumbnailDocument : public KXDocumentStoring {
    QUOR_OBJECT(ThumbnailDocument, KXDocumentStoring)
public:
    plat::Ref<plat::BitmapImageRep> thumbnailImageToStoreForCard(KXCard*) override
    {
        return plat::BitmapImageRep::createWithData(mediatest::pngBytes(8, 6));
    }
};

// Writes fail with `failure` while it is set.
class FailingDocument : public ThumbnailDocument {
    QUOR_OBJECT(FailingDocument, ThumbnailDocument)
public:
    bool writeToURL(const std::string& path, const std::string& type, plat::Error* error) override
    {
        if (!failure) return ThumbnailDocument::writeToURL(path, type, error);
        // Something is left at the temporary path, as a writer cut short leaves it.
        std::ofstream(path) << "partial";
        if (error) *error = *failure;
        return false;
    }
    std::optional<plat::Error> failure;
};

// A picture object using one media item, named by its UID text.
class DocumentTestPicture : public KXShadowedObject {
    QUOR_OBJECT(DocumentTestPicture, KXShadowedObject)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXShadowedObject::keysForExtraStoringWithCodingContext(context);
        keys.push_back("imageUIDText");
        return keys;
    }
    std::vector<plat::Ref<KXUID>> mediaUIDs() override
    {
        if (imageUIDText.empty()) return {};
        return { KXUID::UIDWithString(imageUIDText) };
    }
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }
    std::string imageUIDText;
};

// A new document of the package type with its default stack.
template <class T = ThumbnailDocument> plat::Ref<T> makeDocument()
{
    auto document = plat::make<T>();
    document->setFileType(KXDocumentType);
    document->stack();
    return document;
}

// Titles, names and stored forms of the cards and their objects, for comparing stacks.
inline std::string summary(KXStack* stack)
{
    std::string out;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        out += "[" + (card ? card->quorTitle() : child->className());
        for (const plat::Ref<KXNode>& object : child->quorChildren()) {
            out += " " + object->className();
            if (auto* picture = plat::objectCast<DocumentTestPicture>(object.get()))
                out += ":" + picture->quorName() + ":" + picture->imageUIDText;
        }
        out += "]";
    }
    return out;
}

inline plat::Value declaration(const char* min, const char* max)
{
    return plat::Value(plat::Array { plat::Value(plat::Dictionary {
        { "CFBundleTypeName", plat::Value(KXDocumentType) },
        { "KXDocumentVersion", plat::Value("5.1") },
        { "KXDocumentCompatibilityVersion", plat::Value("5.0") },
        { "KXMinDocumentVersion", plat::Value(min) },
        { "KXMaxDocumentCompatibilityVersion", plat::Value(max) },
    }) });
}

// A document read from `path` as a stack package, or null with the error.
inline plat::Ref<KXDocumentStoring> openDocument(const std::filesystem::path& path, plat::Error* error)
{
    auto document = makeDocument();
    document->setFilePath(path);
    document->setFileType(KXDocumentType);
    if (!document->readFromURL(path, KXDocumentType, error)) return nullptr;
    return document;
}

// Every item below `path` with its size, for telling whether anything changed.
inline std::string treeListing(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::string out;
    if (fs::is_regular_file(path)) return std::to_string(fs::file_size(path));
    for (const auto& entry : fs::recursive_directory_iterator(path))
        out += entry.path().string() + (entry.is_regular_file() ? ":" + std::to_string(entry.file_size()) : "") + "\n";
    return out;
}

// Items of the folder whose names mark them as a save's temporary items.
inline size_t hiddenLeftovers(const std::filesystem::path& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".saving-") != std::string::npos) ++count;
    return count;
}

class DocumentTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXDocument::setDocumentTypeDeclarationOverride(declaration("4.0", "5.1"));
        KXDocument::setBuildVersionStringOverride("5.1");
    }
    void TearDown() override
    {
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
        plat::DocumentController::setSharedDocumentController(nullptr);
        plat::Document::setSavePanelRunner({});
        plat::Document::setCloseAlertRunner({});
    }

    // A saved package of a new document (one card) at `name` in the test's folder.
    std::filesystem::path savedPackage(const std::string& name)
    {
        auto document = makeDocument();
        const std::filesystem::path path = folder.path / name;
        plat::Error error;
        EXPECT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        return path;
    }

    // A copy of the package at `base` whose "Contents.plist" holds only `keys`.
    std::filesystem::path packageWithAttributes(
        const std::filesystem::path& base, const plat::Dictionary& keys, const std::filesystem::path& out)
    {
        auto zip = KXZipWrapper::zipWrapperWithPath(base);
        EXPECT_TRUE(zip);
        zip->removeFileWrapper(zip->fileWrapperNamed("Contents.plist"));
        zip->addRegularFileWithContents(plat::PropertyList::writeXML(plat::Value(keys)), "Contents.plist");
        std::filesystem::remove_all(out);
        plat::Error error;
        EXPECT_TRUE(zip->writeToPath(out, plat::FileWrapper::WritingAtomic, &error)) << error.description();
        return out;
    }

    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    // Documents delete files they were read from inside the temporary folder (downloaded
    // copies): the test's own files must lie outside it.
    testsupport::ScopedEnv temporary { "TMPDIR", madeFolder(folder.path / "tmp").c_str() };

private:
    static std::string madeFolder(const std::filesystem::path& path)
    {
        std::filesystem::create_directories(path);
        return path.string();
    }
};

} // namespace documenttest
