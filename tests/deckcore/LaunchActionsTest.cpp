// The open-location and map placemark actions, with a launcher that records what they ask of the
// desktop (the real one is exercised by the desktop tests and the system actions' play test):
// finding applications and moved documents, the missing-file sheet and panel, closing the player
// after a launch, their stored, tablet and web forms, and reading place files (KML, KMZ).
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXApplicationLauncher.h"
#include "deckcore/library/KXGoogleEarthAction.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/library/KXPlacemarkReader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/MainLoopWaiting.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <zlib.h>

using namespace documenttest;
namespace fs = std::filesystem;

namespace {

// What the actions asked of the desktop, answered from the test's tables.
class RecordingLauncher : public KXApplicationLauncher {
public:
    // The lookup is logged before the table is searched, so a name with no entry still leaves a
    // trace; an empty `asked` therefore proves that the desktop was not consulted at all.
    std::optional<std::string> pathOfApplicationNamed(const std::string& name) override
    {
        asked.push_back("named " + name);
        auto it = installed.find(name);
        return it == installed.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Content types share the `asked` log with application names, and the "default " prefix tells
    // the two kinds of lookup apart.
    std::optional<std::string> pathOfDefaultApplicationForContentType(const std::string& type) override
    {
        asked.push_back("default " + type);
        auto it = defaults.find(type);
        return it == defaults.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // The call is logged whatever `succeeds` says, so a test of a failed launch can still check
    // what was attempted. The strings are compared whole, so changing their wording breaks the
    // expectations below.
    bool launchApplication(const std::string& application, bool inForeground) override
    {
        calls.push_back("launch " + application + (inForeground ? " front" : " back"));
        return succeeds;
    }
    // An empty application stands for the desktop's own choice and is written as "default" to keep
    // the log line readable.
    bool openFile(const std::string& path, const std::string& application, bool inForeground) override
    {
        calls.push_back("open " + path + " with " + (application.empty() ? "default" : application)
            + (inForeground ? " front" : " back"));
        return succeeds;
    }
    // Addresses carry no front or back mark because this call takes no such argument.
    bool openURL(const std::string& url) override
    {
        calls.push_back("url " + url);
        return succeeds;
    }

    // `installed` maps an application name and `defaults` a content type to the path of an
    // application; a missing key means the desktop knows none.
    std::map<std::string, std::string> installed, defaults;
    // Lookups and launches are kept in separate lists so that a test can compare `calls` exactly
    // without counting the lookups that came before.
    std::vector<std::string> asked, calls;
    // This one answer serves the two launch calls and the address call alike; lookups ignore it.
    bool succeeds = true;
};

// A document whose player's Close is only counted.
class CloseCountingDocument : public ThumbnailDocument {
    QUOR_OBJECT(CloseCountingDocument, ThumbnailDocument)
public:
    // The base class is not called, so the document stays usable and one test can run several
    // actions against it.
    void closePlayer() override { ++closes; }
    int closes = 0;
};

// What the tablet export keeps: the media added.
class MediaExportContext : public plat::Object, public KXExportContext {
    QUOR_OBJECT(MediaExportContext, plat::Object)
public:
    bool shouldTerminateExport() const override { return false; }
    void addMedia(KXNewMedia* media) override { added.emplace_back(media); }
    // No media is ever reported as converted, and the setter below drops what it is given.
    KXNewMedia* convertedMediaForKey(const std::string&) const override { return nullptr; }
    void setConvertedMediaForKey(KXNewMedia*, const std::string&) override { }
    const std::string& documentType() const override { return type; }
    const std::string* mediaNameForUID(const KXUID*) const override { return nullptr; }
    void addUIDWithMediaName(const KXUID*, const std::string&) override { }
    std::vector<plat::Ref<KXNewMedia>> added;
    // It has to be a member because `documentType` returns a reference to it.
    std::string type = "KXiPadDocumentType";
};

// Writes the lowest byte first, as zip headers require: 0x04034b50 comes out as the bytes 50 4b 03
// 04, which begin with the letters PK.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}
// The conversion to char keeps the low byte, so 20 is written as 14 00 in hexadecimal.
void put16(std::string& out, uint16_t v)
{
    out += char(v);
    out += char(v >> 8);
}

// The tests fill this by position (name, contents, deflate, size, CRC), so reordering the fields
// would silently change what the archives declare.
struct ZipEntry {
    std::string name;
    std::string contents;
    // When off, the contents go into the archive unchanged and the headers say method 0, stored,
    // instead of 8, deflated.
    bool deflate = true;
    // Overrides of what the headers declare (a forged archive).
    std::optional<uint32_t> declaredSize = std::nullopt;
    std::optional<uint32_t> declaredCRC = std::nullopt;
};

// A zip archive of the entries, in order, with a central directory unless `withDirectory` is off.
std::string zipOf(const std::vector<ZipEntry>& entries, bool withDirectory = true)
{
    // Local entries gather in `out` and their matching directory records in `directory`. The two
    // are joined after the loop, since the directory has to follow the last entry and its offset
    // is known only then.
    std::string out, directory;
    for (const ZipEntry& entry : entries) {
        std::string data = entry.contents;
        if (entry.deflate) {
            // Zeroed allocator fields make zlib use its own allocation functions.
            z_stream stream {};
            // Negative window bits ask for a raw deflate stream without zlib's header and
            // checksum, which is the form a zip entry holds.
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // `deflateBound` gives the largest size the output can reach, so the single `deflate`
            // call with Z_FINISH below has room to complete.
            data.resize(deflateBound(&stream, uLong(entry.contents.size())));
            // zlib takes a pointer to non-const input here but does not write through it, which is
            // why the cast is acceptable.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.contents.data()));
            stream.avail_in = uInt(entry.contents.size());
            stream.next_out = reinterpret_cast<Bytef*>(data.data());
            stream.avail_out = uInt(data.size());
            deflate(&stream, Z_FINISH);
            // The buffer is cut from its upper bound to the bytes really produced before the
            // headers are written, because they take the compressed size from `data.size()`.
            data.resize(stream.total_out);
            deflateEnd(&stream);
        }
        // The zip format puts the checksum over the uncompressed contents, so it is computed from
        // `entry.contents` and not from `data`.
        const uint32_t crc = entry.declaredCRC.value_or(
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.contents.data()), uInt(entry.contents.size()))));
        const uint32_t size = entry.declaredSize.value_or(uint32_t(entry.contents.size()));
        // Taken before this entry's local header is appended, so it is the position the directory
        // record must point back to.
        const uint32_t offset = uint32_t(out.size());
        // The local header and the directory record share this run of fields: version needed,
        // flags, method, time and date, CRC, compressed size, uncompressed size, name length and
        // extra length. Writing both through one lambda means a forged size or CRC appears in both
        // places, while the compressed size stays true so that the entries can still be walked.
        auto common = [&](std::string& header) {
            put16(header, 20);
            put16(header, 0);
            put16(header, entry.deflate ? 8 : 0);
            // One zero of 32 bits covers the separate 16-bit time and date fields.
            put32(header, 0);
            put32(header, crc);
            put32(header, uint32_t(data.size()));
            put32(header, size);
            put16(header, uint16_t(entry.name.size()));
            put16(header, 0);
        };
        // A local entry is its signature, the shared fields, the name and then the data, with no
        // gap between them.
        put32(out, 0x04034b50);
        common(out);
        out += entry.name + data;
        // A directory record has its own signature and one field more, the version that made it,
        // before the shared ones.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        common(directory);
        // These three are the comment length, the disk number and the internal attributes; the
        // 32-bit zero after them is the external attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += entry.name;
    }
    // Without the directory, the result is just the local entries end to end, so a reader has to
    // get by on the local headers.
    if (!withDirectory) return out;
    const uint32_t directoryOffset = uint32_t(out.size());
    out += directory;
    // The end record closes the archive: two disk numbers written as one 32-bit zero, the entry
    // count for this disk and in total, the directory's size and offset, and an empty comment.
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, uint16_t(entries.size()));
    put16(out, uint16_t(entries.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

const char* const kPlaceKML = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
<Document><name>The document</name>
  <Placemark>
    <name>
      Harbour <![CDATA[ light ]]>
    </name>
    <LookAt><longitude>-122.08</longitude><latitude>37.42</latitude><range>500</range>
      <gx:altitudeMode>relativeToSeaFloor</gx:altitudeMode></LookAt>
    <Point><coordinates> -122.0822,37.4222,10 </coordinates></Point>
  </Placemark>
</Document></kml>)";

// The temporary stream is closed at the end of its statement, so the bytes are on disk before the
// path is returned. Binary mode matters for the zip archives, whose bytes must not be translated.
std::string written(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

class LaunchActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        button = KXUserObject::defaultObject<KXButtonObject>();
        card->addChild(button.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        // The context is taken from the document after the stack and current card are in place,
        // and `TearDown` deactivates it again.
        context = document->actionExecutionContext();
        context->activate();
        // The presenter and the launcher are shared by the whole process, and these calls point
        // them at members of this fixture. The previous ones are kept so that `TearDown` can put
        // them back before the members are destroyed.
        previousPresenter = KXAlert::setPresenter(&alerts);
        previousLauncher = KXApplicationLauncher::setSharedLauncher(&launcher);
        // Each finish notification adds the action that sent it, which is what `finishes` counts.
        // The observer is registered under `this`, the same key `TearDown` removes it by.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
        fs::create_directories(folder.path / "apps");
        // Tests enter this path in the launcher's tables as an application. Since the launcher
        // only records, the entry is not run.
        recorder = written(folder.path / "apps" / "recorder.desktop", "[Desktop Entry]\n");
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        // If the previous launcher was this fixture's own member, putting it back would leave a
        // dangling pointer, so null is set instead.
        KXApplicationLauncher::setSharedLauncher(previousLauncher == &launcher ? nullptr : previousLauncher);
        // A test may have installed a runner whose lambda refers to its local variables, which are
        // gone by now.
        KXActionExecutionContext::setSheetRunnerForTesting({});
        // Drops the main bundle that the test of the player's own applications puts in place.
        plat::Bundle::setMainBundle(nullptr);
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // Gives the action a click event and makes it the whole action list of the button's actor, so
    // it belongs to the document like an action built by a user. The same reference is returned so
    // that creation and attachment fit on one line.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        button->actor()->setActions({ action });
        return action;
    }
    // The count covers the whole test and matches by address, so an action started twice is
    // expected to reach 2.
    size_t finishes(plat::Object* action) const { return size_t(std::count(finished.begin(), finished.end(), action)); }
    plat::Ref<KXOpenLocationAction> documentAction(const std::string& path)
    {
        auto action = KXOpenLocationAction::actionWithPathToFile(path);
        return attached(action);
    }
    // Saving gives the document a place on disk, which a search for files beside the stack depends
    // on. The helper returns void because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    void saveDocument()
    {
        plat::Error error;
        ASSERT_TRUE(document->saveToURL(
            (folder.path / "Deck.stack").string(), KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
    }

    plat::Ref<CloseCountingDocument> document = makeDocument<CloseCountingDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXButtonObject> button;
    plat::Ref<KXActionExecutionContext> context;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    RecordingLauncher launcher;
    KXApplicationLauncher* previousLauncher = nullptr;
    // These pointers are compared by address and not followed, so an entry does not keep its
    // action alive.
    std::vector<plat::Object*> finished;
    std::string recorder;
};

} // namespace

// Besides inheriting the C++ interface, the export context also adopts the KXExportContext
// protocol when its class is set up.
QUOR_DEFINE_CLASS(CloseCountingDocument, "CloseCountingDocument")
QUOR_DEFINE_CLASS(
    MediaExportContext, "MediaExportContext", [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

// MARK: Open location: settings and stored form

TEST_F(LaunchActions, SettingsFollowTheirRulesAndUndo)
{
    auto action = attached(plat::make<KXOpenLocationAction>());
    EXPECT_TRUE(action->launchInForeground()); // a new action launches in front
    plat::UndoManager* undo = action->undoManager();
    ASSERT_TRUE(undo);

    // A Windows-style path is reduced to what follows its last backslash, here App, while a plain
    // name is kept as it is.
    action->setApplicationName(std::string("C:\\Programs\\Tools\\App"));
    EXPECT_EQ(action->applicationName(), "App");
    action->setApplicationName(std::string("Plain"));
    EXPECT_EQ(action->applicationName(), "Plain");
    action->setOpensApplication(true);
    // No name clears the flag; an empty one is a name.
    action->setApplicationName(std::string());
    EXPECT_TRUE(action->opensApplication());
    action->setApplicationName(std::nullopt);
    EXPECT_FALSE(action->hasApplicationName());
    EXPECT_FALSE(action->opensApplication());

    // The URL and its flag follow the same rule as the name: taking the URL away turns
    // `opensDocument` off.
    action->setURL(KXURL::fileURLWithPath("/tmp/a.txt").get());
    action->setOpensDocument(true);
    action->setURL(nullptr);
    EXPECT_FALSE(action->opensDocument());

    // The next change is an event of its own (the run loop would end this one's group here): the
    // first name given in a group names it.
    while (undo->groupingLevel() > 0) undo->endUndoGrouping();
    action->setQuitAfterLaunch(true);
    EXPECT_EQ(undo->undoActionName(), "Quit From Player");
    undo->undo();
    EXPECT_FALSE(action->quitAfterLaunch());
}

// Neither path used here is created by the test: the factory chooses between document and
// application from the path, and an application's name loses its folder and its ".app" ending.
TEST_F(LaunchActions, TheStoredFormKeepsEveryKeyAndLoadsTheFlagsAsStored)
{
    auto action = KXOpenLocationAction::actionWithPathToFile("/docs/Letter.txt");
    EXPECT_TRUE(action->opensDocument());
    EXPECT_EQ(action->URL()->path(), "/docs/Letter.txt");
    auto application = KXOpenLocationAction::actionWithPathToFile("/Applications/Globe Viewer.app");
    EXPECT_TRUE(application->opensApplication());
    EXPECT_EQ(application->applicationName(), "Globe Viewer");

    // Both flags are moved away from a new action's values, quit off and foreground on, so loading
    // cannot pass by merely leaving the defaults in place.
    action->setQuitAfterLaunch(true);
    action->setLaunchInForeground(false);
    plat::Value stored = extraDictionaryRepresentation(action.get());
    for (const char* key :
        { "URL-EXMultiRepresentations", "quitAfterLaunch", "opensDocument", "opensApplication", "launchInForeground" })
        EXPECT_TRUE(stored.asDictionary().contains(key)) << key;
    // An absent name leaves its key out of the dictionary instead of storing an empty value.
    EXPECT_FALSE(stored.asDictionary().contains("applicationName"));
    auto loaded = plat::objectCast<KXOpenLocationAction>(objectWithExtraDictionary<KXAction>(stored));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->URL()->absoluteString(), action->URL()->absoluteString());
    EXPECT_TRUE(loaded->quitAfterLaunch());
    EXPECT_FALSE(loaded->launchInForeground());
    // Storing the loaded action again must give an equal dictionary, which catches a key that is
    // read but not written back, or the reverse.
    EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), stored);

    // A stored action without the foreground flag launches in front.
    plat::Value older = plat::Value::dict({ { "EXClassName", "KXOpenLocationAction" }, { "opensDocument", "YES" } });
    auto old = plat::objectCast<KXOpenLocationAction>(objectWithExtraDictionary<KXAction>(older));
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->launchInForeground());
    // The flag was stored as the string "YES", and loading has to read that as true.
    EXPECT_TRUE(old->opensDocument());
}

// MARK: Open location: running

TEST_F(LaunchActions, NeitherFlagFinishesAtOnceAndOnlyTheGlobeShowsItsAlert)
{
    for (const char* name : { "Viewer", "Google Earth" }) {
        auto action = attached(plat::make<KXOpenLocationAction>());
        action->setApplicationName(std::string(name));
        action->setQuitAfterLaunch(true);
        action->startInContext(context.get());
        // The count is checked straight after the start, without running the main loop, so the
        // finish must arrive during `startInContext` itself.
        EXPECT_EQ(finishes(action.get()), 1u) << name;
    }
    EXPECT_TRUE(launcher.calls.empty());
    // One alert for two runs: the action named Viewer ends silently and the one named Google Earth
    // shows its own.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons.size(), 1u);
    // Nothing was opened: the player stays.
    EXPECT_EQ(document->closes, 0);
}

// The same open call is expected in all three cases, and only the number of closes changes: 1
// after a successful launch, 0 after a failed one, and 0 while casting even though the launch
// succeeded.
TEST_F(LaunchActions, ADocumentOpensAndThePlayerClosesOnlyAfterASuccessfulLaunchOutsideCasting)
{
    const std::string letter = written(folder.path / "Letter.txt", "Dear");
    struct Case {
        bool succeeds;
        bool casting;
        int closes;
    } cases[] = { { true, false, 1 }, { false, false, 0 }, { true, true, 0 } };
    for (const Case& c : cases) {
        // The cases share one document, so the count from the previous case has to be cleared.
        document->closes = 0;
        launcher.succeeds = c.succeeds;
        // The mode is raised and lowered around the start, and the two calls must stay paired or
        // later runs would still count as casting.
        if (c.casting) context->increaseQuorCastingMode();
        auto action = documentAction(letter);
        action->setQuitAfterLaunch(true);
        action->setLaunchInForeground(false);
        launcher.calls.clear();
        action->startInContext(context.get());
        if (c.casting) context->decreaseQuorCastingMode();
        EXPECT_EQ(launcher.calls, (std::vector<std::string> { "open " + letter + " with default back" }));
        EXPECT_EQ(finishes(action.get()), 1u);
        EXPECT_EQ(document->closes, c.closes) << c.succeeds << c.casting;
    }
}

TEST_F(LaunchActions, AnApplicationIsFoundByNameThenByItsOtherNameAndOpensTheDocument)
{
    const std::string letter = written(folder.path / "Letter.txt", "Dear");
    // Only the Pro name is in the table, so the lookup for "Google Earth" fails at first and
    // succeeds through the alternative name.
    launcher.installed["Google Earth Pro"] = recorder;
    auto action = documentAction(letter);
    action->setApplicationName(std::string("Google Earth"));
    action->setOpensApplication(true);
    EXPECT_TRUE(action->isValid());
    action->startInContext(context.get());
    // With both flags set, a single call opens the document in the application; there is no
    // separate launch.
    EXPECT_EQ(launcher.calls, (std::vector<std::string> { "open " + letter + " with " + recorder + " front" }));
    EXPECT_TRUE(alerts.shown().empty());

    // Launching alone; a failed launch of the globe shows its alert.
    action->setOpensDocument(false);
    launcher.calls.clear();
    launcher.succeeds = false;
    action->startInContext(context.get());
    EXPECT_EQ(launcher.calls, (std::vector<std::string> { "launch " + recorder + " front" }));
    EXPECT_EQ(alerts.shown().size(), 1u);
    // The failed launch still finishes its run, so the sequence waiting on the action can go on.
    EXPECT_EQ(finishes(action.get()), 2u);
}

TEST_F(LaunchActions, OwnApplicationsResolveToTheRunningPlayerAndNeverAskTheDesktopFromAPlayerOutsideTheAuthoringApp)
{
    // The bundle's folder name is unlike "Quorvane Player", so a match must come from the running
    // bundle and not from comparing file names.
    const fs::path player = folder.path / "Games" / "Stackrunner.app";
    fs::create_directories(player / "Contents");
    written(player / "Contents" / "Info.plist",
        std::string(plat::PropertyList::writeXML(
            plat::Value::dict({ { "CFBundleIdentifier", "com.velmora.quorvane.stackrunner" } }))
                        .view()));
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(player.string()));
    EXPECT_EQ(KXOpenLocationAction::pathToApplicationWithName("Quorvane Player"), player.string());
    // The launcher would know this name, yet the result is empty and `asked` stays empty too: the
    // name is turned down before the desktop is consulted.
    launcher.installed["Quorvane"] = recorder;
    EXPECT_EQ(KXOpenLocationAction::pathToApplicationWithName("Quorvane"), std::nullopt);
    EXPECT_EQ(KXOpenLocationAction::pathToApplicationWithName(""), std::nullopt);
    EXPECT_TRUE(launcher.asked.empty());
    // Another name goes to the desktop.
    launcher.installed["Viewer"] = recorder;
    EXPECT_EQ(KXOpenLocationAction::pathToApplicationWithName("Viewer"), recorder);
}

// The old path lies in a folder that the test does not create, and just the file name matches the
// copy next to the saved stack. Finding that copy is enough to make the action valid before it
// runs.
TEST_F(LaunchActions, AMovedDocumentFoundBesideTheStackReplacesTheURLWithoutUndo)
{
    saveDocument();
    const std::string moved = written(folder.path / "Notes.txt", "notes");
    auto action = documentAction((folder.path / "gone" / "Notes.txt").string());
    EXPECT_TRUE(action->isValid());
    plat::UndoManager* undo = action->undoManager();
    ASSERT_TRUE(undo);
    // Building the action may have registered undo steps of its own; clearing them makes the later
    // `canUndo` check speak for the run alone.
    undo->removeAllActions();
    action->startInContext(context.get());
    EXPECT_EQ(action->URL()->path(), moved);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(launcher.calls, (std::vector<std::string> { "open " + moved + " with default front" }));
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(LaunchActions, AMissingDocumentAsksTheUserAndStartsAgainWithTheChosenFile)
{
    const std::string chosen = written(folder.path / "Chosen.txt", "chosen");
    auto action = documentAction("/nowhere/at/all/Missing-3f1c.txt");
    action->setQuitAfterLaunch(true);
    EXPECT_FALSE(action->isValid());
    std::vector<std::string> panelFolders;
    // This runner takes the place of the open panel: it picks the chosen file and reports OK
    // within the same call, so the test needs no user.
    KXActionExecutionContext::setSheetRunnerForTesting([&](plat::Object* shown, std::function<void(int)> end) {
        auto* panel = plat::objectCast<plat::OpenPanel>(shown);
        ASSERT_TRUE(panel);
        panel->setURLs({ chosen });
        end(plat::OpenPanel::OKButton);
    });

    // Cancel: the run ends without a launch.
    action->startInContext(context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string> { "Find...", "Cancel" }));
    EXPECT_NE(alerts.shown()[0].message.find("Missing-3f1c.txt"), std::string::npos);
    // Index 1 is Cancel in the button list checked above. The finish comes through the main loop,
    // hence the wait.
    alerts.pressSheetButton(1);
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes(action.get()) == 1; }));
    EXPECT_TRUE(launcher.calls.empty());
    EXPECT_EQ(document->closes, 0);

    // Find...: the panel's file opens, and the player closes behind it.
    action->startInContext(context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    alerts.pressSheetButton(0);
    // Choosing a file starts the action again, but the whole exchange counts as one run: the total
    // goes from 1 to 2, not to 3.
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes(action.get()) == 2; }));
    EXPECT_EQ(launcher.calls, (std::vector<std::string> { "open " + chosen + " with default front" }));
    EXPECT_EQ(action->URL()->path(), chosen);
    EXPECT_EQ(document->closes, 1);
    // One more pass of the main loop gives a stray second finish the chance to arrive before the
    // count is checked again.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(finishes(action.get()), 2u);
}

TEST_F(LaunchActions, AnUnknownApplicationIsInvalidAndItsSheetNamesIt)
{
    auto action = attached(plat::make<KXOpenLocationAction>());
    action->setApplicationName(std::string("No Such Viewer"));
    action->setOpensApplication(true);
    EXPECT_FALSE(action->isValid());
    // The action has to be allowed to start although it is invalid, since starting it is what
    // brings up the sheet.
    EXPECT_TRUE(action->isAbleToStartInInvalidState());
    action->startInContext(context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    EXPECT_NE(alerts.shown()[0].message.find("No Such Viewer"), std::string::npos);
    // The sheet is ended here by its return code instead of by pressing a button index; as with
    // Cancel, the run finishes without a launch.
    alerts.endSheet(KXAlert::SecondButtonReturn);
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes(action.get()) == 1; }));
    EXPECT_TRUE(launcher.calls.empty());
}

// A link to a stack can be exported while it names no application or the player itself; naming
// another viewer, which a web page could not start, rules it out.
TEST_F(LaunchActions, TheWebFormIsAnOpenStackForStacksAndTheFlagsOtherwise)
{
    const std::string other = written(folder.path / "Other.stack", "stack");
    auto stackLink = documentAction(other);
    EXPECT_TRUE(stackLink->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
    stackLink->setApplicationName(std::string("Viewer"));
    EXPECT_FALSE(stackLink->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
    stackLink->setApplicationName(std::string("Quorvane Player"));
    EXPECT_TRUE(stackLink->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));

    const std::string letter = written(folder.path / "Letter.txt", "Dear");
    auto action = documentAction(letter);
    action->setApplicationName(std::string("Viewer"));
    launcher.installed["Viewer"] = recorder;
    action->setOpensApplication(true);
    // The web form is produced without an export context, and the source is then the plain path of
    // the file. Flags are written as the strings "1" and "0", not as booleans.
    plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(web.isDictionary());
    EXPECT_EQ(web["type"], plat::Value("KXOpenLocationAction"));
    EXPECT_EQ(web["opensDocument"], plat::Value("1"));
    EXPECT_EQ(web["opensApplication"], plat::Value("1"));
    EXPECT_EQ(web["quitAfterLaunch"], plat::Value("0"));
    EXPECT_EQ(web["launchInForeground"], plat::Value("1"));
    EXPECT_EQ(web["applicationName"], plat::Value("Viewer"));
    EXPECT_EQ(web["src"], plat::Value(letter));
}

// MARK: Map placemark

TEST_F(LaunchActions, TheMapPlacemarkKeepsItsInnerActionMediaAndQuitFlag)
{
    const std::string place = written(folder.path / "Harbour.kml", kPlaceKML);
    auto action = plat::make<KXGoogleEarthAction>();
    // Setting the URL also gives the action a media identifier, which the stored and tablet forms
    // below refer to.
    action->setURL(KXURL::fileURLWithPath(place).get());
    ASSERT_TRUE(action->mediaUID());
    ASSERT_EQ(action->mediaUIDs().size(), 1u);
    action->setQuitAfterLaunch(true);
    action->setLaunchInForeground(false);
    // The outer action delegates its launch to this inner one, which comes already set to open a
    // document in Google Earth.
    KXOpenLocationAction* inner = action->openLocationAction();
    EXPECT_TRUE(inner->opensDocument());
    EXPECT_TRUE(inner->opensApplication());
    EXPECT_EQ(inner->applicationName(), "Google Earth");

    plat::Value stored = extraDictionaryRepresentation(action.get());
    // The quit flag set on the outer action is stored inside the inner action's dictionary, so the
    // two cannot disagree after loading.
    EXPECT_EQ(stored["openLocationAction"]["quitAfterLaunch"], plat::Value(true));
    auto loaded = plat::objectCast<KXGoogleEarthAction>(objectWithExtraDictionary<KXAction>(stored));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->quitAfterLaunch());
    EXPECT_FALSE(loaded->launchInForeground());
    EXPECT_TRUE(loaded->mediaUID()->isEqual(action->mediaUID()));
    EXPECT_EQ(loaded->URL()->path(), place);
    EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), stored);
}

// The cases walk down the order of preference by taking away one source at a time. The address
// case also shows the change of order: KML writes longitude, latitude, altitude, while a geo
// address puts latitude first, so -122.0822,37.4222,10 becomes geo:37.4222,-122.0822,10.
TEST_F(LaunchActions, TheGlobeIsGoogleEarthElseThePlaceTypesDefaultElseAGeoAddressElseTheAlert)
{
    const std::string place = written(folder.path / "Harbour.kml", kPlaceKML);
    // A placemark without coordinates gives no geo address, which leaves the alert as the last
    // resort.
    const std::string pointless = written(folder.path / "Empty.kml", "<kml><Placemark/></kml>");
    // A second path, distinct from `recorder`, lets the recorded call show whether the application
    // came from its name or from the file type.
    const std::string globe = written(folder.path / "apps" / "globe.desktop", "[Desktop Entry]\n");
    struct Case {
        const char* what;
        std::string file;
        bool googleEarth, kmlDefault;
        std::vector<std::string> calls;
        size_t alerts;
    } cases[] = {
        { "globe", place, true, true, { "open " + place + " with " + globe + " front" }, 0 },
        { "type default", place, false, true, { "open " + place + " with " + recorder + " front" }, 0 },
        { "geo", place, false, false, { "url geo:37.4222,-122.0822,10" }, 0 },
        { "nothing", pointless, false, false, {}, 1 },
    };
    for (const Case& c : cases) {
        launcher.installed.clear();
        launcher.defaults.clear();
        launcher.calls.clear();
        if (c.googleEarth) launcher.installed["Google Earth"] = globe;
        if (c.kmlDefault) launcher.defaults["application/vnd.google-earth.kml+xml"] = recorder;
        auto action = attached(plat::make<KXGoogleEarthAction>());
        action->setURL(KXURL::fileURLWithPath(c.file).get());
        // The presenter keeps the alerts of earlier cases, so each case is judged by the
        // difference.
        const size_t alertsBefore = alerts.shown().size();
        action->startInContext(context.get());
        ASSERT_TRUE(quortest::runMainUntil([&] { return finishes(action.get()) == 1; })) << c.what;
        EXPECT_EQ(launcher.calls, c.calls) << c.what;
        EXPECT_EQ(alerts.shown().size() - alertsBefore, c.alerts) << c.what;
        // The inner action finishes when an application was launched through it; the geo address
        // and the alert bypass it, so its count stays 0 there.
        EXPECT_EQ(finishes(action->openLocationAction()), c.calls.empty() || c.what == std::string("geo") ? 0u : 1u);
    }
    EXPECT_EQ(document->closes, 0);
}

TEST_F(LaunchActions, AFailedGlobeLaunchShowsTheCannotLaunchAlertAndKeepsThePlayer)
{
    const std::string place = written(folder.path / "Harbour.kml", kPlaceKML);
    launcher.installed["Google Earth"] = recorder;
    launcher.succeeds = false;
    auto action = attached(plat::make<KXGoogleEarthAction>());
    action->setURL(KXURL::fileURLWithPath(place).get());
    action->setQuitAfterLaunch(true);
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 1u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, KXGoogleEarthAction::cantLaunchGoogleEarthAlert()->messageText());
    EXPECT_EQ(document->closes, 0);

    // The same action is run again with a launcher that succeeds, showing that the earlier failure
    // left nothing behind that would stop the launch or the close.
    launcher.succeeds = true;
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 2u);
    EXPECT_EQ(document->closes, 1);
}

TEST_F(LaunchActions, TheTabletElementNamesTheMediaAndReadsBack)
{
    // Without a file there is nothing to refer to, and an element with an empty name tells the
    // caller so.
    auto empty = plat::make<KXGoogleEarthAction>();
    EXPECT_TRUE(empty->XMLElementRepresentationInContext(nullptr).name.empty());

    const std::string place = written(folder.path / "Harbour.kml", kPlaceKML);
    auto action = attached(plat::make<KXGoogleEarthAction>());
    action->setURL(KXURL::fileURLWithPath(place).get());
    action->setQuitAfterLaunch(true);
    auto exporter = plat::make<MediaExportContext>();
    KXXMLElement element = action->XMLElementRepresentationInContext(exporter.get());
    EXPECT_EQ(element.name, "actGoogleEarth");
    EXPECT_EQ(*element.attribute("bringGoogleEarthToFront"), "1");
    EXPECT_EQ(*element.attribute("quitQuorvaneAfterLaunch"), "1");
    ASSERT_TRUE(element.firstChild("googleEarthFileMediaRef"));
    // The element carries the media's identifier and not its path, while the media itself goes to
    // the export context, once.
    EXPECT_EQ(*element.firstChild("googleEarthFileMediaRef")->attribute("refId"), action->mediaUID()->stringValue());
    ASSERT_EQ(exporter->added.size(), 1u);

    auto imported = plat::make<KXGoogleEarthAction>();
    // Reading back needs no context: the identifier is restored from `refId` alone.
    imported->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_TRUE(imported->quitAfterLaunch());
    EXPECT_TRUE(imported->launchInForeground());
    EXPECT_TRUE(imported->mediaUID()->isEqual(action->mediaUID()));
}

TEST_F(LaunchActions, TheWebFormCarriesThePlacemarkAndTheQuitFlag)
{
    // Here the place file is inside a zip archive, so the placemark has to be reached through the
    // entry and then the KML reader.
    const std::string place = written(folder.path / "Harbour.kmz", zipOf({ { "doc.kml", kPlaceKML } }));
    auto action = attached(plat::make<KXGoogleEarthAction>());
    action->setURL(KXURL::fileURLWithPath(place).get());
    plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(web.isDictionary());
    EXPECT_EQ(web["type"], plat::Value("KXGoogleEarthAction"));
    EXPECT_EQ(web["isQuit"], plat::Value("0"));
    EXPECT_EQ(web["Placemark"]["name"], plat::Value("Harbourlight"));
    EXPECT_EQ(web["Placemark"]["range"], plat::Value("500"));

    // Launching in front accounts for one of the two reported features: turning it off leaves 1.
    // The other document type still reports 2 with the same settings, so the list depends on the
    // target as well.
    EXPECT_EQ(action->HTML5UnsupportedFeaturesForDocumentType("KXHTML5DocumentType").asArray().size(), 2u);
    action->setLaunchInForeground(false);
    EXPECT_EQ(action->HTML5UnsupportedFeaturesForDocumentType("KXHTML5DocumentType").asArray().size(), 1u);
    EXPECT_EQ(action->HTML5UnsupportedFeaturesForDocumentType("KXiBooksAuthorDocumentType").asArray().size(), 2u);
}

// MARK: Place files

TEST(PlacemarkReader, CollectsTheLaterOfEachKeyWithEachPieceTrimmed)
{
    plat::Dictionary placemark = KXPlacemarkOfKML(plat::Data(std::string_view(kPlaceKML)));
    // The document's own name was read first and then replaced by the placemark's. Its pieces,
    // Harbour and light, are trimmed separately and joined without a space.
    EXPECT_EQ(placemark["name"], plat::Value("Harbourlight"));
    EXPECT_EQ(placemark["longitude"], plat::Value("-122.08"));
    // The namespace prefix stays part of the key.
    EXPECT_EQ(placemark["gx:altitudeMode"], plat::Value("relativeToSeaFloor"));
    EXPECT_EQ(placemark["coordinates"], plat::Value("-122.0822,37.4222,10"));
    // An element that holds other elements and no text of its own, such as LookAt, leaves no key.
    EXPECT_FALSE(placemark.contains("LookAt"));
    // The point's coordinates win over the longitude and latitude of the view point, which would
    // have given 37.42,-122.08.
    EXPECT_EQ(KXGeoURIOfPlacemark(placemark), "geo:37.4222,-122.0822,10");

    // What parsed before an error is kept; points out of range give no address.
    plat::Dictionary cut = KXPlacemarkOfKML(plat::Data(
        std::string_view("<kml><name>Kept</name><latitude>91</latitude><longitude>0</longitude><broken></kml>")));
    // The closing tag does not match the open `broken` element, so parsing stops there with the
    // earlier values in place. The address is empty because a latitude of 91 lies beyond 90.
    EXPECT_EQ(cut["name"], plat::Value("Kept"));
    EXPECT_EQ(KXGeoURIOfPlacemark(cut), "");
}

TEST(PlacemarkReader, AddressesAreWrittenInPlainDecimalsTheDesktopOpens)
{
    // Exponents must not reach the address: 1e3 becomes 1000 and 1e-300 becomes 0. The limits
    // themselves, 180 and -90, are accepted. An altitude too long to write, such as the 21 digits
    // in the last case, is dropped while the position is kept.
    const struct {
        const char* coordinates;
        const char* address;
    } cases[] = {
        { "-9.1427,38.6916,6.666666666666666e+79", "geo:38.6916,-9.1427" }, // altitude too large to write
        { "0.0000001,-0.00000025,1e3", "geo:-0.00000025,0.0000001,1000" },
        { "1e-300,45,-0.5", "geo:45,0,-0.5" },
        { "180,-90,123456789012345678901", "geo:-90,180" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coordinates);
        plat::Dictionary placemark { { "coordinates", plat::Value(c.coordinates) } };
        const std::string address = KXGeoURIOfPlacemark(placemark);
        EXPECT_EQ(address, c.address);
        // Besides matching the expected text, the address must pass the check made by the opener,
        // or the desktop would not be given it.
        EXPECT_TRUE(plat::isOpenableURL(address));
    }
}

TEST(PlacemarkReader, HostileKMLEndsWithALogLineAndWhatCameBefore)
{
    // Ten levels of ten references each: 10^10 characters if expanded.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\">";
    // The entity a holds ten characters and each later one repeats the previous entity ten times,
    // so b stands for 100 characters, c for 1000, and so on up to k.
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + char(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><kml><name>Before</name><name>&k;</name></kml>";
    plat::Dictionary expanded = KXPlacemarkOfKML(plat::Data(std::string_view(laughs)));
    // The test does not fix what the name becomes, just that it stays under 1,048,576 characters.
    EXPECT_LT(expanded["name"].asString().size(), size_t(1) << 20);

    std::string deep = "<kml><name>Deep</name>";
    // The elements are left open, so the depth keeps growing to 100,000; the reader has to return
    // normally and keep the name that came first.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    plat::Dictionary nested = KXPlacemarkOfKML(plat::Data(std::string_view(deep)));
    EXPECT_EQ(nested["name"], plat::Value("Deep"));

    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                           "<kml><name>&x;</name></kml>";
    // The entity points to a local file that ordinarily contains the word root, so finding that
    // word in the name would mean the file had been read into it.
    plat::Dictionary outside = KXPlacemarkOfKML(plat::Data(std::string_view(external)));
    EXPECT_EQ(outside["name"].asString().find("root"), std::string::npos);
}

TEST(PlacemarkReader, AKMZIsReadThroughItsFirstTopLevelEntryWithinItsLimits)
{
    const std::string kml = "<kml><name>First</name></kml>";
    // The first case skips files/x.kml because it lies in a folder, then takes a.kml and ignores
    // b.kml. The sample text is 29 bytes long, so a declared size of 4 is less than it inflates to
    // and 0x7fffffff is far above the limit; both must be refused, as must a CRC that does not
    // match.
    struct Case {
        const char* what;
        std::string archive;
        bool read;
    } cases[] = {
        { "deflated, after a folder entry",
            zipOf({ { "files/x.kml", "<kml><name>Nested</name></kml>" }, { "a.kml", kml },
                { "b.kml", "<kml><name>Second</name></kml>" } }),
            true },
        { "stored", zipOf({ { "doc.kml", kml, false } }), true },
        { "no directory", zipOf({ { "doc.kml", kml } }, false), true },
        { "CRC mismatch", zipOf({ { "doc.kml", kml, true, std::nullopt, 1234u } }), false },
        { "declares less than it inflates to", zipOf({ { "doc.kml", kml, true, 4u } }), false },
        { "declares more than the limit", zipOf({ { "doc.kml", kml, true, 0x7fffffffu } }), false },
        { "no top-level file", zipOf({ { "files/x.kml", kml } }), false },
        { "not an archive", "<kml><name>First</name></kml>", false },
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<plat::Data> entry = KXFirstEntryOfZipData(c.archive, &error);
        // The reader's message is printed with a failure, which tells why an archive was turned
        // down when it should have been read.
        EXPECT_EQ(entry.has_value(), c.read) << c.what << ": " << error;
        if (entry && c.read) {
            EXPECT_EQ(KXPlacemarkOfKML(*entry)["name"], plat::Value("First")) << c.what;
        }
    }

    // A bomb: a small archive whose one entry inflates past the limit is refused without
    // inflating it.
    std::string zeros(KXPlacemarkMaxEntrySize + 1, '\0');
    std::string bomb = zipOf({ { "doc.kml", zeros } });
    EXPECT_LT(bomb.size(), size_t(1) << 20);
    std::string error;
    EXPECT_FALSE(KXFirstEntryOfZipData(bomb, &error));
    // Checking the message makes sure that the size was the reason, not a bad checksum or a
    // malformed header.
    EXPECT_EQ(error, "the entry is too large");
}
