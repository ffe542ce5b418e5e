/*
 * Finds media in a document's stack that cannot be stored and asks the user, one medium at a time,
 * whether to find a replacement, skip it or cancel. validateMediaWithError() goes through sounds,
 * then movies of actions, then movie objects; each phase gathers its invalid media with their
 * users and gives the list to validatePhase(), which shows the alerts and sends find and skip
 * answers to repair(). The repairs of one validation share one undo group, opened at the first of
 * them and closed at the end. The open panel comes from an installed runner; without one, find
 * ends in removal just as skip does.
 */
#include "deckcore/document/KXMediaValidator.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXMoviesInUseProvider.h"
#include "deckcore/document/KXSoundsInUseProvider.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXMediaValidator, "KXMediaValidator")

namespace {

// One runner serves the whole process. It starts out empty, which findNewMediaForOldMedia() tests
// before calling it.
KXMediaValidator::OpenPanelRunner& openPanelRunner()
{
    static KXMediaValidator::OpenPanelRunner runner;
    return runner;
}

// Adds `user` to the entry of `media` when the media cannot be stored (entries in first-seen order).
template <class Entries> void addUserIfCannotStore(Entries& entries, KXNewMedia* media, plat::Object* user)
{
    if (!media || KXMediaValidator::canStoreMedia(media)) return;
    // Entries are matched by object identity, so one medium used by three actions gives one entry
    // with three users, and one alert instead of three.
    for (auto& entry : entries)
        if (entry.media.get() == media) {
            // An action that uses the same medium twice is listed once; repair() walks through its
            // items itself.
            for (const auto& known : entry.users)
                if (known.get() == user) return;
            entry.users.emplace_back(user);
            return;
        }
    entries.push_back({ plat::Ref<KXNewMedia>(media), { plat::Ref<plat::Object>(user) } });
}

} // namespace

void KXMediaValidator::setOpenPanelRunner(OpenPanelRunner runner) { openPanelRunner() = std::move(runner); }

// A null document is accepted: validation then succeeds without looking at anything.
plat::Ref<KXMediaValidator> KXMediaValidator::mediaValidatorForDocument(KXDocument* document)
{
    auto validator = plat::make<KXMediaValidator>();
    validator->document_ = document;
    return validator;
}

// Null counts as not storable here, yet addUserIfCannotStore() drops null before asking, so an
// item without media raises no alert.
bool KXMediaValidator::canStoreMedia(const KXNewMedia* media) { return media && media->isValid(); }

// The result is false only after a cancel answer. Media that were skipped, or for which no
// replacement was found, still give true.
bool KXMediaValidator::validateMediaWithError(plat::Error* error)
{
    if (!document_) return true;
    // The alerts run modally, and outside references could go away meanwhile; these two keep the
    // validator and the document until the undo settings are restored.
    plat::Ref<KXMediaValidator> keep(this);
    plat::Ref<KXDocument> keepDocument(document_);
    KXStack* stack = document_->existingStack();
    if (!stack) return true;
    plat::UndoManager* undo = document_->undoManager();
    const bool groupedByEvent = undo->groupsByEvent();
    // With grouping by event off, the repairs are held together by the group that
    // openUndoGroupIfNeeded() opens. The old setting is put back at the end, so a return added in
    // between would leave it off.
    undo->setGroupsByEvent(false);

    bool completed = true;
    {
        // The list is complete before the first alert appears, because the repairs change the very
        // sounds being walked here.
        std::vector<Invalid> invalid;
        for (const auto& action : KXSoundsInUseProvider::playSoundActionsInUseForStack(stack))
            if (auto* sounds = dynamic_cast<KXPlaySoundActionAttributes*>(action.get()))
                for (const auto& item : sounds->sounds()) addUserIfCannotStore(invalid, item->media(), action.get());
        completed = validatePhase(Phase::Sounds, std::move(invalid), error);
    }
    // After a cancel, the later phases still run when the caller passed no error to fill;
    // otherwise the first cancel keeps them from starting.
    if (completed || !error) {
        std::vector<Invalid> invalid;
        for (const auto& action : KXMoviesInUseProvider::playMovieActionsInUseForStack(stack))
            if (auto* movies = dynamic_cast<KXPlayMovieActionAttributes*>(action.get()))
                for (const auto& entry : movies->movies()) {
                    KXUID* uid = entry->movieMediaUID();
                    plat::Ref<KXNewMedia> media
                        = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
                    addUserIfCannotStore(invalid, media.get(), action.get());
                }
        // The call stands left of the && so that it runs even when completed is already false; an
        // earlier cancel still decides the result.
        completed = validatePhase(Phase::MovieActions, std::move(invalid), error) && completed;
    }
    if (completed || !error) {
        // Gathered after the action phase has made its repairs, so a movie object that was given
        // storable media there passes the check here.
        std::vector<Invalid> invalid;
        for (const auto& object : KXMoviesInUseProvider::playMovieObjectsInStack(stack))
            if (auto* movie = plat::query<KXMovieObjectAttributes>(object.get()))
                addUserIfCannotStore(invalid, movie->media(), object.get());
        completed = validatePhase(Phase::MovieObjects, std::move(invalid), error) && completed;
    }
    // Closed before grouping by event comes back, so that the explicit group ends under the same
    // setting it was opened with.
    closeUndoGroupIfNeeded();
    undo->setGroupsByEvent(groupedByEvent);
    return completed;
}

bool KXMediaValidator::validatePhase(Phase phase, std::vector<Invalid> invalid, plat::Error* error)
{
    if (invalid.empty()) return true;
    // Both tables are indexed by the phase's number, so their rows must keep the order sounds,
    // movie actions, movie objects.
    static const char* const messages[] = { "KXInvalidSoundMediaAlertMessageText",
        "KXInvalidMovieMediaAlertMessageText", "KXInvalidMovieMediaWithoutActionAlertMessageText" };
    static const char* const formats[] = { "KXInvalidSoundMediaAlertInformativeFormat",
        "KXInvalidMovieMediaAlertInformativeFormat", "KXInvalidMovieMediaWithoutActionAlertInformativeFormat" };
    plat::Ref<KXAlert> alert;
    std::string format;
    bool completed = true;
    for (const Invalid& entry : invalid) {
        // Built once and reused for the rest of the phase; from one medium to the next only the
        // informative text with the name changes.
        if (!alert) {
            alert = plat::make<KXAlert>();
            alert->setMessageText(KXAlertsText(messages[int(phase)]));
            alert->addButtonWithTitle(KXAlertsText("KXInvalidMediaAlertFindButtonTitle"));
            alert->addButtonWithTitle(KXAlertsText("KXInvalidMediaAlertSkipButtonTitle"));
            alert->addButtonWithTitle(KXAlertsText("KXInvalidMediaAlertCancelButtonTitle"));
            format = KXAlertsText(formats[int(phase)]);
        }
        // Without a name the user could not tell which file is meant: the phase ends quietly.
        const std::optional<std::string>& name = entry.media->mediaName();
        if (!name || name->empty()) break;
        alert->setInformativeText(plat::format(format, { plat::Value(*name) }));
        const int answer = alert->runModal();
        if (answer == KXAlert::ThirdButtonReturn) {
            completed = false;
            plat::setError(error, plat::Error(plat::CocoaErrorDomain, plat::UserCancelledError));
            continue;
        }
        if (answer == KXAlert::FirstButtonReturn || answer == KXAlert::SecondButtonReturn)
            repair(phase, answer, entry.media.get(), entry.users);
    }
    return completed;
}

// From the replacement on, only its presence counts: null means removal, whether the user chose to
// skip or gave up the search. Actions that end up empty are taken off their actor as well.
void KXMediaValidator::repair(
    Phase phase, int answer, KXNewMedia* media, const std::vector<plat::Ref<plat::Object>>& users)
{
    openUndoGroupIfNeeded();
    plat::Ref<KXNewMedia> replacement = answer == KXAlert::FirstButtonReturn ? findNewMediaForOldMedia(media) : nullptr;
    switch (phase) {
    case Phase::Sounds:
        for (const auto& user : users) {
            auto* action = plat::objectCast<KXAction>(user.get());
            auto* sounds = dynamic_cast<KXPlaySoundActionAttributes*>(user.get());
            if (!action || !sounds) continue;
            for (const auto& item : sounds->sounds()) {
                // Matched by UID, so the action's other sounds stay as they are.
                if (!KXSameUID(item->mediaUID(), media->mediaUID())) continue;
                // Each action gets an item of its own: an item belongs to one action.
                if (replacement)
                    if (plat::Ref<KXSoundItem> fresh = soundItemFromMedia(replacement.get())) {
                        sounds->addSound(fresh.get());
                        // After adding, which enables: the old item's settings are the ones kept.
                        fresh->copyAttributesFromSoundItem(item.get());
                    }
                // The old item goes in either case. If no new item could be made from the
                // replacement, the action simply loses this sound.
                sounds->removeSound(item.get());
            }
            if (sounds->sounds().empty()) removeActionFromParent(action);
        }
        break;
    case Phase::MovieActions:
        for (const auto& user : users) {
            auto* action = plat::objectCast<KXPlayMovieAction>(user.get());
            if (!action) continue;
            for (const auto& entry : action->movies()) {
                if (!KXSameUID(entry->movieMediaUID(), media->mediaUID())) continue;
                // Fetched while the entry still belongs to the action, since the object is needed
                // after removeMovie() below.
                KXMovieObject* object = entry->movieObjectForCard(nullptr);
                if (replacement) {
                    // The new media goes to the movie object; the entry itself is left in the
                    // action.
                    if (object) object->setMedia(replacement.get());
                } else {
                    action->removeMovie(entry.get());
                    if (object) object->removeFromQuorParent();
                }
            }
            if (action->movies().empty()) removeActionFromParent(action);
        }
        break;
    case Phase::MovieObjects:
        for (const auto& user : users) {
            auto* object = plat::objectCast<KXMovieObject>(user.get());
            if (!object) continue;
            if (replacement)
                object->setMedia(replacement.get());
            else
                object->removeFromQuorParent();
        }
        break;
    }
}

// Repeats the panel until the user picks storable media or gives up. Null also comes back when the
// runner, the paths provider, the folder, or the old medium's name or type is lacking, and
// repair() then removes the old medium's uses.
plat::Ref<KXNewMedia> KXMediaValidator::findNewMediaForOldMedia(KXNewMedia* media)
{
    KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider();
    if (!openPanelRunner() || !paths || !media) return nullptr;
    KXPathsProvider::Path folder = paths->mediaObjectsFolder();
    const std::optional<std::string>& name = media->mediaName();
    const std::string type = media->mediaType();
    if (!folder || !name || type.empty()) return nullptr;
    std::string proposed = *name;
    plat::Ref<KXAlert> replacementAlert;
    for (;;) {
        std::optional<std::string> chosen = openPanelRunner()({ *folder, proposed, type });
        if (!chosen || chosen->empty()) return nullptr;
        // The next round starts from the folder and name just chosen. The folder also goes to the
        // paths provider, so the search for the next medium begins there too.
        folder = plat::filepath::parentOrCurrent(*chosen);
        paths->setMediaObjectsFolder(folder);
        proposed = plat::filepath::lastComponent(*chosen);
        plat::Ref<KXNewMedia> found = KXNewMedia::initWithPath(*chosen);
        // A file that yields no media object brings the panel straight back; one that yields media
        // that cannot be stored shows the alert first.
        if (!found) continue;
        if (canStoreMedia(found.get())) return found;
        if (!replacementAlert) {
            const bool sound = media->mediaGroup() == KXNewMedia::SoundGroup;
            replacementAlert = plat::make<KXAlert>();
            replacementAlert->setMessageText(KXAlertsText(sound ? "KXInvalidSoundMediaReplacementAlertMessageText"
                                                                : "KXInvalidMovieMediaReplacementAlertMessageText"));
            replacementAlert->setInformativeText(
                KXAlertsText(sound ? "KXInvalidSoundMediaReplacementAlertInformativeText"
                                   : "KXInvalidMovieMediaReplacementAlertInformativeText"));
            replacementAlert->addButtonWithTitle(
                KXAlertsText("KXInvalidMediaAlertReplacementChooseAnotherButtonTitle"));
            replacementAlert->addButtonWithTitle(KXAlertsText("KXInvalidMediaAlertReplacementSkipButtonTitle"));
        }
        // The first button, choose another, loops back to the panel; every other answer gives up
        // the search.
        if (replacementAlert->runModal() != KXAlert::FirstButtonReturn) return nullptr;
    }
}

plat::Ref<KXSoundItem> KXMediaValidator::soundItemFromMedia(KXNewMedia* media)
{
    if (!media) return nullptr;
    plat::Ref<KXMovie> sound;
    // Without a path to the file, the sound stays null and the item is made with the UID and no
    // sound to take options from.
    if (std::optional<std::string> path = media->fullPathToMediaFile())
        sound = KXMovie::initWithURLError(KXFileURLWithPath(*path));
    return KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media->mediaUID(), sound.get());
}

void KXMediaValidator::removeActionFromParent(KXAction* action)
{
    if (!action) return;
    // Taking the action off its actor may drop the last other reference to it, while the loop
    // still passes it on.
    plat::Ref<KXAction> keep(action);
    auto* actor = plat::objectCast<KXActor>(action->owner());
    if (!actor) return;
    // A copy, because removing the action for an event may change the action's own list during the
    // loop.
    const std::vector<plat::Ref<KXActionEvent>> events = action->events();
    for (const auto& event : events) actor->removeQuorActionForEvent(action, event.get());
}

void KXMediaValidator::openUndoGroupIfNeeded()
{
    // Safe to call before each repair: the flag lets only the first one open a group, so begin and
    // end stay paired.
    if (isUndoGroupOpened_ || !document_) return;
    document_->undoManager()->beginUndoGrouping();
    isUndoGroupOpened_ = true;
}

void KXMediaValidator::closeUndoGroupIfNeeded()
{
    // With no repair made there is no group to end, so a validation that changes nothing adds no
    // empty step to the undo stack.
    if (!isUndoGroupOpened_ || !document_) return;
    document_->undoManager()->endUndoGrouping();
    isUndoGroupOpened_ = false;
}
