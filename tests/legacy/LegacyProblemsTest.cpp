// The problems check of an import and the small tools the recreation shares.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportProblemsChecker.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "platform/graphics/PlatformImage.h"
#include "tests/support/LegacyStackWriter.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace testsupport::legacy;

namespace {

// Services of a test: files found only when listed, fonts available only when listed, answers
// and reports kept.
struct ServicesScope {
    // Taken before the constructor's body changes the shared services, because members are
    // initialized first. Those services are global to the process, so each test must hand them
    // back as they were.
    KXOldFormatImportServices saved = KXOldFormatImportServices::shared();
    std::vector<std::string> existing;
    // Paths found elsewhere, as the player finds moved files.
    std::map<std::string, std::string> moved;
    std::vector<std::string> fonts { "DejaVu Sans" };
    // What confirmImport returns. The tests below pin the three answers: 1000 imports, 1001 does
    // not, and 1002 imports and sends a report.
    int answer = 1000;
    int asked = 0;
    std::vector<std::string> reports;

    ServicesScope()
    {
        KXOldFormatImportServices& s = KXOldFormatImportServices::shared();
        // The functions capture this scope by its address, so the scope must stay where it was
        // made while they are installed. The search name passed as second argument is ignored.
        s.findFile = [this](const std::string& path, const std::string&) -> std::optional<std::string> {
            // A moved path wins over a listed one and answers with the new place. Otherwise the
            // path has to match a listed one exactly.
            if (moved.contains(path)) return moved.at(path);
            for (const std::string& e : existing)
                if (e == path) return path;
            return std::nullopt;
        };
        // Only the family name counts here; the size is ignored.
        s.isFontAvailable = [this](const std::string& family, double) {
            return std::find(fonts.begin(), fonts.end(), family) != fonts.end();
        };
        s.confirmImport = [this](const std::string&, const std::string&, const std::vector<std::string>&) {
            ++asked;
            return answer;
        };
        s.submitReport = [this](const std::string& report) { reports.push_back(report); };
    }
    // Runs before the members are destroyed, so the functions that use the lists are replaced
    // while the lists still exist.
    ~ServicesScope() { KXOldFormatImportServices::shared() = saved; }
};

// The checker keeps the document's address, so the document is declared first and destroyed last.
// The parser comes after both and is destroyed first.
struct Check {
    KXOldFormatDocument document;
    KXOldFormatImportProblemsChecker checker { &document };
    std::unique_ptr<KXOldFormatParser> parser;
};

// Runs the checker over a whole written stack. The Check is made on the heap because its parts
// point at one another: returning the unique_ptr moves no member, and the addresses stay valid.
std::unique_ptr<Check> check(const StackWriter& writer)
{
    auto c = std::make_unique<Check>();
    c->document.setFileName("/stacks/Demo.stk");
    Bytes bytes = writer.bytes();
    c->parser = std::make_unique<KXOldFormatParser>(plat::Data(bytes.data(), bytes.size()));
    // The types, the starting type and the delegate have to be set before the result is asked for,
    // since asking for it is what runs the parse. The dictionary itself is not used; the problems
    // collected on the way are.
    c->parser->setTypesTree(KXOldFormatLoadStructures());
    c->parser->setParsingType("_Stack");
    c->parser->setDelegate(&c->checker);
    c->checker.setParser(c->parser.get());
    (void)c->parser->resultDictionary();
    // A broken stack would make the later checks meaningless, so kernel errors fail the test here.
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(c->parser->hasKernelError()) << plat::Value(c->parser->kernelErrors()).description();
    return c;
}

// Null means that no problem was noted under the code, so callers assert before they read. The
// pointer leads into the checker's own map and is good only while the Check lives.
const KXImportProblems::Entry* entryOf(const Check& c, int code)
{
    auto found = c.checker.problems().problems().find(code);
    return found == c.checker.problems().problems().end() ? nullptr : &found->second;
}

testsupport::legacy::Button labelled(std::string name, std::vector<Bytes> items = {})
{
    testsupport::legacy::Button b;
    b.name = std::move(name);
    // Number 2 is the one that withFonts() lists as DejaVu Sans. With the default services such a
    // label causes no font problem.
    b.textFont = 2;
    b.items = std::move(items);
    return b;
}

// Wraps the items into one card and adds the font list, without which the font numbers of the
// labels would have no names.
StackWriter withFonts(std::vector<Bytes> items)
{
    StackWriter w;
    Card card;
    card.items = std::move(items);
    w.cards.push_back(card);
    w.blobs.push_back({ fourCC("FntL"), 0, "", fontList({ { 2, "DejaVu Sans" } }) });
    return w;
}

} // namespace

TEST(LegacyProblems, FoundAndCounted)
{
    ServicesScope services;
    // Only the application is there, under the path that "HD:Apps:Editor" is turned into.
    services.existing = { "/Volumes/HD/Apps/Editor" };
    StackWriter w = withFonts({ button(labelled("Go",
        { buttonItem(kScriptItem, Bytes { 'x' }),
            // Key mapper: x, y, x maps one key twice.
            buttonItem(kPlugInActionItem, Bytes { 'a', '\\', 'x', '\r', 'b', '\\', 'y', '\r', 'c', '\\', 'x' }, 20),
            buttonItem(kPlugInActionItem, Bytes { 'z' }, 999), pathItem(kStackLinkItem, "HD:Stacks:Gone"),
            launchItem("HD:Apps:Editor", "") })) });
    // The stack, its card and the second button each name a cursor that the stack does not carry.
    // That makes the three problems counted below.
    w.header.cursorID = 4;
    w.cards[0].cursorID = 5;
    testsupport::legacy::Button pointing = labelled("Point");
    pointing.cursorID = 6;
    w.cards[0].items.push_back(button(pointing));
    auto c = check(w);

    const KXImportProblems::Entry* cursors = entryOf(*c, 20013);
    ASSERT_TRUE(cursors);
    EXPECT_EQ(cursors->totalNumber, 3);
    EXPECT_EQ(cursors->byPoints.at("001"), 3);
    // The three cursor problems share one info text, so they form a single row with the count 3.
    ASSERT_EQ(cursors->byInfo.size(), 1u);
    EXPECT_EQ(cursors->byInfo[0], std::make_pair(std::string("(old cursors)"), 3));

    ASSERT_TRUE(entryOf(*c, 20006));
    // The script item is the one that leads to this entry; its content is not quoted, only the
    // fixed text in brackets.
    EXPECT_EQ(entryOf(*c, 20006)->byInfo[0].first, "(QuorLogo)");
    ASSERT_TRUE(entryOf(*c, 20014));
    EXPECT_EQ(entryOf(*c, 20014)->totalNumber, 1);
    ASSERT_TRUE(entryOf(*c, 20007));
    EXPECT_EQ(entryOf(*c, 20007)->byInfo[0].first, "Unknown NBA (id=999)");
    const KXImportProblems::Entry* files = entryOf(*c, 20012);
    ASSERT_TRUE(files);
    // The stack link is missing; the application is found, the empty document still counts.
    EXPECT_EQ(files->byPoints.at("003"), 1);
    EXPECT_EQ(files->byPoints.at("005"), 1);
    // A key is present only once something was counted under it, so the application that was found
    // leaves no "004" behind.
    EXPECT_FALSE(files->byPoints.contains("004"));
    // The labels' font is in the stack's font list and available.
    EXPECT_FALSE(entryOf(*c, 20008));
    EXPECT_FALSE(c->checker.isLegacyPlayerDetected());
}

TEST(LegacyProblems, FontsAndPlayerMarker)
{
    ServicesScope services;
    // With an empty list even the font that the stack names correctly is missing.
    services.fonts = {};
    // Neighbouring numbers show that the marker is compared exactly.
    for (uint16_t marker : { 19535, 19536 }) {
        SCOPED_TRACE(marker);
        StackWriter w = withFonts({ button(labelled("Go")), button(labelled("   ")) });
        w.header.newreserved2 = marker;
        auto c = check(w);
        EXPECT_EQ(c->checker.isLegacyPlayerDetected(), marker == 19536);
        // The named font is missing, and so is the fallback; a blank label is not checked.
        const KXImportProblems::Entry* fonts = entryOf(*c, 20008);
        ASSERT_TRUE(fonts);
        // One for the named font and one for the fallback. Had the blank label been checked as
        // well, the total would be higher.
        EXPECT_EQ(fonts->totalNumber, 2);
        EXPECT_EQ(fonts->byInfo[0].first, "DejaVu Sans");
        EXPECT_EQ(fonts->byInfo[1].first, "Charcoal");
    }
}

TEST(LegacyProblems, RunFontsAndTheirTraits)
{
    ServicesScope services;
    // Bold and italic DejaVu Sans exist: no problem. A run in a font that is not there falls back
    // to Arial, which the services say is missing too: told with the font's name and "Arial".
    StackWriter w = withFonts({});
    TextBox box;
    // Two runs over one text: the first starts at character 0 in font 2 with face 0x03, bold and
    // italic; the second starts at 5 in font 7 with a plain face.
    box.records.push_back({ 1, "Bold and italic", { { 0, 18, 14, 2, 0x03, 0, 0, 0 }, { 5, 18, 14, 7, 0, 0, 0, 0 } } });
    w.cards[0].items.push_back(textBox(box));
    // A second font list with its own number. Font 2 comes from the list of withFonts() and font 7
    // from this one, so the names of both must be known when the runs are checked.
    w.blobs.push_back({ fourCC("FntL"), 1, "", fontList({ { 7, "Nowhere Sans" } }) });
    auto c = check(w);
    const KXImportProblems::Entry* fonts = entryOf(*c, 20008);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->byPoints.at("001"), 1);
    EXPECT_EQ(fonts->byPoints.at("002"), 1);
    EXPECT_EQ(fonts->byInfo[0].first, "Nowhere Sans");
    EXPECT_FALSE(fonts->byPoints.contains("004"));

    // Each bit that is set adds its name and a comma with a space, also after the last: 1 gives I,
    // 2 gives B, and bit 24 gives /I. The 0x60 below is 0x20 and 0x40 together.
    EXPECT_EQ(KXOldFormatImportProblemsChecker::descriptionForFontTraitMask(0x03 | (1u << 24)), "I, B, /I, ");
    EXPECT_EQ(KXOldFormatImportProblemsChecker::descriptionForFontTraitMask(0x60), "Expanded, Condensed, ");
}

TEST(LegacyProblems, QuestionAndReport)
{
    ServicesScope services;
    // Without problems nothing is asked.
    KXImportProblems none;
    // Returns the answer that means import, without calling confirmImport.
    EXPECT_EQ(none.runUserConfirmationAlert(), 1000);
    EXPECT_EQ(services.asked, 0);
    EXPECT_EQ(none.reportTextWithFilename("Demo.stk").back(), '\n');

    // The script item ensures at least one problem; otherwise the question would be skipped and
    // the answers would have no effect.
    StackWriter w = withFonts({ button(labelled("Go", { buttonItem(kScriptItem, Bytes { 'x' }) })) });
    for (int answer : { 1000, 1001, 1002 }) {
        SCOPED_TRACE(answer);
        services.answer = answer;
        // The services live through all three rounds, so a report of one round would otherwise be
        // counted in the next.
        services.reports.clear();
        auto c = check(w);
        EXPECT_EQ(c->checker.shouldImportStack(), answer != 1001);
        EXPECT_EQ(services.reports.size(), answer == 1002 ? 1u : 0u);
        if (answer == 1002) {
            EXPECT_NE(services.reports[0].find("Demo.stk\n"), std::string::npos);
        }
    }

    // One code without infos ends with its points line; with infos, their line follows.
    KXImportProblems problems;
    // The arguments are the code, the point within it and an optional info text. Without the text
    // there is no third line in the report.
    problems.addImportingProblemForCode(20014, "001", std::nullopt);
    std::string report = problems.reportTextWithFilename("Demo.stk");
    EXPECT_TRUE(report.ends_with("1. (1)\n001:1\n")) << report;
    problems.addImportingProblemForCode(20013, "001", std::string("(old cursors)"));
    problems.addImportingProblemForCode(20013, "001", std::string("(old cursors)"));
    problems.addImportingProblemForCode(20013, "002", std::string("other"));
    report = problems.reportTextWithFilename("Demo.stk");
    // The entry for 20013 comes first although it was added last. Its 3 is the sum over its
    // points, and the repeated pair shows as 2 both in the points line and in the info line.
    EXPECT_NE(report.find("1. (3)\n001:2, 002:1\n(old cursors):2, other:1\n2. (1)\n001:1\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("[#"), std::string::npos);

    // The report stops growing soon after its limit.
    KXImportProblems many;
    // Every info text ends in its own number, so none of them merge into a row with a count. At
    // over 35 characters each they come to more than 175,000.
    for (int i = 0; i < 5000; ++i)
        many.addImportingProblemForCode(20012, "001", "/Volumes/HD/a file that is missing " + std::to_string(i));
    report = many.reportTextWithFilename("Demo.stk");
    // The text may pass the limit a little, because the check comes between pieces and not inside
    // one; 200 characters is the room allowed for that.
    EXPECT_LT(report.size(), KXImportProblems::kReportLimit + 200);
    EXPECT_EQ(report.find("[#"), std::string::npos);
}

TEST(LegacyTools, TextsPathsNamesAndFaces)
{
    auto text = [](Bytes b) { return KXOldFormatDocument::stringForImportedData(plat::Data(b.data(), b.size())); };
    EXPECT_EQ(text({ 'a', 'b' }), "ab");
    // The text ends at the first zero byte, so this one is empty but present. No bytes at all give
    // no text, which is a different result.
    EXPECT_EQ(text({ 0, 'a' }), "");
    EXPECT_EQ(text({}), std::nullopt);
    // Longer data is cut at 255 characters, the most that a length byte can express.
    EXPECT_EQ(text(Bytes(300, 'x'))->size(), 255u);
    // Bytes above 127 are read as Mac Roman, where 0xE9 is È, in UTF-8 C3 88. In Latin-1 the same
    // byte would be é.
    EXPECT_EQ(text({ 'a', 0xE9 }), "a\xC3\x88");

    EXPECT_EQ(KXOldFormatDocument::pathForApplePath("HD:Stacks:Demo"), "/Volumes/HD/Stacks/Demo");
    // Only the end is trimmed. The two leading spaces stay and are part of the name that is looked
    // up.
    EXPECT_EQ(KXOldFormatDocument::recreationItemNameFromString("  Next card \t "), "  NEXT CARD");
    EXPECT_EQ(KXOldFormatDocument::stringByTrimmingWhitespacesSuffixFromString("   "), "");

    KXOldFormatParser parser { plat::Data() };
    // The face 0x61 is bold (0x01) with 0x60. Bold becomes trait 0x02 and the other two bits give
    // 0x60 again, together 0x62.
    EXPECT_EQ(KXOldFormatDocument::fontTraitMaskForFaceStyle(0x61, parser), 0x62u);
    for (const char* key :
        { "~HTextViewAttributesUnderlineStyle", "~HTextViewAttributesOutlineStyle", "~HTextViewAttributesShadowStyle" })
        EXPECT_EQ(parser.valuesBufferObjectForKey(key).asString(), "NO") << key;
    // 0x1E holds italic (0x02), which becomes trait 0x01, and the bits for underline, outline and
    // shadow. Those three have no trait and go into the parser's values instead, as "YES" or "NO".
    EXPECT_EQ(KXOldFormatDocument::fontTraitMaskForFaceStyle(0x1E, parser), 0x01u);
    EXPECT_EQ(parser.valuesBufferObjectForKey("~HTextViewAttributesShadowStyle").asString(), "YES");

    KXOldFormatDocument document;
    // Each call advances a counter of the document, so asking twice never gives the same text.
    EXPECT_EQ(document.uniqueImportedIndexString(), "_1");
    EXPECT_EQ(document.uniqueImportedIndexString(), "_2");
    parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType");
    EXPECT_EQ(KXOldFormatDocument::userInfoWithActionKeyForKey("~soundForButton", parser), "~soundForButton~clicking");

    // Asserted, since the elements read below would not exist in a shorter list.
    ASSERT_EQ(KXOldFormatDocument::transitionsNew().size(), 28u);
    EXPECT_EQ(KXOldFormatDocument::transitionsOld().size(), 28u);
    EXPECT_EQ(KXOldFormatDocument::transitionsNew()[0], "No Transition");
    // Places 0 and 3 carry the same name, so a name does not identify a place in this list. Old
    // and new names are matched by index, which is why both lists must keep the same length and
    // order.
    EXPECT_EQ(KXOldFormatDocument::transitionsNew()[3], "No Transition");
    EXPECT_EQ(KXOldFormatDocument::transitionsOldLowCase()[2], "wipe left");
    EXPECT_EQ(document.nbaById().size(), 32u);
    EXPECT_EQ(document.nbaById()["18"].asString(), "MultipleHideShow");
}

TEST(LegacyTools, ActionsAndUserInfoForTheEventKindBeingImported)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    auto other = KXUserObject::defaultObject<KXCard>();
    auto next = plat::make<KXNextCardAction>();
    KXOldFormatParser parser { plat::Data() };
    KXActor* actor = plat::query<KXActor>(card.get());
    ASSERT_TRUE(actor);

    // No event kind, or another text: nothing is added.
    KXOldFormatDocument::addQuorActionOneItem(next.get(), card.get(), parser);
    parser.setValuesBufferObject(plat::Value("dragging"), "~ActionType");
    KXOldFormatDocument::addQuorActionOneItem(next.get(), card.get(), parser);
    EXPECT_TRUE(actor->quorActionsForEvent(KXActionEvent::click()).empty());

    parser.setValuesBufferObject(plat::Value("arriving"), "~ActionType");
    // Takes an array of objects as well as a single one. The same action is attached to both
    // cards, and only for the kind "arriving".
    KXOldFormatDocument::addQuorAction(
        next.get(), plat::Value(plat::Array { plat::Value(card), plat::Value(other) }), parser);
    EXPECT_EQ(actor->quorActionsForEvent(KXActionEvent::arrive()).size(), 1u);
    EXPECT_EQ(plat::query<KXActor>(other.get())->quorActionsForEvent(KXActionEvent::arrive()).size(), 1u);
    EXPECT_TRUE(actor->quorActionsForEvent(KXActionEvent::click()).empty());
    // Removal goes by the same event kind, so "~ActionType" must still have the value that was set
    // when the action was added.
    KXOldFormatDocument::removeQuorAction(next.get(), card.get(), parser);
    EXPECT_TRUE(actor->quorActionsForEvent(KXActionEvent::arrive()).empty());

    KXOldFormatDocument::setUserInfoWithActionTypeForObject(card.get(), plat::Value("beep"), "~soundForButton", parser);
    // The plain read shows the key that was really used. Reading through the helper alone would
    // also succeed if both sides built the same wrong key.
    EXPECT_EQ(card->userInfoForKey("~soundForButton~arriving").asString(), "beep");
    EXPECT_EQ(
        KXOldFormatDocument::userInfoWithActionTypeForObject(card.get(), "~soundForButton", parser).asString(), "beep");
}

TEST(LegacyProblems, SoundFilesMissingOrUnreadable)
{
    ServicesScope services;
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/legacy-sound-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(name) << "RIFF";
    // The key is the path after conversion from "HD:Beep". The temporary file plays the part of
    // the file found at a new place.
    services.moved["/Volumes/HD/Beep"] = name;
    // A folder found for a sound file cannot be read as one.
    services.moved["/Volumes/HD/Folder"] = "/tmp";
    StackWriter w = withFonts({ button(labelled("Go",
        { pathItem(kSoundFileItem, "HD:Beep"), pathItem(kSoundFileItem, "HD:Gone"),
            pathItem(kSoundFileItem, "HD:Folder") })) });
    auto c = check(w);
    // The check has already run the whole parse, and the file had to exist until then.
    std::remove(name);
    const KXImportProblems::Entry* missing = entryOf(*c, 20012);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->byPoints.at("006"), 1);
    EXPECT_EQ(missing->byInfo[0].first, "HD:Gone");
    const KXImportProblems::Entry* unreadable = entryOf(*c, 20011);
    ASSERT_TRUE(unreadable);
    // Only the folder counts. The four-byte file was opened and read, which is all that this check
    // asks of a sound file.
    EXPECT_EQ(unreadable->totalNumber, 1);
    EXPECT_EQ(unreadable->byPoints.at("007"), 1);
}

TEST(LegacyProblems, MovieFilesMissingOrUnplayable)
{
    ServicesScope services;
    char name[] = "/tmp/legacy-movie-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Plain text gives a file that exists and can be opened but holds no media, so it must not be
    // reported as missing.
    std::ofstream(name) << "not a movie";
    services.moved["/Volumes/HD/Film"] = name;
    StackWriter w = withFonts(
        { button(labelled("Go", { pathItem(kMovieFileItem, "HD:Film"), pathItem(kMovieFileItem, "HD:Gone") })) });
    auto c = check(w);
    std::remove(name);
    const KXImportProblems::Entry* missing = entryOf(*c, 20012);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->byPoints.at("008"), 1);
    EXPECT_EQ(missing->byInfo[0].first, "HD:Gone");
    // A file that is there but plays neither as sound nor as video.
    const KXImportProblems::Entry* unplayable = entryOf(*c, 20009);
    ASSERT_TRUE(unplayable);
    EXPECT_EQ(unplayable->byPoints.at("009"), 1);
    // The one file is counted under both points, once for each kind of playing that failed.
    EXPECT_EQ(unplayable->byPoints.at("009a"), 1);
    // The info quotes the path as the stack has it, with colons, and not the place where the file
    // was found.
    EXPECT_EQ(unplayable->byInfo[0].first, "Movie with sound, path: HD:Film");
}

TEST(LegacyTools, OldCursorsOfTheStack)
{
    // A cursor the stack carries (kept under its ID by the resources' pass) becomes the object's;
    // an ID without a cursor, and ID 0, leave the object's cursor as it was.
    auto card = KXUserObject::defaultObject<KXCard>();
    KXOldFormatParser parser { plat::Data() };
    KXOldFormatDocument document;
    document.setOldCursorHotSpot(plat::Dictionary());
    plat::Ref<KXCursor> own = KXCursor::initWithImageHotSpot(plat::PlatformImage::create({ 16, 16 }).get(), { 3, 4 });
    // The key is "CursorID_" followed by the number, so a request for ID 7 finds this entry and
    // one for ID 8 finds none.
    parser.setValuesBufferObject(plat::Value(own), "CursorID_7");
    KXCursor* before = card->quorCursor();
    // Both calls without effect come before the one for ID 7, so the card can be compared with the
    // cursor it began with.
    document.setOldCursorForObject(card.get(), 8, parser);
    document.setOldCursorForObject(card.get(), 0, parser);
    EXPECT_EQ(card->quorCursor(), before);
    document.setOldCursorForObject(card.get(), 7, parser);
    // Compares pointers: the card uses the very cursor kept in the parser's values.
    EXPECT_EQ(card->quorCursor(), own.get());
}
