// The media check before a document is saved: every media item that the play-sound actions, the
// play-movie actions and the movie objects of the stack use must be storable (`isValid`). For each
// one that is not, one alert asks the user to find a replacement file, to skip it (what uses it
// is removed: the sound items, an action left empty, the movie entries and objects) or to cancel
// the save. All repairs form one undo group.
//
// The alerts go through KXAlert (texts of the "Alerts" table); the open panel of Find is a
// replaceable stand-in (`setOpenPanelRunner`) until the window layer brings the real one.
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class KXAction;
class KXDocument;
class KXNewMedia;
class KXSoundItem;

class KXMediaValidator : public plat::Object {
    QUOR_OBJECT(KXMediaValidator, plat::Object)
public:
    static plat::Ref<KXMediaValidator> mediaValidatorForDocument(KXDocument* document);
    KXMediaValidator() = default;

    void validateMedia() { (void)validateMediaWithError(nullptr); }
    // Runs the three checks (sounds of actions, movies of actions, movie objects). False when the
    // user cancelled (3072 of the Cocoa domain in `error`); the checks after a cancel are skipped
    // when `error` is given, run otherwise.
    [[nodiscard]] bool validateMediaWithError(plat::Error* error);

    static bool canStoreMedia(const KXNewMedia* media);
    // Asks for another file in the media's folder, of the media's type, until one that can be
    // stored is chosen or the user gives up (null).
    plat::Ref<KXNewMedia> findNewMediaForOldMedia(KXNewMedia* media);
    // A new sound item of the media (its options read from the sound).
    static plat::Ref<KXSoundItem> soundItemFromMedia(KXNewMedia* media);
    // Removes the action from every event of its owner's actor.
    static void removeActionFromParent(KXAction* action);

    // The open panel: the path chosen, or nothing when the user cancelled. It is given the folder
    // to start in, the name to propose and the one allowed type.
    struct OpenPanelRequest {
        std::string directory;
        std::string fileName;
        std::string type;
    };
    using OpenPanelRunner = std::function<std::optional<std::string>(const OpenPanelRequest&)>;
    static void setOpenPanelRunner(OpenPanelRunner runner);

protected:
    ~KXMediaValidator() override = default;

private:
    enum class Phase { Sounds, MovieActions, MovieObjects };
    struct Invalid {
        plat::Ref<KXNewMedia> media;
        std::vector<plat::Ref<plat::Object>> users;
    };
    // False when the user cancelled.
    bool validatePhase(Phase phase, std::vector<Invalid> invalid, plat::Error* error);
    void repair(Phase phase, int answer, KXNewMedia* media, const std::vector<plat::Ref<plat::Object>>& users);
    void openUndoGroupIfNeeded();
    void closeUndoGroupIfNeeded();

    KXDocument* document_ = nullptr; // not retained
    bool isUndoGroupOpened_ = false;
};
