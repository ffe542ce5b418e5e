// The picture-show action: shows the pictures of a folder of the user's disk one after another
// over the card, each scaled to fit (never enlarged) and centred, optionally with its file name
// written on it, at a fixed interval, once or in a loop. The action supplies the pictures; the
// player's picture slideshow (deckcore/player/KXSlideshow.h) does the timing, the transitions and
// the clicks and keys, under picture-show settings (KXPictureshowAttributes.h): a click or a key
// moves on, Escape ends the show when the settings let a key end it, and a click on the last
// picture of a single pass ends it. The run lasts until the slideshow stops.
//
// Pictures: the folder's entries of the types gdk-pixbuf reads (by extension, lower case), in
// the order of their names; symbolic links are followed (a link loop or a dangling link is left
// out), subfolders and other files are skipped. The folder is looked for where it was, then by
// name near its old place and in the user's usual folders (the player's stack search). The list
// is made again at each start and after each change of the folder, and otherwise kept.
//
// A folder without pictures (gone, renamed, emptied) shows the sheet "Cannot perform PictureShow
// NBA"; "Choose Folder..." opens a folder panel in the user's pictures folder, and a chosen folder
// becomes the action's folder (undoable) and the pictures folder of the next panel, and the show
// starts on it at the next turn of the run loop. Either "Cancel" ends the run. While the sheet or
// the panel is up the action cannot be stopped.
//
// The run ends exactly once: when the slideshow stops, whoever stopped it (a stop of the action
// stops the slideshow, whose notice ends the run). During a card transition the run ends at once.
//
// Stored keys, after the base's: "loopPictureShow", "leavesLastPictureOnExit",
// "showsFilenameOnPicture", "timeDelay", "URL-EXMultiRepresentations". Exchange element
// "actPictureShow" with a "behavior" child (the three flags "1"/"0", "timeDelay" "%f") and a
// "pictureShowFolderMedia" child ("url", and one "mediaItemRef" per picture, each picture's PNG
// added to the export once per content and name). Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/model/KXPictureShowActionAttributes.h"
#include "deckcore/model/KXSlideshowDataSource.h"
#include "deckcore/util/system/KXURL.h"

#include <optional>
#include <string>
#include <vector>

class KXAlert;
namespace plat {
class Notification;
class View;
}

class KXPictureShowAction : public KXNBAAction, public KXPictureShowActionAttributes, public KXSlideshowDataSource {
    QUOR_OBJECT(KXPictureShowAction, KXNBAAction)
public:
    KXPictureShowAction() = default;

    // MARK: Settings (undoable, announced; nothing when unchanged)
    bool loopPictureShow() const override { return loopPictureShow_; }
    void setLoopPictureShow(bool flag) override;
    bool leavesLastPictureOnExit() const override { return leavesLastPictureOnExit_; }
    void setLeavesLastPictureOnExit(bool flag) override;
    bool showsFilenameOnPicture() const override { return showsFilenameOnPicture_; }
    void setShowsFilenameOnPicture(bool flag) override;
    double timeDelay() const override { return timeDelay_; }
    void setTimeDelay(double seconds) override;
    KXURL* URL() const override { return URL_.get(); }
    // Also announces the validation status; the picture list is made again.
    void setURL(KXURL* url) override;
    KXPictureShowActionAttributes* pictureShowActionAttributes() { return this; }

    // MARK: Pictures
    // The paths of the folder's pictures (made when none is kept).
    const std::vector<std::string>& URLs() const;
    void invalidateURLs() { URLs_.reset(); }

    // MARK: The slideshow's data source
    size_t numberOfSlideshowItems() override { return URLs().size(); }
    // An image of the slideshow frame's size holding the picture fitted and centred (and its
    // name); a picture that cannot be read gives the empty image of that size.
    plat::Value slideshowItemAtIndex(size_t index) override;
    plat::View* slideshowView() override;
    std::optional<unsigned> slideshowAutoresizingMask() override;
    std::optional<plat::Rect> slideshowFrame() override;
    // The player view's notice: the run ends.
    void slideshowDidStop(const plat::Notification& notification);

    // MARK: Running
    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    bool canBeStopped() const override { return !missingFolder_; }
    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }
    bool supportedInIPad() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    bool isRunning() const { return context_ != nullptr; }
    bool isMissingFolder() const { return missingFolder_; }

    // MARK: The missing folder
    plat::Ref<KXAlert> missingFolderAlert() const;
    // The sheet's answer: 1000 ("Choose Folder...") opens the folder panel, anything else ends.
    void alertDidEnd(int returnCode);
    // The panel's answer: 1 with a chosen path starts the show on it at the next turn.
    void openPanelDidEnd(int returnCode, const std::vector<std::string>& chosen);

    // MARK: Storing and exchange
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const char* XMLElementName() const override { return "actPictureShow"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;

protected:
    ~KXPictureShowAction() override;

private:
    friend struct KXPictureShowActionStoring;
    void finishRun();
    // The folder panel as a sheet on the document's window; its answer goes to openPanelDidEnd.
    void showFolderPanel();
    void announce(uint32_t change, const plat::Protocol& attribute);
    void registerUndo(const char* name, std::function<void()> undo);
    KXSlideshowDataSource* playerDataSource() const;
    void observeSlideshowStop();
    void stopObservingSlideshowStop();

    bool loopPictureShow_ = false;
    bool leavesLastPictureOnExit_ = false;
    bool showsFilenameOnPicture_ = false;
    double timeDelay_ = 2.0;
    plat::Ref<KXURL> URL_;
    mutable std::optional<std::vector<std::string>> URLs_;
    plat::Ref<KXActionExecutionContext> context_;
    plat::Ref<plat::Object> observedPlayerView_;
    bool missingFolder_ = false;
};
