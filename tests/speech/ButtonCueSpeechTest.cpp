// The spoken cue of the button scanner and stepper: highlighted buttons' titles through the speech
// manager (over a scripted channel), and the web export's titles spoken into AIFF files by
// espeak-ng.
#include "../support/MainLoopWaiting.h"
#include "ScriptedSpeechChannel.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXButtonScannerAction.h"
#include "deckcore/library/KXButtonStepperAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The export's driver as the actions see it: it keeps the media handed to it.
class SpecialAccessExportRecorder : public plat::Object, public KXHTML5ExportContext {
    // Goes together with the class definition further down, which has to stand outside the unnamed
    // namespace's block and registers the export protocol.
    QUOR_OBJECT(SpecialAccessExportRecorder, plat::Object)
public:
    const std::string& documentType() const override
    {
        // The function returns a reference, so the string has to outlive the call.
        static const std::string type = "KXHTML5DocumentType";
        return type;
    }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
    // Holds a reference to each media object, so the test can still ask for its file after the
    // export call has returned.
    void addMedia(KXNewMedia* media) override { added.emplace_back(media); }
    std::vector<plat::Ref<KXNewMedia>> added;
};

// The speech manager is one shared object, so it is reset before and after each test to keep
// queued titles from reaching the next one.
class ButtonCueSpeech : public ::testing::Test {
protected:
    void SetUp() override { VLMSpeechManager::sharedSpeechManager()->resetForTesting(); }
    void TearDown() override
    {
        VLMSpeechManager::sharedSpeechManager()->resetForTesting();
        // Gives work still waiting on the main loop a chance to run here and not in the middle of
        // the following test.
        quortest::runMainPass();
    }
    plat::Ref<KXButtonObject> titled(const std::string& title)
    {
        auto button = KXUserObject::defaultObject<KXButtonObject>();
        button->setTitle(title);
        return button;
    }
    plat::AutoreleasePool pool;
};

} // namespace

QUOR_DEFINE_CLASS(SpecialAccessExportRecorder, "SpecialAccessExportRecorder",
    [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

TEST_F(ButtonCueSpeech, MovingQuicklyOverThreeButtonsSpeaksOnlyTheLastInFull)
{
    // Puts scripted channels in place of real speech for this scope. It has to come before the
    // first title is spoken, and the titles then end up in the channel's list.
    testsupport::ScopedScriptedChannels channels;
    auto action = plat::make<KXButtonStepperAction>();
    action->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    plat::Ref<KXButtonObject> buttons[] = { titled("One"), titled("Two"), titled("Three") };
    // The three highlights follow each other without a pass of the main loop, as when somebody
    // moves on faster than a title can be spoken.
    for (const auto& button : buttons) action->highlightObject(button.get());
    testsupport::ScriptedSpeechChannel* channel = channels.speaker();
    ASSERT_TRUE(channel);
    // "One" began and was cut at once; "Two" was dropped before its turn.
    EXPECT_EQ(channel->spoken, std::vector<std::string>({ "One" }));
    EXPECT_FALSE(channel->stops.empty());
    EXPECT_EQ(channel->stops.front(), "immediate");
    // The replacement title starts from the main loop, so the test has to run it until a second
    // title arrives.
    ASSERT_TRUE(quortest::runMainUntil([&] { return channel->spoken.size() == 2; }));
    EXPECT_EQ(channel->spoken.back(), "Three");
    const size_t stopsBefore = channel->stops.size();
    // The scripted channel does not finish a title by itself. The test says when it has been
    // heard, and no further stop may be recorded after that.
    channel->finish();
    ASSERT_TRUE(quortest::runMainUntil([] { return !VLMSpeechManager::sharedSpeechManager()->isSpeaking(); }));
    EXPECT_EQ(channel->stops.size(), stopsBefore) << "the last title is heard to its end";

    // The action going away: nothing it asked for is spoken any more, and nothing reaches it.
    action->highlightObject(buttons[0].get());
    // Drops the last reference while a title is still asked for. Speech must come to rest without
    // the action there to receive anything.
    action = nullptr;
    ASSERT_TRUE(quortest::runMainUntil([] { return !VLMSpeechManager::sharedSpeechManager()->isSpeaking(); }));
}

// Exports the scanner as a dictionary and checks it against the media handed to the recorder. Each
// titled button gets an entry with its UID and the path of a sound file, and both lists have the
// same order.
TEST_F(ButtonCueSpeech, TheWebFormOfTheSpokenCueHasOneSpokenFileForEachTitledButton)
{
    auto document = plat::make<KXDocument>();
    KXStack* stack = document->stack();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    // The middle button has no title, so there is nothing to speak and it must not leave an empty
    // entry behind.
    plat::Ref<KXButtonObject> buttons[] = { titled("Next card"), titled(""), titled("Go back") };
    for (const auto& button : buttons) card->addChild(button.get());
    auto scanner = plat::make<KXButtonScannerAction>();
    scanner->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    scanner->addActionEvent(KXActionEvent::arrive());
    // The scanner has to belong to the card, since no buttons are passed to the export call
    // itself.
    card->actor()->setActions({ scanner });

    auto exporter = plat::make<SpecialAccessExportRecorder>();
    plat::Value web = scanner->HTML5DictionaryRepresentationInContext(exporter.get());
    EXPECT_EQ(web["audioCueType"].asString(), "1");
    ASSERT_TRUE(web["src"].isArray());
    ASSERT_EQ(web["src"].count(), 2u);
    ASSERT_EQ(exporter->added.size(), 2u);
    // The first and third button: the untitled one is skipped without disturbing the order.
    const KXButtonObject* expected[] = { buttons[0].get(), buttons[2].get() };
    for (size_t i = 0; i < 2; ++i) {
        const plat::Value& entry = web["src"][i];
        EXPECT_EQ(entry["object"].asString(), const_cast<KXButtonObject*>(expected[i])->UID()->stringValue());
        KXNewMedia* media = exporter->added[i].get();
        std::string uid = media->mediaUID()->stringValue();
        // The file is named by the UID in lower case. The parameter is an unsigned char because
        // tolower() is undefined for negative values.
        std::transform(uid.begin(), uid.end(), uid.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(entry["src"].asString(), "Resources/" + uid + ".aiff");
        std::optional<std::string> path = media->fullPathToMediaFile();
        ASSERT_TRUE(path);
        char head[4] = {};
        // An AIFF file begins with the four letters "FORM". If the file could not be read, head
        // stays zero and the comparison fails.
        std::ifstream(*path, std::ios::binary).read(head, 4);
        EXPECT_EQ(std::string(head, 4), "FORM");
        // Far more than the headers alone would take, so the file must hold sound data.
        EXPECT_GT(std::filesystem::file_size(*path), 4000u) << "a spoken title";
        std::filesystem::remove(*path);
    }
}
