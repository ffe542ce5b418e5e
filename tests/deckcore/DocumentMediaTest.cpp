// Objects and actions made from media, and the media check before a save: the alert per invalid
// media, what Find and Skip repair, and the one undo step that puts everything back.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXMediaValidator.h"
#include "deckcore/document/KXMoviesInUseProvider.h"
#include "deckcore/document/KXSoundsInUseProvider.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/graphics/PDFContext.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MovieAtomWriter.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

// Each test starts with a fresh one-card document and alerts answered from a script. Tests build
// media and actions on that document, run the validator or a save, and then compare the alerts
// shown, the actions left and the undo stack.
class DocumentMedia : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        previousPresenter = KXAlert::setPresenter(&alerts);
        // Without grouping by event, edits are not gathered into a group merely for happening in
        // the same turn of the run loop. The undo tests can then check that the validator itself
        // makes one step of its repairs.
        document->undoManager()->setGroupsByEvent(false);
    }
    void TearDown() override
    {
        // The presenter in use is a pointer to this fixture's own member, so the previous one must
        // be back before the fixture is destroyed.
        KXAlert::setPresenter(previousPresenter);
        // A test's runner may refer to its local variables, which are already gone here.
        KXMediaValidator::setOpenPanelRunner({});
        DocumentTestBase::TearDown();
    }
    // A file of the name; without bytes, what its extension promises: ".mov" a 321 x 240 movie,
    // ".aif" a sound, anything else a few bytes that are neither.
    std::string file(const std::string& name, std::optional<std::string> bytes = std::nullopt)
    {
        const fs::path path = folder.path / name;
        // Bytes passed in win over the extension, which is how a test gets a ".pdf" that is not a
        // PDF.
        if (!bytes) {
            if (name.ends_with(".mov")) {
                testsupport::MovieDescription movie;
                movie.tracks.push_back(testsupport::TrackDescription::video("png ", 321, 240));
                testsupport::writeFileBytes(path, testsupport::movieBytes(movie));
                return path.string();
            }
            bytes = name.ends_with(".aif") ? testsupport::aiffTone(0.5) : std::string("bytes");
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << *bytes;
        return path.string();
    }
    // A media item whose file went away after it was made: it cannot be stored.
    plat::Ref<KXNewMedia> missingSound(const std::string& name)
    {
        // The order counts: the media is made while the file exists, so it gets its identity and
        // name, and only then does the file go.
        const std::string path = file(name);
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(path, name);
        fs::remove(path);
        return media;
    }
    // A card object of the document's stack holding a play-sound action (click) of these items.
    plat::Ref<KXPlaySoundAction> soundActionOnNewObject(const std::vector<plat::Ref<KXSoundItem>>& items)
    {
        auto object = KXUserObject::defaultObject<DocumentTestPicture>();
        plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0))->addChild(object.get());
        auto action = plat::make<KXPlaySoundAction>();
        action->addActionEvent(KXActionEvent::actionEventOfType(kKXClickActionEventType));
        action->setSounds(items);
        // Handing the action to the actor is what gives it an owner, which the undo test later
        // reads back through owner().
        object->actor()->setActions({ action });
        return action;
    }
    static plat::Ref<KXSoundItem> itemOf(KXNewMedia* media)
    {
        // Each call makes a new item, so two actions can use the same media without sharing an
        // item and its play options. Null means there is no earlier sound to copy options from.
        return KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media->mediaUID(), nullptr);
    }
    static std::vector<std::string> mediaOf(KXPlaySoundAction* action)
    {
        // UIDs are compared as strings and in playing order, so a repair or an undo that reorders
        // the sounds fails the test too.
        std::vector<std::string> uids;
        for (const auto& item : action->sounds()) uids.push_back(item->mediaUID()->stringValue());
        return uids;
    }

    // Created with the fixture, before SetUp runs, which is why SetUp can already use its undo
    // manager.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

} // namespace

TEST_F(DocumentMedia, ObjectsComeFromTheClassesOfTheMediaType)
{
    plat::Error error;
    plat::Ref<KXNewMedia> sound = KXNewMedia::initWithPathName(file("Bell.aif"), std::string("Bell.aif"));
    ASSERT_TRUE(sound);
    // A sound has no object to stand for it on a card, so the call answers null and an error that
    // names the file.
    EXPECT_FALSE(KXDocument::userObjectWithMediaAnimationError(sound.get(), false, &error));
    EXPECT_EQ(error.domain, KXSpecificErrorDomain);
    EXPECT_EQ(error.code, KXCannotAddFileErrorCode);
    EXPECT_NE(error.description().find("Bell.aif"), std::string::npos) << error.description();

    plat::Ref<KXNewMedia> picture = KXNewMedia::initWithPathName(
        file("Photo.png", std::string(mediatest::pngBytes(30, 20).view())), std::string("Photo"));
    plat::Ref<KXNode> image = KXDocument::userObjectWithMediaAnimationError(picture.get(), false, &error);
    ASSERT_TRUE(plat::objectCast<KXImageObject>(image.get()));
    // The object takes its size from the picture: 30 x 20 pixels give a frame of 30 x 20.
    EXPECT_EQ(plat::query<KXGeometryAttributes>(image.get())->frameBoundingRect().size, (plat::Size { 30, 20 }));
    // The name is the one given to the media, "Photo", not the file name "Photo.png".
    EXPECT_EQ(KXDocument::getMediaNameFromItem(image.get()), "Photo");

    // A movie the movie layer cannot open refuses with its error, which ends the search.
    plat::Ref<KXNewMedia> broken = KXNewMedia::initWithPathName(file("Broken.avi"), std::string("Broken"));
    // The error still holds the sound's refusal from above; without this reset the last check
    // would pass even if the movie set nothing.
    error = {};
    EXPECT_FALSE(KXDocument::userObjectWithMediaAnimationError(broken.get(), false, &error));
    EXPECT_FALSE(error.domain.empty());
}

TEST_F(DocumentMedia, APDFGivesOneImageObjectOrOnePerPage)
{
    const std::string path = (folder.path / "Pages.pdf").string();
    {
        plat::Ref<plat::PDFContext> pdf = plat::PDFContext::createWithFile(path, nullptr);
        ASSERT_TRUE(pdf);
        // Each page has its own width, so the widths of the resulting objects show which pages
        // were used and in what order.
        for (double width : { 100.0, 200.0, 300.0 }) {
            const plat::Rect box { { 0, 0 }, { width, 50 } };
            pdf->beginPage(&box);
            pdf->setGrayFillColor(0, 1);
            pdf->fillRect(box);
            pdf->endPage();
        }
        // Closed before the path is read back, so that the readers below find a finished file.
        pdf->close();
    }
    auto widths = [](const std::vector<plat::Ref<KXNode>>& objects) {
        std::vector<double> out;
        for (const auto& object : objects)
            out.push_back(plat::query<KXGeometryAttributes>(object.get())->frameBoundingRect().size.width);
        return out;
    };
    // First page only gives {100}; all pages give {100, 200, 300}, one object per page in page
    // order.
    EXPECT_EQ(widths(KXDocument::imageObjectsWithPDFMediaFirstPageOnly(path, true)), (std::vector<double> { 100 }));
    EXPECT_EQ(widths(KXDocument::imageObjectsWithPDFMediaFirstPageOnly(path, false)),
        (std::vector<double> { 100, 200, 300 }));
    // A file that is no PDF gives an empty list in either mode, so callers have to expect no
    // objects at all.
    EXPECT_TRUE(KXDocument::imageObjectsWithPDFMediaFirstPageOnly(file("Not.pdf", "no pdf"), false).empty());
    EXPECT_TRUE(KXDocument::imageObjectsWithPDFMediaFirstPageOnly(file("Not2.pdf", "no pdf"), true).empty());
}

TEST_F(DocumentMedia, MoviesAndSoundsDroppedAsActions)
{
    plat::Ref<KXNewMedia> movie = KXNewMedia::initWithPathName(file("Clip.mov"), std::string("Clip"));
    ASSERT_EQ(movie->mediaGroup(), KXNewMedia::MovieGroup);
    plat::Ref<KXAction> action = document->userActionWithMedia(movie.get());
    auto* play = plat::objectCast<KXPlayMovieAction>(action.get());
    ASSERT_TRUE(play);
    ASSERT_EQ(play->movies().size(), 1u);
    KXMoviePlaybackItem* entry = play->movies()[0].get();
    EXPECT_TRUE(entry->isEnabled());
    // The playback item brings its own movie object even when no card is given. That object has no
    // parent yet, because making the action does not place anything on a card.
    ASSERT_TRUE(entry->movieObjectForCard(nullptr));
    EXPECT_FALSE(entry->movieObjectForCard(nullptr)->quorParent());
    EXPECT_TRUE(KXSameUID(entry->movieMediaUID(), movie->mediaUID()));
    const plat::Rect frame = plat::query<KXGeometryAttributes>(entry->movieObjectForCard(nullptr))->frameBoundingRect();
    EXPECT_EQ(frame.origin, (plat::Point { 160, 120 }));
    EXPECT_EQ(frame.size, (plat::Size { 321, 240 }));

    plat::Ref<KXNewMedia> sound = KXNewMedia::initWithPathName(file("Bell.aif"), std::string("Bell"));
    ASSERT_EQ(sound->mediaGroup(), KXNewMedia::SoundGroup);
    plat::Ref<KXAction> soundAction = document->userActionWithMedia(sound.get());
    auto* sounds = plat::objectCast<KXPlaySoundAction>(soundAction.get());
    ASSERT_TRUE(sounds);
    ASSERT_EQ(sounds->sounds().size(), 1u);
    EXPECT_TRUE(KXSameUID(sounds->sounds()[0]->mediaUID(), sound->mediaUID()));

    // Media of no known group make no action.
    plat::Ref<KXNewMedia> unknown = KXNewMedia::initWithPathName(file("Notes.txt"), std::string("Notes"));
    // The unknown group has no key, so there is nothing to look up an action class with, and the
    // call below answers null.
    EXPECT_FALSE(KXDocument::keyForMadiaGroup(KXNewMedia::UnknownGroup));
    EXPECT_FALSE(document->userActionWithMedia(unknown.get()));
}

TEST_F(DocumentMedia, SkippingAnInvalidSoundOfTwoActionsIsOneAlertAndOneUndo)
{
    plat::Ref<KXNewMedia> invalid = missingSound("Gone.aif");
    // Valid here means that the media can be stored, not that it is a sound: these are picture
    // bytes held in memory, with no file that could go away.
    plat::Ref<KXNewMedia> valid = KXNewMedia::initWithDataNameType(mediatest::pngBytes(), std::string("Ok"), "png");
    ASSERT_FALSE(invalid->isValid());
    // The two actions cover both outcomes of skipping: this one loses its only sound, the next one
    // keeps a valid sound.
    plat::Ref<KXPlaySoundAction> onlyInvalid = soundActionOnNewObject({ itemOf(invalid.get()) });
    plat::Ref<KXPlaySoundAction> mixed = soundActionOnNewObject({ itemOf(invalid.get()), itemOf(valid.get()) });
    // Fetched before the check, since skipping takes the action off its actor and the actor is
    // still needed to see that.
    auto* firstActor = plat::objectCast<KXActor>(onlyInvalid->owner());
    ASSERT_TRUE(firstActor);
    // Three items are in use but only two media, so this list counts each media once. The lookup
    // by UID below counts uses instead: the invalid media is used by both actions, which also
    // gives 2.
    EXPECT_EQ(KXSoundsInUseProvider::soundsInUseForStack(document->stack()).size(), 2u);
    EXPECT_EQ(
        KXSoundsInUseProvider::soundsInUseWithMediaUIDForStack(invalid->mediaUID(), document->stack()).size(), 2u);

    // The second button is Skip. One answer is enough, because the alert is raised once for the
    // invalid media and not once for each action using it.
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    plat::Error error;
    EXPECT_TRUE(KXMediaValidator::mediaValidatorForDocument(document.get())->validateMediaWithError(&error));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "KXInvalidSoundMediaAlertMessageText");
    EXPECT_EQ(alerts.shown()[0].buttons.size(), 3u);
    // An action left without sounds is removed altogether, while the mixed one is only trimmed to
    // its valid sound.
    EXPECT_TRUE(firstActor->quorActions().empty());
    EXPECT_EQ(mediaOf(mixed.get()), (std::vector<std::string> { valid->mediaUID()->stringValue() }));

    // Removing one action and trimming the other form a single group, so one undo has to restore
    // both.
    ASSERT_EQ(document->undoManager()->undoGroupCount(), 1u);
    document->undoManager()->undo();
    ASSERT_EQ(firstActor->quorActions().size(), 1u);
    // Undo puts back the same action object, not a copy, with its click event and its sound, so
    // pointers to it held elsewhere still match.
    EXPECT_EQ(firstActor->quorActions()[0].get(), onlyInvalid.get());
    EXPECT_EQ(onlyInvalid->events(), (KXActionEventsOfTypes({ kKXClickActionEventType })));
    EXPECT_EQ(mediaOf(onlyInvalid.get()), (std::vector<std::string> { invalid->mediaUID()->stringValue() }));
    EXPECT_EQ(mediaOf(mixed.get()),
        (std::vector<std::string> { invalid->mediaUID()->stringValue(), valid->mediaUID()->stringValue() }));

    // Nothing invalid left to ask about after a valid stack: no alert, no undo group.
    auto clean = makeDocument();
    EXPECT_TRUE(KXMediaValidator::mediaValidatorForDocument(clean.get())->validateMediaWithError(&error));
    // Still the one alert from the first document: the clean one added none.
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_FALSE(clean->undoManager()->canUndo());
}

TEST_F(DocumentMedia, FindGivesEachActionItsOwnReplacementAndCancelStopsTheSave)
{
    // Made first: a file made after the sound's went could take its place on the disk, and the
    // media item would follow it there.
    const std::string replacement = file("Bell.aif");
    plat::Ref<KXNewMedia> invalid = missingSound("Gone.aif");
    // Two items of the same missing media with different options, so that the replacements can be
    // checked for keeping each item's own settings.
    auto first = itemOf(invalid.get()), second = itemOf(invalid.get());
    first->setPlayCount(3);
    second->setSynchronousSound(false);
    plat::Ref<KXPlaySoundAction> a = soundActionOnNewObject({ first });
    plat::Ref<KXPlaySoundAction> b = soundActionOnNewObject({ second });
    first->setEnabled(false); // after the action enabled it

    KXPathsProvider::sharedPathsProvider()->setMediaObjectsFolder(folder.path.string());
    std::vector<KXMediaValidator::OpenPanelRequest> asked;
    // Requests are copied into `asked` so they can be examined after the check; the same file is
    // offered for whatever is asked.
    KXMediaValidator::setOpenPanelRunner([&](const KXMediaValidator::OpenPanelRequest& request) {
        asked.push_back(request);
        return std::optional<std::string>(replacement);
    });
    // The first button is Find, which leads to the open panel runner above.
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    plat::Error error;
    EXPECT_TRUE(KXMediaValidator::mediaValidatorForDocument(document.get())->validateMediaWithError(&error));
    EXPECT_EQ(alerts.shown().size(), 1u);
    // The user is asked for a file once per missing media, and the answer then serves both
    // actions.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fileName, "Gone.aif");
    EXPECT_EQ(asked[0].type, "aif");
    ASSERT_EQ(a->sounds().size(), 1u);
    ASSERT_EQ(b->sounds().size(), 1u);
    KXSoundItem* newA = a->sounds()[0].get();
    KXSoundItem* newB = b->sounds()[0].get();
    // Both replacements use the same new media but are separate items, as an item has one owner
    // and carries its own options. Sharing one would let a change in one action alter the other.
    EXPECT_NE(newA, newB);
    EXPECT_EQ(newA->owner(), a.get());
    EXPECT_EQ(newB->owner(), b.get());
    EXPECT_TRUE(KXSameUID(newA->mediaUID(), newB->mediaUID()));
    EXPECT_FALSE(KXSameUID(newA->mediaUID(), invalid->mediaUID()));
    // Options move over from the replaced item: play count 3 and disabled for the first, not
    // synchronous but still enabled for the second.
    EXPECT_EQ(newA->playCount(), 3u);
    EXPECT_FALSE(newA->isEnabled());
    EXPECT_FALSE(newB->isSynchronousSound());
    EXPECT_TRUE(newB->isEnabled());

    // Cancel: the save does not happen and the document keeps its edits.
    plat::Ref<KXNewMedia> gone = missingSound("Gone2.aif");
    soundActionOnNewObject({ itemOf(gone.get()) });
    // Marked as edited by hand, so the last check shows that a cancelled save does not clear the
    // mark.
    document->updateChangeCount(plat::Document::ChangeDone);
    alerts.scriptModalAnswers({ KXAlert::ThirdButtonReturn });
    // The save runs the media check itself. Cancel is the third button, and it ends the save with
    // UserCancelledError before anything is written to the path.
    EXPECT_FALSE(document->saveToURL(
        (folder.path / "T.stack").string(), KXDocumentType, plat::Document::SaveAsOperation, &error));
    EXPECT_EQ(error.code, plat::UserCancelledError);
    EXPECT_FALSE(fs::exists(folder.path / "T.stack"));
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentMedia, AMovieObjectThatCannotBeStoredIsSkippedOffItsCard)
{
    const std::string path = file("Clip.mov");
    plat::Ref<KXNewMedia> movie = KXNewMedia::initWithPathName(path, std::string("Clip"));
    plat::Ref<KXMovieObject> object = KXMovieObject::initWithMedia(movie.get());
    ASSERT_TRUE(object);
    KXCard* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    // Placed, the movie would play on arrival through the card's play-movie action: with that
    // turned off no action uses it.
    document->undoManager()->disableUndoRegistration();
    // Placing the object and turning off autoplay are set-up, so they are kept out of the undo
    // manager.
    card->addChild(object.get());
    object->setAutoplayed(false);
    document->undoManager()->enableUndoRegistration();
    // The object on the card counts as a use of the movie even though no action plays it.
    EXPECT_EQ(KXMoviesInUseProvider::moviesInUseForStack(document->stack()).size(), 1u);
    fs::remove(path);
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    // Clears whatever the set-up may have recorded, so the undo below can only take back what the
    // validator did.
    document->undoManager()->removeAllActions();
    // A null error is accepted here, as the check succeeds once the movie has been skipped.
    EXPECT_TRUE(KXMediaValidator::mediaValidatorForDocument(document.get())->validateMediaWithError(nullptr));
    ASSERT_EQ(alerts.shown().size(), 1u);
    // A movie used only by its object gets its own message, different from that of a sound used by
    // actions.
    EXPECT_EQ(alerts.shown()[0].message, "KXInvalidMovieMediaWithoutActionAlertMessageText");
    // With no action to repair, skipping takes the object itself off the card, and a single undo
    // brings it back.
    EXPECT_EQ(card->quorCount(), 0u);
    document->undoManager()->undo();
    EXPECT_EQ(card->quorCount(), 1u);
}

TEST_F(DocumentMedia, TheStackFindsTheSoundsItPlaysByFileAndByName)
{
    plat::Ref<KXNewMedia> tone = KXNewMedia::initWithPathName(file("Tone.aif"), "Tone");
    plat::Ref<KXNewMedia> unused = KXNewMedia::initWithPathName(file("Unused.aif"), "Unused");
    // Only Tone is put into an action. Unused exists as media as well, which shows that the
    // searches go by what the stack plays and not by what media there is.
    soundActionOnNewObject({ itemOf(tone.get()) });
    KXStack* stack = document->stack();
    const std::optional<std::string> path = tone->fullPathToMediaFile();
    ASSERT_TRUE(path);
    EXPECT_EQ(stack->soundMediaForPath(*path), tone);
    EXPECT_TRUE(stack->stackContainsSoundMediaWithName("Tone"));
    // A sound the stack does not play, and empty arguments, find nothing.
    EXPECT_FALSE(stack->soundMediaForPath(unused->fullPathToMediaFile().value_or("/nowhere")));
    EXPECT_FALSE(stack->stackContainsSoundMediaWithName("Unused"));
    EXPECT_FALSE(stack->soundMediaForPath(""));
    EXPECT_FALSE(stack->stackContainsSoundMediaWithName(""));
}
