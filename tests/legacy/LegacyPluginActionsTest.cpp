// The plug-in actions of older stacks: each handler over its parameter bytes, the names it keeps
// on the button for the post-correction, and the parameters it cannot read.
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatGhostWriterNBA.h"
#include "deckcore/legacy/KXOldFormatNBAText.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/library/KXAutoRecordAction.h"
#include "deckcore/library/KXAutoScrollAction.h"
#include "deckcore/library/KXButtonListerAction.h"
#include "deckcore/library/KXButtonScannerAction.h"
#include "deckcore/library/KXButtonStepperAction.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/library/KXKeyMapperAction.h"
#include "deckcore/library/KXMoveTextAction.h"
#include "deckcore/library/KXPauseAction.h"
#include "deckcore/library/KXPictureShowAction.h"
#include "deckcore/library/KXPrintCardAction.h"
#include "deckcore/library/KXQuitActions.h"
#include "deckcore/library/KXRunCommandAction.h"
#include "deckcore/library/KXSequencerAction.h"
#include "deckcore/library/KXShowMessageAction.h"
#include "deckcore/library/KXSlideShowAction.h"
#include "deckcore/library/KXStarFieldAction.h"
#include "deckcore/library/KXTextToSpeechAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Timer.h"
#include "tests/support/LegacyStackWriter.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using testsupport::legacy::Bytes;
using testsupport::legacy::put16;
using testsupport::legacy::put32;

namespace {

// The length comes from the std::string, so a zero byte inside it is passed on. A plain literal
// turned into a std::string ends at its first zero, so a caller who needs one gives the length, as
// the ExpPage and SlideShow cases do.
plat::Data text(const std::string& s) { return plat::Data(std::string_view(s)); }

// One import's document and parser, clicks being imported, and a button to attach to.
struct NBAFixture {
    // One document, parser and button serve all runs of a fixture. What a handler keeps on the
    // button stays there, so a later run with the same key overwrites it, and a check that nothing
    // was kept needs a new fixture.
    KXOldFormatDocument document;
    KXOldFormatParser parser { plat::Data() };
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();

    // The handlers read the event kind from this parser value and append it to the keys they store
    // under. The same word is written out in kept(), so the two must change together.
    NBAFixture() { parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType"); }

    // A null result means that the handler declined the parameters or that the action is of
    // another class than T. Tests that go on to read the action therefore assert it first, or
    // dereference it knowing the form is accepted.
    template <class T = KXAction> plat::Ref<T> run(const std::string& name, const plat::Data& data)
    {
        // The local Ref lives until the typed one has been built, so the raw pointer from the cast
        // is still valid when the result takes it.
        plat::Ref<KXAction> action = document.processNBAWithData(name, data, button.get(), parser);
        return plat::Ref<T>(plat::objectCast<T>(action.get()));
    }
    // Finds only what was stored per event kind, for example
    // "~textBoxNameForSpeechAction~clicking". A key stored without the suffix has to be read from
    // the button directly.
    plat::Value kept(const std::string& key) { return button->userInfoForKey(key + "~clicking"); }
    // Keeps the order of the stored array, so a comparison with Strings checks the order of the
    // names as well as their text.
    std::vector<std::string> keptStrings(const std::string& key)
    {
        std::vector<std::string> out;
        for (const plat::Value& v : kept(key).asArray()) out.push_back(v.asString());
        return out;
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST(LegacyPluginActions, EveryNameOfTheTableHasAHandler)
{
    KXOldFormatDocument document;
    const plat::Dictionary& names = document.nbaById();
    // The size and the loop work as a pair: 32 entries, with each of the keys "1" to "32" present,
    // leave no room for a stray key.
    EXPECT_EQ(names.size(), 32u);
    for (int id = 1; id <= 32; ++id) {
        // The table is keyed by the decimal text of the number, not by the number itself.
        const plat::Value& name = names[std::to_string(id)];
        ASSERT_TRUE(name.isString()) << id;
        EXPECT_TRUE(KXOldFormatDocument::hasNBAHandler(name.asString())) << name.asString();
    }
    NBAFixture f;
    // An unknown name gives a null action, which run() passes on as an empty Ref.
    EXPECT_FALSE(f.run("NoSuchAction", text("x")));
}

TEST(LegacyPluginActions, MessagesVolumeCursorPausePrint)
{
    NBAFixture f;
    // The parameters are four fields split at backslashes. The second is the style code, the third
    // the message and the fourth the button title; here code 1 becomes style 2.
    auto message = f.run<KXShowMessageAction>("ShowMessage", text("x\\1\\Hello\\OK"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageStyle(), 2);
    EXPECT_EQ(message->messageString(), "Hello");
    EXPECT_EQ(message->buttonTitle(), "OK");
    EXPECT_TRUE(message->runAsModalDialog());
    // Three fields leave the button title out, and the handler then makes no action at all.
    EXPECT_FALSE(f.run("ShowMessage", text("x\\1\\Hello")));
    // Codes and styles do not run in the same order: 0 gives 4, 1 gives 2, 2 gives 1 and 4 gives
    // 3. The code 9 ends at style 0.
    const std::pair<const char*, int> styles[] = { { "0", 4 }, { "2", 1 }, { "4", 3 }, { "9", 0 } };
    for (auto [code, style] : styles)
        EXPECT_EQ(f.run<KXShowMessageAction>("ShowMessage", text(std::string("a\\") + code + "\\m\\b"))->messageStyle(),
            style)
            << code;

    // The level is a step from 0 to 7 turned into a fraction, so 3 becomes 3/7, about 0.43, and 7
    // becomes full volume. The first check allows a tolerance because a float is compared with a
    // double.
    EXPECT_NEAR(f.run<KXSetVolumeAction>("SetVolume", text("3"))->volumeLevel(), 3.0 / 7, 1e-6);
    EXPECT_FLOAT_EQ(f.run<KXSetVolumeAction>("SetVolume", text("7"))->volumeLevel(), 1.0f);

    EXPECT_DOUBLE_EQ(f.run<KXPauseAction>("Pause", text("2.5"))->pauseDuration(), 2.5);
    // A text without a number gives a pause of one second, not of zero.
    EXPECT_DOUBLE_EQ(f.run<KXPauseAction>("Pause", text("soon"))->pauseDuration(), 1.0);

    const std::pair<const char*, int> cursor[] = { { "hide", 1 }, { "Show", 0 }, { "obscure", 2 } };
    for (auto [word, value] : cursor)
        EXPECT_EQ(f.run<KXShowHideCursorAction>("HideCursor", text(word))->changeCursorVisibilityAction(), value);
    // The default is read from a newly made action, so this check holds whatever that default is:
    // an unknown word must leave the setting untouched.
    const int unset = plat::make<KXShowHideCursorAction>()->changeCursorVisibilityAction();
    EXPECT_EQ(f.run<KXShowHideCursorAction>("HideCursor", text("toggle"))->changeCursorVisibilityAction(), unset);

    // Each word turns on one option. The print dialog stays off because its word is not in the
    // text.
    auto print = f.run<KXPrintCardAction>("PrintCard", text("setup center"));
    EXPECT_TRUE(print->showPageSetupDialog());
    EXPECT_FALSE(print->showPrintDialog());
    EXPECT_TRUE(print->centerPrintout());

    // Commands of the program only for stacks made for the legacy player.
    EXPECT_FALSE(f.run("RunCommand", text("File,Open Stack")));
    // The same text was declined just above, so this value alone makes the difference. It stays in
    // the parser, so the run after it is also made with the marker set and is declined for its
    // content.
    f.parser.setValuesBufferObject(plat::Value(19536), "stackHeader.type.newreserved2");
    EXPECT_EQ(f.run<KXRunCommandAction>("RunCommand", text("File,Open Stack"))->runCommandActionType(),
        KXRunCommandAction::OpenDocument);
    EXPECT_FALSE(f.run("RunCommand", plat::Data(std::string_view("\xE9"))));

    // Without a loadable script the action keeps no source.
    auto script = f.run<KXRunAppleScriptAction>("RunApplescript", text("\x00\x01x compiled"));
    ASSERT_TRUE(script);
    EXPECT_FALSE(script->useCustomAppleScriptSource());
}

TEST(LegacyPluginActions, WebPagesAndMail)
{
    NBAFixture f;
    struct Case {
        // The type decides which of the last two columns is checked: url for 0, a web page, and
        // mail for 1, a mail action. The other column stays empty and is not compared.
        std::string text;
        int type;
        std::string url, mail;
    } cases[] = {
        { "www.example.org", 0, "http://www.example.org", "" },
        { "https://x.org", 0, "https://x.org", "" },
        { "mailto:A@b.org", 1, "", "A@b.org" },
        { std::string("x.org\0", 6), 0, "http://x.org", "" },
    };
    for (const Case& c : cases) {
        auto action = f.run<KXGoToURLAction>("ExpPage", text(c.text));
        ASSERT_TRUE(action) << c.text;
        EXPECT_EQ(action->URLType(), c.type) << c.text;
        if (c.type == 1)
            EXPECT_EQ(action->sendMailAction()->quorEmailAddress(), c.mail);
        else
            EXPECT_EQ(action->openWebPageAction()->URL()->absoluteString(), c.url);
    }
}

TEST(LegacyPluginActions, NamesKeptForThePostCorrection)
{
    NBAFixture f;
    // The two names are separated by a carriage return and kept in upper case, the form in which
    // item names are looked up later.
    auto move = f.run<KXMoveTextAction>("TextMove", text("from\rto"));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->sourceAction(), KXMoveTextAction::Copy);
    EXPECT_EQ(f.keptStrings("~textBoxNamesForTextMoveNBA"), (Strings { "FROM", "TO" }));
    // Compares pointers: the object kept for the post-correction has to be the very action that
    // was returned, since changes made to it later must reach the attached one.
    EXPECT_EQ(f.kept("~actionForTextMoveNBA").asObject(), move.get());
    // The handler wants a source and a target; a third name makes it decline.
    EXPECT_FALSE(f.run("TextMove", text("one\rtwo\rthree")));

    // Each line is one entry. Runs of spaces shrink to one, so "show  graphic   logo" is kept as
    // "SHOW GRAPHIC LOGO".
    auto hideShow = f.run("MultipleHideShow", text("show  graphic   logo\rhide button b"));
    EXPECT_EQ(f.keptStrings("~itemNamesForMultipleHideShowNBA"), (Strings { "SHOW GRAPHIC LOGO", "HIDE BUTTON B" }));
    EXPECT_EQ(f.kept("~actionForMultipleHideShowNBA").asObject(), hideShow.get());

    f.run("ButtonRunner", text("one\rtwo"));
    EXPECT_EQ(f.keptStrings("~itemsIdsButtonRunnerNBA"), (Strings { "ONE", "TWO" }));
    // These words keep their case, unlike the item names of the other handlers.
    f.run("SpeechRecognition", text("Yes\rNo"));
    EXPECT_EQ(f.keptStrings("~buttonNamesForSpeechRecognitionNBA"), (Strings { "Yes", "No" }));
    f.run("MovieController", text("stepback"));
    EXPECT_EQ(f.kept("~actionForMovieControllerNBA").asObject<KXMovieControllerAction>()->movieCommand(), 3);

    // The auto-type text stays on the button itself, not per event kind.
    auto type = f.run<KXGhostWriterAction>("AutoType", text("Hi{slow}there@"));
    // Read straight from the button, because kept() would add "~clicking" and miss the entry.
    EXPECT_EQ(f.button->userInfoForKey("~actionForAutoTypeNBA").asObject(), type.get());
    // The text is stored unparsed, braces and all. Splitting it into commands needs a card on
    // which to find the target boxes, and is a separate step.
    EXPECT_EQ(f.button->userInfoForKey("~textForTypeForAutoTypeNBA").asString(), "Hi{slow}there@");

    // Hide-show 2: one entry, the effects from the transition list, quarter seconds at least 0.05.
    Bytes block;
    put16(block, 2); // graphic
    put16(block, 1); // show
    // The length byte ends the name: it says 4, so the two spaces written after "Logo" are not
    // part of it.
    block.push_back(4);
    for (char c : std::string("Logo  ")) block.push_back(uint8_t(c));
    // Pads the name's field so that the four numbers start at byte 20. With their eight bytes an
    // entry takes 28.
    block.resize(20, 0);
    put16(block, 3); // hide transition
    put16(block, 0); // show transition
    // Durations are counted in quarter seconds. 8 gives 2.0 seconds, and 0 is raised to the least
    // value of 0.05.
    put16(block, 0); // hide duration
    put16(block, 8); // show duration
    f.run("HideShow2", plat::Data(block.data(), block.size()));
    // The list replaces the two entries that the earlier MultipleHideShow run left under this same
    // key.
    EXPECT_EQ(f.keptStrings("~itemNamesForMultipleHideShowNBA"), (Strings { "SHOW GRAPHIC LOGO" }));
    const plat::Dictionary show = f.kept("~showEffectSettingsForMultipleHideShowNBA").asDictionary();
    const plat::Dictionary hide = f.kept("~hideEffectSettingsForMultipleHideShowNBA").asDictionary();
    EXPECT_DOUBLE_EQ(show[KXShowHideTransitionDurationKey].asDouble(), 2.0);
    EXPECT_DOUBLE_EQ(hide[KXShowHideTransitionDurationKey].asDouble(), 0.05);
    EXPECT_EQ(show[KXShowHideTransitionNameKey].asString(), KXOldFormatDocument::transitionsNew().at(0));
    EXPECT_EQ(hide[KXShowHideTransitionNameKey].asString(), KXOldFormatDocument::transitionsNew().at(3));

    // 27 bytes are one short of an entry: the action is still made but no names are kept. The new
    // fixture matters, since the button of f already holds names under this key.
    NBAFixture short27;
    EXPECT_TRUE(short27.run<KXShowHideObjectAction>("HideShow2", plat::Data(block.data(), 27)));
    EXPECT_TRUE(short27.kept("~itemNamesForMultipleHideShowNBA").isNull());
}

TEST(LegacyPluginActions, SpecialAccess)
{
    NBAFixture f;
    // The numbers stand in fixed columns starting at 0, 5, 10 and 15, with the sound's name from
    // 18 on, so the spaces in the text count. Delays are in sixtieths of a second: 30 gives 0.5
    // and 60 gives 1.0.
    auto scanner = f.run<KXButtonScannerAction>("ButtonScanner", text("30   60   2    1  beep"));
    ASSERT_TRUE(scanner);
    EXPECT_FLOAT_EQ(scanner->scanDelay(), 0.5f);
    EXPECT_FLOAT_EQ(scanner->resetDelay(), 1.0f);
    EXPECT_EQ(scanner->scanCyclesCount(), 2u);
    EXPECT_EQ(scanner->audioCueType(), KXSpecialAccessAudioCueCustom);
    EXPECT_EQ(f.kept("~soundNameForButtonScannerNBAKey").asString(), "beep");
    // A text that stops inside the columns reads what it reaches.
    auto shortScan = f.run<KXButtonScannerAction>("ButtonScanner", text("12"));
    // 12 sixtieths are 0.2 seconds. The columns that the text does not reach leave the audio cue
    // at none.
    EXPECT_FLOAT_EQ(shortScan->scanDelay(), 0.2f);
    EXPECT_EQ(shortScan->audioCueType(), KXSpecialAccessAudioCueNone);

    // The part before the semicolon is the audio cue, the part after it the button names. Both
    // commas and returns separate names; spaces around a name and empty names are dropped, which
    // leaves three.
    auto stepper = f.run<KXButtonStepperAction>("ButtonStepper", text("None;A, B\r\rC"));
    EXPECT_EQ(stepper->audioCueType(), KXSpecialAccessAudioCueNone);
    EXPECT_EQ(f.keptStrings("~ButtonNamesForButtonStepperNBAKey"), (Strings { "A", "B", "C" }));

    // Three words come before the semicolon: the delay in sixtieths (120 gives 2 seconds), On or
    // Off for repeating, and the cue.
    auto lister = f.run<KXButtonListerAction>("ButtonLister", text("120 On buttonName;X"));
    EXPECT_FLOAT_EQ(lister->performDelay(), 2.0f);
    EXPECT_TRUE(lister->shouldRepeat());
    EXPECT_EQ(lister->audioCueType(), KXSpecialAccessAudioCueButtonName);
    EXPECT_EQ(f.keptStrings("~ButtonNamesForButtonListerNBAKey"), (Strings { "X" }));
    // A cue word that is not one of the known kinds, here "chime", is taken as the name of a sound
    // and kept for later.
    f.run("ButtonLister", text("0 Off chime;Y"));
    EXPECT_EQ(f.kept("~soundNameForButtonListerNBAKey").asString(), "chime");

    // Key mapper: names through the table, "*" for the Command key, a title seen twice skipped.
    auto keys = f.run<KXKeyMapperAction>("KeyMapper", text("up\\Next\r*q\\Quit\rx\\Next\r\rbad line"));
    const plat::Array& mappings = keys->keyMappings();
    // Of five lines two remain: the third repeats the title "Next", the fourth is empty and the
    // fifth has no backslash.
    ASSERT_EQ(mappings.size(), 2u);
    // A key given by name is stored as a character code, while "*q" is stored as the character "q"
    // with the star taken off and turned into the Command flag.
    EXPECT_EQ(mappings[0][KXKeyMapperActionCharacterCodeKey].asInt(), 0xF700);
    EXPECT_EQ(mappings[0][KXKeyMapperActionObjectTitleKey].asString(), "Next");
    EXPECT_FALSE(mappings[0][KXKeyMapperActionUseCommandKeyKey].asBool());
    EXPECT_EQ(mappings[1][KXKeyMapperActionCharacterKey].asString(), "q");
    EXPECT_TRUE(mappings[1][KXKeyMapperActionUseCommandKeyKey].asBool());

    // The first 256 bytes hold a length byte and up to 255 characters of the text box's name. Two
    // 16-bit numbers follow, high byte first: the pitch at 256 and the rate at 258.
    Bytes speech(268, 0);
    speech[0] = 5;
    std::memcpy(&speech[1], "Notes", 5);
    speech[256] = 0, speech[257] = 17; // pitch +1
    speech[258] = 0, speech[259] = 3; // rate: other
    auto speak = f.run<KXTextToSpeechAction>("BlabberMouth", plat::Data(speech.data(), speech.size()));
    ASSERT_TRUE(speak);
    EXPECT_EQ(speak->relativeSpeechPitch(), 1);
    // The stored rate 3 comes out as -2, so the number is mapped and not passed through.
    EXPECT_EQ(speak->relativeSpeechRate(), -2);
    EXPECT_EQ(f.kept("~textBoxNameForSpeechAction").asString(), "Notes");
    // The whole block of 268 bytes is required, although the last field set here ends at byte 259.
    EXPECT_FALSE(f.run("BlabberMouth", plat::Data(speech.data(), 267)));
}

TEST(LegacyPluginActions, ShowsAndRecording)
{
    NBAFixture f;
    // The transition's name may have one word or two, and the speed, delay and three flags after
    // it must be found in both cases. Slow stands for 2 seconds and Fast for 0.5; the number after
    // it is the slide's own delay.
    auto wipe = f.run<KXSlideShowAction>("SlideShow", text("Wipe Left Slow 2 false false false x"));
    ASSERT_TRUE(wipe && wipe->slideTransition());
    EXPECT_EQ(wipe->slideTransition()->name(), "Wipe Left");
    EXPECT_DOUBLE_EQ(wipe->slideTransition()->duration(), 2.0);
    EXPECT_DOUBLE_EQ(wipe->slideDuration(), 2.0);

    // The explicit length of 33 takes in 32 characters and the zero byte at the end, which here
    // stands where the first text has its "x".
    auto dissolve = f.run<KXSlideShowAction>("SlideShow", text(std::string("Dissolve Fast 3 true false true \0", 33)));
    ASSERT_TRUE(dissolve->slideTransition());
    // No transition has the old name: the new name at the old name's place.
    const std::vector<std::string>& old = KXOldFormatDocument::transitionsOldLowCase();
    // The list searched is the lower-case one, so the name is given in lower case too.
    const size_t at = size_t(std::find(old.begin(), old.end(), "dissolve") - old.begin());
    // A name that is not found gives the list's size as its place, so this stops the test before
    // that place is used as an index.
    ASSERT_LT(at, old.size());
    EXPECT_EQ(dissolve->slideTransition()->name(), KXOldFormatDocument::transitionsNew().at(at));
    EXPECT_DOUBLE_EQ(dissolve->slideTransition()->duration(), 0.5);
    EXPECT_DOUBLE_EQ(dissolve->slideDuration(), 3);
    // The three flags are read in this order: return to the first card, click on the exit card,
    // loop. The text has true, false, true.
    EXPECT_TRUE(dissolve->returnsToOriginalCard());
    EXPECT_FALSE(dissolve->useClickOnExitCard());
    EXPECT_TRUE(dissolve->loopSlideShow());
    // Too few words for the tail: as made.
    auto asMade = plat::make<KXSlideShowAction>();
    // The expected value comes from an untouched action, so the 7 in this text must not have been
    // read as a delay.
    auto tooShort = f.run<KXSlideShowAction>("SlideShow", text("a b c 7 e"));
    EXPECT_DOUBLE_EQ(tooShort->slideDuration(), asMade->slideDuration());

    // Binary form: 44-byte records of item number and delay; a record cut short is not read.
    Bytes records(44, 0);
    // The delay is in two parts: byte 41 holds 2 whole seconds, bytes 42 and 43 hold 0x01F4, which
    // is 500 thousandths. Together they make 2.5.
    records[33] = 7, records[41] = 2, records[42] = 0x01, records[43] = 0xF4; // item 7, 2.5 s
    records.resize(60, 0);
    // The same handler name covers two forms. Text gives a KXSlideShowAction, binary data a
    // KXSequencerAction, and the cast in run() shows which form was recognized.
    auto sequencer = f.run<KXSequencerAction>("SlideShow", plat::Data(records.data(), records.size()));
    ASSERT_TRUE(sequencer);
    const plat::Dictionary items = f.kept("~itemIdsForSequencerNBA").asDictionary();
    EXPECT_EQ(items.size(), 1u);
    // The items are keyed by the decimal text of their number.
    EXPECT_DOUBLE_EQ(items["7"].asDouble(), 2.5);
    // Empty data counts as the binary form without records. The kept dictionary is replaced by an
    // empty one, so item 7 of the run before is gone.
    f.run("SlideShow", plat::Data());
    EXPECT_EQ(f.kept("~itemIdsForSequencerNBA").asDictionary().size(), 0u);
    EXPECT_TRUE(f.kept("~actionForSequencerNBA").asObject<KXSequencerAction>());

    const std::string show = "+L +P +T3 HD:Pictures:Show";
    // The text follows a byte with its length. Options come first, "+T3" being the delay of 3
    // seconds, and the rest is a colon path whose first part names the volume.
    Bytes pictures { uint8_t(show.size()) };
    pictures.insert(pictures.end(), show.begin(), show.end());
    auto pictureShow = f.run<KXPictureShowAction>("PictureShow", plat::Data(pictures.data(), pictures.size()));
    ASSERT_TRUE(pictureShow);
    EXPECT_TRUE(pictureShow->loopPictureShow());
    EXPECT_FALSE(pictureShow->leavesLastPictureOnExit());
    EXPECT_TRUE(pictureShow->showsFilenameOnPicture());
    EXPECT_DOUBLE_EQ(pictureShow->timeDelay(), 3);
    EXPECT_EQ(
        pictureShow->URL()->absoluteString(), KXURL::fileURLWithPath("/Volumes/HD/Pictures/Show")->absoluteString());
    // The first two texts have a length byte one greater than what follows it: 5 for four
    // characters and 9 for eight. The third has the right length, 4, but no "+T" option.
    for (std::string bad : { std::string("\x05+T3 "), std::string("\x09+L +T3 x"), std::string("\x04+L x") })
        EXPECT_FALSE(f.run("PictureShow", text(bad))) << bad;

    // The name is everything after the fourth word, so the space in "my take" survives.
    auto record = f.run<KXAutoRecordAction>("AutoRecord", text("5 medium good NONE my take"));
    EXPECT_DOUBLE_EQ(record->recordTime(), 5);
    EXPECT_EQ(record->sensitivityLevel(), 1);
    EXPECT_EQ(record->recordName(), "my take");

    struct Star {
        const char* text;
        int mode;
        double seconds;
    } stars[] = { { "0", 0, 0 }, { "15", 1, 15 }, { "x 5", 1, 5 }, { "x 0", 1, 1 }, { "", 0, 0 } };
    // A time above zero selects mode 1, and a number after a first word is read as the time. Then
    // a zero becomes one second, as in "x 0", while a lone "0" or an empty text gives mode 0
    // without a time.
    for (const Star& s : stars) {
        auto star = f.run<KXStarFieldAction>("StarField", text(s.text));
        EXPECT_EQ(star->starFieldDurationMode(), s.mode) << s.text;
        EXPECT_DOUBLE_EQ(star->starFieldDuration(), s.seconds) << s.text;
    }
}

TEST(LegacyPluginActions, CreditsScrollInBothForms)
{
    NBAFixture f;
    // Text form: the box's name in 16 characters, then speed, steps and flags (lines, 3 pixels,
    // clicks ignored, horizontally).
    auto scroll
        = f.run<KXAutoScrollAction>("CreditsScroll", text("Credits         20   100  " + std::to_string(0x0B03)));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->stepsPerSecond(), 20);
    EXPECT_EQ(scroll->numberOfSteps(), 100);
    // The amount is the low byte of the flag number: 0x0B03 has 3 there, and the switches sit in
    // the high byte.
    EXPECT_EQ(scroll->scrollAmount(), 3);
    EXPECT_EQ(scroll->scrollUnits(), 1);
    EXPECT_EQ(scroll->scrollDirection(), 1);
    EXPECT_TRUE(scroll->ignoreMouseClicks());
    // The spaces that fill the name's 16 characters are removed before it is kept in upper case.
    EXPECT_EQ(f.kept("~textBoxNameForScrollCreditNBA").asString(), "CREDITS");

    Bytes binary;
    // The binary form has the steps before the speed, the reverse of the text form. Both values
    // differ here, so a swap would show.
    put16(binary, 50); // steps
    put16(binary, 10); // speed
    put16(binary, 2); // pixels
    // The two forms must agree in the result: a 1 in this field leads to scroll unit 0, and the
    // lines flag of the text form leads to unit 1.
    put16(binary, 1); // pixels, not lines
    binary.push_back(5);
    for (char c : std::string("Names")) binary.push_back(uint8_t(c));
    // Fills the name's field up to 16 bytes behind the four numbers, 24 bytes in all.
    binary.resize(24, 0);
    auto fromBytes = f.run<KXAutoScrollAction>("CreditsScroll", plat::Data(binary.data(), binary.size()));
    EXPECT_EQ(fromBytes->numberOfSteps(), 50);
    EXPECT_EQ(fromBytes->stepsPerSecond(), 10);
    EXPECT_EQ(fromBytes->scrollUnits(), 0);
    EXPECT_FALSE(fromBytes->ignoreMouseClicks());
    EXPECT_EQ(f.kept("~textBoxNameForScrollCreditNBA").asString(), "NAMES");
}

TEST(LegacyPluginActions, AutoTypeCommands)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    auto box = KXUserObject::defaultObject<KXButtonObject>();
    // The target is looked up by this key in the card's user info. The key's own text says FIELD,
    // so a button object serves as the box. "{notes }" has to be trimmed and put in upper case to
    // match "NOTES".
    card->setUserInfoForKey(plat::Value(box), "~itemShortName_NOTES_type_FIELD");
    auto commands
        = KXOldFormatGhostWriterNBA::ghostWriterActionCommandsForString("Hi{slow}there@{notes }x{goto}", card.get());
    // The string falls into seven pieces: "Hi", slow, "there", "@", notes, "x" and goto. Text
    // between braces is a command, "@" is a backspace, and the rest is typed as it stands.
    ASSERT_EQ(commands.size(), 7u);
    EXPECT_EQ(plat::objectCast<KXGhostWriterTypeTextCommand>(commands[0].get())->stringToType(), "Hi");
    EXPECT_EQ(plat::objectCast<KXGhostWriterSpeedCommand>(commands[1].get())->speed(), 5);
    EXPECT_EQ(plat::objectCast<KXGhostWriterTypeTextCommand>(commands[2].get())->stringToType(), "there");
    EXPECT_EQ(plat::objectCast<KXGhostWriterStuffCommand>(commands[3].get())->stuffType(), KXGhostWriterBackspace);
    EXPECT_EQ(plat::objectCast<KXGhostWriterTargetCommand>(commands[4].get())->targetObjectUID(), box->UID());
    EXPECT_EQ(plat::objectCast<KXGhostWriterTypeTextCommand>(commands[5].get())->stringToType(), "x");
    // A box the card does not have: a target without one.
    auto missing = plat::objectCast<KXGhostWriterTargetCommand>(commands[6].get());
    // Asserted separately from the UID: the command itself must exist even though its target does
    // not.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->targetObjectUID());
}

TEST(LegacyPluginActions, NumbersAsTheOlderProductReadThem)
{
    struct Case {
        const char* text;
        // Reading stops at the first character that does not fit, so "2.5e1x" is 2. Without digits
        // the result is 0, and a number too large is held at INT32_MAX.
        int32_t integer;
        // No value means that no number was found, which the integer reading cannot tell from a
        // real 0. The exponent is read as well: "2.5e1x" gives 25.
        std::optional<double> scanned;
    } cases[] = {
        { "  -12abc", -12, -12.0 },
        { "2.5e1x", 2, 25.0 },
        { ".5", 0, 0.5 },
        { "+7", 7, 7.0 },
        { ".", 0, std::nullopt },
        { "x5", 0, std::nullopt },
        { "99999999999", INT32_MAX, 99999999999.0 },
        { "", 0, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXOldFormatNBAIntValue(c.text), c.integer) << c.text;
        EXPECT_EQ(KXOldFormatNBAScanDouble(c.text), c.scanned) << c.text;
    }
    EXPECT_EQ(KXOldFormatNBAWords("  a  b "), (Strings { "a", "b" }));
    // Splitting keeps empty pieces, so fields found by position, such as those of ShowMessage, do
    // not shift when one is empty. Splitting into words drops them.
    EXPECT_EQ(KXOldFormatNBASplit("a\\\\b", "\\"), (Strings { "a", "", "b" }));
    EXPECT_EQ(KXOldFormatNBATrim("\r, A ,\n", "\r\n, "), "A");
}
