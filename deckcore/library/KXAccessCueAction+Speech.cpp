// What the special-access actions ask of speech: spoken titles through the speech manager, and
// titles spoken into sound files for the web export.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/library/KXAccessCueAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Format.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <chrono>

// Names this action as the requestor, which is how cancelPreviousSpeak later picks out its speech
// and leaves that of others alone.
void KXSpecialAccessAction::speakText(const std::string& text)
{
    VLMSpeechManager::sharedSpeechManager()->speakString(text, false, false, true, this);
}

void KXSpecialAccessAction::cancelPreviousSpeak()
{
    if (VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManagerIfMade())
        manager->cancelAllSpeechRequestedByObject(this);
}

// The destructor calls this, so the manager is told before the pointer it got from speakText goes
// stale.
void KXSpecialAccessAction::requestorWillBecomeInvalid()
{
    if (VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManagerIfMade())
        manager->requestorWillBecomeInvalid(this);
}

namespace {

// Hears the end of one text written into its file.
struct FileSpeaking : plat::SpeechSynthesizerDelegate {
    // Kept apart from success: a report of speech that was broken off ends the wait too, but
    // yields no file.
    bool done = false;
    bool success = false;
    void speechSynthesizerDidFinishSpeaking(plat::SpeechSynthesizer*, bool completed) override
    {
        done = true;
        success = completed;
    }
};

// Speaks `title` into a new temporary AIFF file; its path, or nothing when the file could not be
// made. Waits on the main run loop for the synthesizer's report (the export runs on the main
// thread), at most a minute of real time a title.
std::optional<std::string> spokenTitleFile(plat::SpeechSynthesizer* synthesizer, const std::string& title)
{
    std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension("aiff");
    if (!path) {
        plat::log("The web export cannot speak a button's title: there is no temporary folder.");
        return std::nullopt;
    }
    FileSpeaking report;
    // The report lives on this function's stack, so each way out from here on must clear the
    // delegate first.
    synthesizer->setDelegate(&report);
    if (!synthesizer->startSpeakingStringToFile(title, *path)) {
        synthesizer->setDelegate(nullptr);
        plat::logFormat("The web export cannot speak the button title \"%@\" into a file.", { title });
        return std::nullopt;
    }
    // A steady clock, so that setting the system's time during the export neither shortens nor
    // stretches the wait.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Short turns of the loop, so that the flag and the deadline are looked at again even when
    // nothing arrives.
    while (!report.done && std::chrono::steady_clock::now() < giveUp)
        plat::RunLoop::main()->runInMode(plat::DefaultRunLoopMode, 0.1, true);
    if (!report.done) synthesizer->stopSpeaking();
    synthesizer->setDelegate(nullptr);
    // Only a report sets success, so a title that timed out without one is dropped here like a
    // failed one.
    if (!report.success) {
        plat::logFormat("The web export could not finish speaking the button title \"%@\".", { title });
        return std::nullopt;
    }
    return path;
}

} // namespace

// Speaks the titles one after another with a single synthesizer and gives one entry for each
// button whose title reached a file. The caller puts the list under "src" in the action's web
// dictionary. Without a synthesizer the list is empty and the export goes on.
plat::Array KXSpecialAccessAction::spokenTitleEntriesForHTML5(plat::Object* context)
{
    plat::Array entries;
    plat::Ref<plat::SpeechSynthesizer> synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    if (!synthesizer) {
        plat::log("The web export cannot speak the buttons' titles: no speech synthesizer.");
        return entries;
    }
    auto* exporter = plat::query<KXHTML5ExportContext>(context);
    for (const plat::Ref<plat::Object>& button : availableButtons()) {
        if (!canUseObject(button.get())) continue;
        auto* titled = plat::query<KXTitleAttributes>(button.get());
        const std::string title = titled ? titled->title() : std::string();
        if (title.empty()) continue;
        std::optional<std::string> path = spokenTitleFile(synthesizer.get(), title);
        // A title that fails costs only its own entry; the remaining buttons are still spoken.
        if (!path) continue;
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithPath(*path);
        if (!media) continue;
        // Without an export context the entries are still built, but no media is handed over.
        if (exporter) exporter->addMedia(media.get());
        auto* object = plat::query<KXObjectAttributes>(button.get());
        KXUID* uid = object ? object->quorUID() : nullptr;
        // Pairs the button with its sound. A button without a UID gets an empty "object" text
        // rather than losing its entry.
        entries.push_back(plat::Value(plat::Dictionary {
            { "object", plat::Value(uid ? uid->stringValue() : std::string()) },
            { "src", plat::Value("Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get())) },
        }));
    }
    return entries;
}
