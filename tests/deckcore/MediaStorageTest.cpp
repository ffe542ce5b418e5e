// The media of a package's "Resources": what the saver writes, what the loader reads back, and
// the older record class that stored items name.
#include "deckcore/media/KXMediaFileWrapper.h"
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXMediaSaver.h"
#include "deckcore/media/KXMediaWrapper.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/deckcore/FolderFixture.h"
#include "tests/deckcore/MediaTestSupport.h"
#include "tests/support/RunProgram.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using folder_fixture::readFile;
using folder_fixture::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// An object of the test that uses media items (a UID once per use).
class MediaUser : public KXNode, public KXMediaCopySupport {
    // Both queries answer the same list, and a UID listed twice counts as two uses, which is what
    // the use counts below are built from.
    QUOR_OBJECT(MediaUser, KXNode)
public:
    std::vector<plat::Ref<KXUID>> mediaUIDs() override { return uses; }
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return uses; }
    std::vector<plat::Ref<KXUID>> uses;
};

// Makes a node using the given items, which must not be null. An item passed twice is listed
// twice.
plat::Ref<MediaUser> user(std::vector<KXNewMedia*> media)
{
    auto node = KXNode::node<MediaUser>();
    for (KXNewMedia* m : media) node->uses.push_back(m->mediaUID());
    return node;
}

plat::Ref<plat::FileWrapper> emptyFolder() { return plat::FileWrapper::directoryWithFileWrappers({}); }

// Wraps a value as an XML property list in a file without a name; the caller sets a preferred
// filename before adding it to a folder.
plat::Ref<plat::FileWrapper> plistFile(const plat::Value& value)
{
    return plat::FileWrapper::regularFileWithContents(plat::PropertyList::writeXML(value));
}

} // namespace

// Adopts the protocol on the runtime class as well, beside the C++ base, so that asking the class
// for it finds it.
QUOR_DEFINE_CLASS(MediaUser, "MediaUser", [](plat::Class& c) { c.adopt(KXMediaCopySupport::protocol()); })

TEST(MediaStorage, UsedItemsAreStoredUnderLowerCaseNamesWithTheirUseCounts)
{
    plat::AutoreleasePool pool;
    auto photo = KXNewMedia::initWithDataNameType(plat::Data("jpeg bytes"), "Photo.JPG", "jpg");
    // Exists but no node uses it, so it must get neither a file nor a use count.
    auto unused = KXNewMedia::initWithDataNameType(plat::Data("unused"), "Unused.txt", "txt");
    auto slashed = KXNewMedia::initWithDataNameType(plat::Data("slashed"), "../a/B", "txt");
    TemporaryFolder source;
    // The source is then limited to its owner (0600), so that the check of the stored copy's
    // permissions below means something.
    folder_fixture::writeFile(source / "Clip.MOV", "movie");
    ::chmod((source / "Clip.MOV").c_str(), 0600);
    auto clip = KXNewMedia::initWithPath(source / "Clip.MOV"); // copied when the tree is written
    ASSERT_TRUE(clip);
    // Photo is used twice here and once in `second`, which makes its count 3 across the tree.
    auto first = user({ photo.get(), photo.get() });
    auto second = user({ photo.get(), slashed.get(), clip.get() });
    // The parent uses nothing itself: the saver has to reach the items through its children.
    auto stack = KXNode::nodeWithChildren<MediaUser>({ first, second });

    auto resources = emptyFolder();
    ASSERT_TRUE(KXMediaSaver::saveMediaForStackResourcesWrapper(stack.get(), *resources));
    EXPECT_EQ(photo->storageRetainCount(), 3u);
    EXPECT_EQ(unused->storageRetainCount(), 0u);

    TemporaryFolder dir;
    // Up to here the tree is wrappers in memory. The clip's bytes are read from its source file
    // now, so that file must still exist.
    ASSERT_TRUE(resources->writeToPath(dir / "Resources"));
    const std::string root = dir / "Resources";
    EXPECT_EQ(readFile(root + "/photo.jpg"), "jpeg bytes");
    // One plain name whatever the item was called: no file outside the folder.
    EXPECT_EQ(readFile(root + "/.._a_b.txt"), "slashed");
    EXPECT_FALSE(fs::exists(dir / "a"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
    // Directory order is not fixed, so the names are sorted before comparing. Sorting goes by byte
    // value: the dot first, then the capital M, then the small letters.
    std::sort(names.begin(), names.end());
    // The full list also shows that the unused item left no file behind.
    EXPECT_EQ(names, (std::vector<std::string> { ".._a_b.txt", "MediaAccessor", "clip.mov", "photo.jpg" }));
    EXPECT_EQ(readFile(root + "/clip.mov"), "movie");
    // Others may read the stored copy although the source was 0600, so the mode is not simply
    // carried over.
    EXPECT_EQ(fs::status(root + "/clip.mov").permissions() & fs::perms::others_read, fs::perms::others_read);

    // Each stored item has a record named after its stored file, with ".plist" added, in the
    // MediaAccessor folder.
    const std::string plist = root + "/MediaAccessor/photo.jpg.plist";
    // GTEST_SKIP returns from the test, so this stands after the checks that need no Python.
    if (std::string_view(QUOR_PYTHON).empty()) GTEST_SKIP() << "no Python to read the property list with";
    // Reads the record with another implementation of property lists, which shows that the format
    // holds outside this library. The count 3 is the photo's two uses plus one, and the class name
    // is that of the older record class.
    std::optional<std::string> python = testsupport::runPython({ "-c",
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(d['EXClassName'], d['mediaPath'], d['storageRetainCount'], d['mediaName'], d['mediaType'])\n",
        plist });
    if (python)
        EXPECT_EQ(*python, "KXMediaWrapper photo.jpg 3 Photo.JPG jpg\n");
    else
        ADD_FAILURE() << "plistlib could not read " << plist;
}

TEST(MediaStorage, ItemsWriteThemselvesIntoAZipPackage)
{
    // The saver's file wrappers are the items' own: a zip package streams them (a file through a
    // small buffer, bytes in one write) and reads back what a folder would hold.
    plat::AutoreleasePool pool;
    auto photo = KXNewMedia::initWithDataNameType(plat::Data("jpeg bytes"), "Photo.JPG", "jpg");
    TemporaryFolder source;
    folder_fixture::writeFile(source / "Clip.MOV", "movie");
    auto clip = KXNewMedia::initWithPath(source / "Clip.MOV");
    ASSERT_TRUE(clip);
    auto stack = KXNode::nodeWithChildren<MediaUser>({ user({ photo.get(), clip.get() }) });
    auto resources = emptyFolder();
    ASSERT_TRUE(KXMediaSaver::saveMediaForStackResourcesWrapper(stack.get(), *resources));
    // `at` throws if the name is absent, which ends the test as a failure instead of following a
    // null pointer.
    plat::FileWrapper* stored = resources->fileWrappers().at("photo.jpg").get();
    // An ordinary wrapper with the same bytes would pass the next check, so the type is tested
    // first.
    EXPECT_TRUE(dynamic_cast<KXMediaFileWrapper*>(stored));
    EXPECT_EQ(stored->regularFileContents().view(), "jpeg bytes");

    auto zip = KXZipWrapper::zipWrapperWithFileWrappers({ { "Resources", resources } });
    ASSERT_TRUE(zip);
    TemporaryFolder dir;
    ASSERT_TRUE(zip->writeToFile(dir / "Media.stack", true, false));
    // Opened anew from the written file, so what is compared comes from the archive and not from
    // the wrappers in memory.
    auto read = KXZipWrapper::zipWrapperWithPath(dir / "Media.stack");
    ASSERT_TRUE(read);
    plat::FileWrapper* folder = read->fileWrapperNamed("Resources");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->fileWrapperNamed("photo.jpg")->regularFileContents().view(), "jpeg bytes");
    EXPECT_EQ(folder->fileWrapperNamed("clip.mov")->regularFileContents().view(), "movie");
    EXPECT_TRUE(folder->fileWrapperNamed("MediaAccessor"));
}

TEST(MediaStorage, APictureOtherPlatformsMayNotReadGetsAPNGBeside)
{
    plat::AutoreleasePool pool;
    // Four samples of 8 bits with alpha, not planar. Width and height differ, so a PNG with the
    // two swapped would be noticed.
    auto bitmap = plat::BitmapImageRep::create(4, 3, 8, 4, true, false, plat::DeviceRGBColorSpace);
    auto tiff = KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::TIFF), "Photo.tiff", "tiff");
    // The node is the root itself, without children: a root's own uses are stored as well.
    auto stack = user({ tiff.get() });
    auto resources = emptyFolder();
    ASSERT_TRUE(KXMediaSaver::saveMediaForStackResourcesWrapper(stack.get(), *resources));
    ASSERT_TRUE(resources->fileWrapperNamed("photo.tiff"));
    // The PNG takes the stored name with its extension exchanged, and the TIFF stays beside it.
    plat::FileWrapper* png = resources->fileWrapperNamed("photo.png");
    ASSERT_TRUE(png);
    // Decoding proves that the file is a picture of the right size and not the TIFF's bytes under
    // another name.
    auto back = plat::PlatformImage::createWithData(png->regularFileContents());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), plat::Size(4, 3));
    // The one record, named after the TIFF, tells of both files; the PNG is an auxiliary of the
    // item, not an item of its own.
    const plat::Value stored = quorDictionaryRepresentation(
        *resources->fileWrapperNamed("MediaAccessor")->fileWrapperNamed("photo.tiff.plist"));
    EXPECT_EQ(stored["auxiliaryMediaPath"].asString(), "photo.png");
    EXPECT_EQ(stored["auxiliaryMediaType"].asString(), "png");
}

TEST(MediaStorage, NamesWithoutExtensionTakeTheTypesAndTakenNamesAFreeVariant)
{
    // The name is optional because an item may have none; a missing and an empty name both become
    // "media". A ".." gets the extension like any other name and turns into "...png", which no
    // longer means the parent folder. "Clip.MOV" already ends in its type when case is ignored, so
    // nothing is added.
    struct Case {
        std::optional<std::string> name;
        std::string type, expected;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "Sound", "aiff", "sound.aiff" }, // not in "MediaTypes": the type itself
             { std::nullopt, "png", "media.png" },
             { "", "png", "media.png" },
             { "..", "png", "...png" },
             { "Clip.MOV", "mov", "clip.mov" },
         })
        EXPECT_EQ(KXMediaSaver::preferredFilenameForMedia(c.name, c.type), c.expected) << c.expected;

    plat::AutoreleasePool pool;
    // The names differ in case alone, so both ask for "same.txt" once they are lowered.
    auto a = KXNewMedia::initWithDataNameType(plat::Data("a"), "Same.txt", "txt");
    auto b = KXNewMedia::initWithDataNameType(plat::Data("b"), "same.txt", "txt");
    auto stack = user({ a.get(), b.get() });
    auto resources = emptyFolder();
    ASSERT_TRUE(KXMediaSaver::saveMediaForStackResourcesWrapper(stack.get(), *resources));
    plat::FileWrapper* accessor = resources->fileWrapperNamed("MediaAccessor");
    ASSERT_EQ(accessor->fileWrappers().size(), 2u);
    std::set<std::string> paths;
    // Which of the two gets the plain name is left open, so the checks follow each record to the
    // file it names.
    for (const auto& [name, plist] : accessor->fileWrappers()) {
        const std::string path = quorDictionaryRepresentation(*plist)["mediaPath"].asString();
        EXPECT_EQ(name, path + ".plist");
        ASSERT_TRUE(resources->fileWrapperNamed(path));
        paths.insert(path);
    }
    // Two records must lead to two files; with a shared path one item's bytes would be lost.
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_TRUE(paths.count("same.txt"));
}

TEST(MediaStorage, SavedItemsLoadBackWithTheirOwnOrFreshUIDs)
{
    plat::AutoreleasePool pool;
    auto photo = KXNewMedia::initWithDataNameType(plat::Data("jpeg bytes"), "Photo.JPG", "jpg");
    auto note = KXNewMedia::initWithDataNameType(plat::Data("text"), "Note.txt", "txt");
    auto stack = user({ photo.get(), note.get() });
    auto resources = emptyFolder();
    ASSERT_TRUE(KXMediaSaver::saveMediaForStackResourcesWrapper(stack.get(), *resources));

    // Kept UIDs answer the items open already.
    std::vector<plat::Ref<KXNewMedia>> same = KXMediaLoader::loadResourcesWrapper(*resources);
    ASSERT_EQ(same.size(), 2u);
    // The loader's order is not relied on. These are the very items still open, not new ones with
    // equal contents.
    EXPECT_TRUE((same[0] == photo && same[1] == note) || (same[0] == note && same[1] == photo));

    std::vector<std::string> problems;
    // `false` asks for fresh UIDs, so the items open under the stored UIDs are not answered and
    // new ones are made from the files.
    std::vector<plat::Ref<KXNewMedia>> fresh
        = KXMediaLoader::loadResourcesWrapper(*resources, false, nullptr, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(fresh.size(), 2u);
    for (const plat::Ref<KXNewMedia>& media : fresh) {
        EXPECT_FALSE(media->mediaUID()->isEqual(photo->mediaUID()));
        EXPECT_FALSE(media->mediaUID()->isEqual(note->mediaUID()));
        // An item loaded under a fresh UID has to be registered under it, or nodes naming that UID
        // could not find it.
        EXPECT_EQ(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(media->mediaUID()), media);
        if (media->mediaName() == std::optional<std::string>("Photo.JPG")) {
            EXPECT_EQ(media->mediaData(), plat::Data("jpeg bytes"));
            EXPECT_EQ(media->mediaType(), "jpg");
        } else {
            EXPECT_EQ(media->mediaName(), std::optional<std::string>("Note.txt"));
            EXPECT_EQ(media->mediaData(), plat::Data("text"));
        }
    }

    // A file the package reader renamed is found through the mapping.
    auto renamed = emptyFolder();
    // Starts from the note's own record but gives it another UID: with the old one the loader
    // would answer the open note and not read the file.
    plat::Dictionary stored = extraDictionaryRepresentation(note.get()).asDictionary();
    stored.set("uid", extraDictionaryRepresentation(KXUID::UID().get()));
    stored.set("mediaPath", plat::Value("note.txt"));
    auto accessor = emptyFolder();
    // Adding a wrapper to a folder files it under its preferred filename, so the name has to be
    // set first.
    accessor->setPreferredFilename("MediaAccessor");
    auto plist = plistFile(plat::Value(stored));
    plist->setPreferredFilename("note.txt.plist");
    accessor->addFileWrapper(plist);
    renamed->addFileWrapper(accessor);
    renamed->addRegularFileWithContents(plat::Data("renamed"), "note 2.txt");
    plat::Dictionary mapping;
    // Maps the name in the record to the name the file really has in the folder.
    mapping.set("note.txt", plat::Value("note 2.txt"));
    std::vector<plat::Ref<KXNewMedia>> mapped = KXMediaLoader::loadResourcesWrapper(*renamed, true, &mapping);
    ASSERT_EQ(mapped.size(), 1u);
    // The bytes differ from the note's "text", so they can have come from the renamed file alone.
    EXPECT_EQ(mapped[0]->mediaData(), plat::Data("renamed"));
}

TEST(MediaStorage, BadEntriesArePassedOverAndReportedAndTheRestKept)
{
    plat::AutoreleasePool pool;
    auto resources = emptyFolder();
    auto accessor = emptyFolder();
    accessor->setPreferredFilename("MediaAccessor");
    const plat::Value uid = extraDictionaryRepresentation(KXUID::UID().get());
    // Builds a record from the class name and the given keys and adds it to the accessor folder
    // under `name`. Values go in unchecked, so wrong types reach the loader.
    auto entry = [&](const std::string& name, std::vector<std::pair<std::string, plat::Value>> keys) {
        plat::Dictionary d;
        d.set("EXClassName", plat::Value("KXMediaWrapper"));
        for (auto& [k, v] : keys) d.set(k, v);
        auto file = plistFile(plat::Value(std::move(d)));
        file->setPreferredFilename(name);
        accessor->addFileWrapper(file);
    };
    // The one entry that must load: its UID and path are right, and a bad name alone does not cost
    // the item.
    entry("good.plist", { { "uid", uid }, { "mediaPath", plat::Value("good.txt") }, { "mediaName", plat::Value(7) } });
    entry("no-uid.plist", { { "mediaPath", plat::Value("good.txt") } });
    entry("uid-text.plist", { { "uid", plat::Value("not a uid") }, { "mediaPath", plat::Value("good.txt") } });
    // Gives a new UID at each call, so entries with a bad path are not refused for sharing one.
    auto newUID = [] { return extraDictionaryRepresentation(KXUID::UID().get()); };
    entry("path-number.plist", { { "uid", newUID() }, { "mediaPath", plat::Value(3) } });
    int n = 0;
    // The paths step out of the folder, go below it, are absolute or empty, or name nothing; the
    // last names the accessor folder, which exists but is no file. A stored path has to be the
    // plain name of a file in Resources.
    for (const char* path : { "../secret", "a/b", "..", ".", "", "/etc/passwd", "missing.txt", "MediaAccessor" })
        entry("path " + std::to_string(++n) + ".plist", { { "uid", newUID() }, { "mediaPath", plat::Value(path) } });
    auto notPlist = plat::FileWrapper::regularFileWithContents(plat::Data("\x00\x01 not a plist"));
    notPlist->setPreferredFilename("garbage.plist");
    accessor->addFileWrapper(notPlist);
    // A well-formed property list whose top is an array and not a dictionary.
    auto array = plistFile(plat::Value(plat::Array { plat::Value(1) }));
    array->setPreferredFilename("array.plist");
    accessor->addFileWrapper(array);
    resources->addFileWrapper(accessor);
    resources->addRegularFileWithContents(plat::Data("good"), "good.txt");

    std::vector<std::string> problems;
    std::vector<plat::Ref<KXNewMedia>> items
        = KXMediaLoader::loadResourcesWrapper(*resources, true, nullptr, &problems);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->mediaName(), std::optional<std::string>("good.txt")); // a name of another type: the file's
    EXPECT_EQ(items[0]->mediaData(), plat::Data("good"));
    // One report per bad entry: no UID, a text for a UID and a number for a path make 3, the path
    // list adds 8, and the garbage and the array add 2.
    EXPECT_EQ(problems.size(), 13u);
}

TEST(MediaStorage, AStoredMediaWrapperReadsAsAnItem)
{
    plat::AutoreleasePool pool;
    auto uid = KXUID::UID();
    plat::Dictionary d;
    d.set("EXClassName", plat::Value("KXMediaWrapper"));
    d.set("uid", extraDictionaryRepresentation(uid.get()));
    d.set("mediaPath", plat::Value("photo.jpg"));
    d.set("mediaName", plat::Value("Photo.JPG"));
    d.set("storageRetainCount", plat::Value(3));
    // Asked for with the root class, so the record's EXClassName decides what is made, and the
    // older class's name leads to a media item.
    plat::Ref<plat::Object> object = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(d));
    auto* media = plat::objectCast<KXNewMedia>(object.get());
    ASSERT_TRUE(media);
    EXPECT_TRUE(media->mediaUID()->isEqual(uid.get()));
    EXPECT_EQ(media->mediaName(), std::optional<std::string>("Photo.JPG"));
    EXPECT_EQ(media->storageRetainCount(), 3u);
    // A record alone brings no file, so the path is remembered as a name but no data stands behind
    // it.
    EXPECT_TRUE(media->representations().empty());

    // Types that are not what they should be are passed over.
    d.set("uid", plat::Value(5));
    d.set("mediaName", plat::Value(plat::Array {}));
    d.set("storageRetainCount", plat::Value("many"));
    // `media` is a plain pointer, so the new object is stored in `object`, which owns it; the
    // first one may go with this assignment.
    media = plat::objectCast<KXNewMedia>(
        (object = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(d))).get());
    ASSERT_TRUE(media);
    // Wrong types do not stop the reading. The item still gets a UID, the name falls back to the
    // stored path, "photo.jpg", and the count to 0.
    EXPECT_TRUE(media->mediaUID());
    EXPECT_EQ(media->mediaName(), std::optional<std::string>("photo.jpg"));
    EXPECT_EQ(media->storageRetainCount(), 0u);

    // The record made directly keeps its own operations.
    auto record = KXMediaWrapper::initWithUIDMediaNameFileWrapperKeyForFileWrapper(
        uid.get(), "Photo.JPG", nullptr, "photo.jpg");
    // `retainStorage` answers the record, so calls can be chained. Two retains and one release
    // leave the count at 2.
    record->retainStorage()->retainStorage();
    record->releaseStorage();
    EXPECT_EQ(record->storageRetainCount(), 2u);
    EXPECT_EQ(record->description(), "<KXMediaWrapper path = 'photo.jpg', name = 'Photo.JPG'>");
    // The copy is a media item under the same UID, but its count starts at 0: uses in storage
    // belong to the record and are not copied.
    plat::Ref<plat::Object> copy = record->copyObject();
    auto* copied = plat::objectCast<KXNewMedia>(copy.get());
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->mediaUID()->isEqual(uid.get()));
    EXPECT_EQ(copied->storageRetainCount(), 0u);

    TemporaryFolder dir;
    folder_fixture::writeFile(dir / "a.txt", "abc");
    folder_fixture::writeFile(dir / "b.txt", "b");
    int posted = 0;
    // Listens to this record alone. The block captures `posted` by reference, so the token has to
    // be removed before the test ends.
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const plat::Notification&) { ++posted; }, KXMediaPathToMediaFileDidChangeNotification,
        record.get());
    // Setting the same path twice posts once. It must not delete the temporary file either: the
    // size of 3 read below still comes from "abc".
    record->setFullPathToMediaFileIsTemporary(dir / "a.txt", true);
    record->setFullPathToMediaFileIsTemporary(dir / "a.txt", true);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(record->mediaDataSize(), std::optional<uint64_t>(3));
    // Follows from the file's extension; the record's own name ends in "JPG".
    EXPECT_EQ(record->mediaType(), "txt");
    // b.txt is set as not temporary, so the record may not remove it when it is replaced in turn.
    record->setFullPathToMediaFileIsTemporary(dir / "b.txt", false); // the temporary one goes
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
}
