// A save killed at any moment leaves the document it replaces: a child process saves a new
// version over an older one (as a zip over a zip, as a zip over a folder package, and as an
// autosave) and is killed with SIGKILL at random moments; each time the path must open as the
// whole old or the whole new document.
//
// CI runs 6 kills per form on a 2 MB document, each after restoring the old version. The
// full run (100 kills of a 50 MB document per form):
//   QUOR_DOCUMENT_CRASH_KILLS=100 QUOR_DOCUMENT_CRASH_MB=50 build/tests/deckcore_tests
//       --gtest_filter='DocumentCrashSafety*'
#include "DocumentTestSupport.h"
#include "deckcore/media/KXNewMedia.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

int environmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

class DocumentCrashSafety : public DocumentTestBase {
protected:
    // A document of one card titled `title` holding a media item of `megabytes` MB.
    plat::Ref<ThumbnailDocument> documentTitled(const std::string& title, int megabytes)
    {
        auto document = makeDocument();
        auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        card->setTitle(title);
        std::vector<uint8_t> bytes(size_t(megabytes) << 20);
        std::mt19937 random(uint32_t(title.size()));
        for (auto& b : bytes) b = uint8_t(random());
        media.push_back(KXNewMedia::initWithDataNameType(plat::Data(std::move(bytes)), title + ".dat", "dat"));
        auto picture = KXUserObject::defaultObject<DocumentTestPicture>();
        picture->imageUIDText = media.back()->mediaUID()->stringValue();
        card->addChild(picture.get());
        return document;
    }

    std::string firstTitle(const fs::path& path)
    {
        plat::AutoreleasePool pool;
        plat::Error error;
        auto document = openDocument(path, &error);
        if (!document) return "unreadable: " + error.description();
        auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        std::string title = card ? card->quorTitle() : "no card";
        if (document->documentMedia().size() != 1) title += " (media missing)";
        document->close();
        return title;
    }

    // Saves in a child process, killed after `delay` (none: left to finish); answers how long the
    // child ran.
    std::chrono::microseconds saveInChild(KXDocumentStoring& document, const fs::path& path,
        plat::Document::SaveOperation operation, std::optional<std::chrono::microseconds> delay)
    {
        const auto start = std::chrono::steady_clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            plat::Error ignored;
            bool saved = document.saveToURL(path, KXDocumentType, operation, &ignored);
            ::_exit(saved ? 0 : 1);
        }
        if (child < 0) return {};
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }

    // The old version back at `path`, from the pristine copy.
    void restore(const fs::path& pristine, const fs::path& path)
    {
        fs::remove_all(path);
        fs::copy(pristine, path, fs::copy_options::recursive);
    }

    void killWhileSaving(const fs::path& path, plat::Document::SaveOperation operation)
    {
        const int kills = environmentNumber("QUOR_DOCUMENT_CRASH_KILLS", 6);
        const int megabytes = environmentNumber("QUOR_DOCUMENT_CRASH_MB", 2);
        auto newer = documentTitled("new", megabytes);
        const fs::path pristine = folder.path / "pristine";
        fs::copy(path, pristine, fs::copy_options::recursive);
        // How long a child takes to save, so that the kills fall across the whole of it.
        const auto saveTime = saveInChild(*newer, folder.path / "Timing.stack", operation, std::nullopt);
        std::mt19937 random(12345);
        int sawOld = 0, sawNew = 0;
        for (int i = 0; i < kills; ++i) {
            restore(pristine, path);
            std::uniform_int_distribution<int64_t> delay(0, saveTime.count() * 5 / 4);
            saveInChild(*newer, path, operation, std::chrono::microseconds(delay(random)));
            const std::string title = firstTitle(path);
            ASSERT_TRUE(title == "old" || title == "new") << "after kill " << i << ": " << title;
            (title == "old" ? sawOld : sawNew)++;
        }
        RecordProperty("old", sawOld);
        RecordProperty("new", sawNew);
        // Whatever the kills left is hidden, and the next save clears it.
        for (const auto& entry : fs::directory_iterator(path.parent_path())) {
            if (entry.path() != path) {
                EXPECT_EQ(entry.path().filename().string()[0], '.') << entry.path();
            }
        }
        plat::Error error;
        ASSERT_TRUE(newer->saveToURL(path, KXDocumentType, operation, &error)) << error.description();
        EXPECT_EQ(hiddenLeftovers(path.parent_path()), 0u);
        EXPECT_EQ(firstTitle(path), "new");
    }

    std::vector<plat::Ref<KXNewMedia>> media;
};

} // namespace

TEST_F(DocumentCrashSafety, AZipSavedOverAnOlderZip)
{
    fs::create_directory(folder.path / "place");
    const fs::path path = folder.path / "place" / "Doc.stack";
    plat::Error error;
    ASSERT_TRUE(documentTitled("old", 1)->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error));
    killWhileSaving(path, plat::Document::SaveAsOperation);
}

TEST_F(DocumentCrashSafety, AZipSavedOverAnOlderFolderPackage)
{
    const fs::path zipped = folder.path / "Zipped.stack";
    plat::Error error;
    ASSERT_TRUE(documentTitled("old", 1)->saveToURL(zipped, KXDocumentType, plat::Document::SaveAsOperation, &error));
    const fs::path sub = folder.path / "sub";
    fs::create_directory(sub);
    const fs::path path = sub / "Doc.stack";
    auto zip = KXZipWrapper::zipWrapperWithPath(zipped);
    ASSERT_TRUE(zip && zip->writeToPath(path, plat::FileWrapper::WritingAtomic, &error));
    ASSERT_TRUE(fs::is_directory(path));
    ASSERT_EQ(firstTitle(path), "old");
    killWhileSaving(path, plat::Document::SaveAsOperation);
}

TEST_F(DocumentCrashSafety, AnAutosaveOverTheLastOne)
{
    fs::create_directory(folder.path / "place");
    const fs::path path = folder.path / "place" / "Doc (Autosaved).stack";
    plat::Error error;
    ASSERT_TRUE(documentTitled("old", 1)->saveToURL(path, KXDocumentType, plat::Document::AutosaveOperation, &error));
    killWhileSaving(path, plat::Document::AutosaveOperation);
}
