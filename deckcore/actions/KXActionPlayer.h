// The player as the actions reach it. What a context asks of the player that shows its document
// (its navigation, the history, its window) goes through the KXActionPlayer the player installs
// when the library loads. The player's views are reached through the card view the context shows
// the card in: a player's card view answers KXActionCardView, and through it the player view that
// holds it (its slideshow, transitions and graphic compositions).
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXActionExecutionContext;
class KXActionNavigator;
class KXDocument;
class KXStack;
class KXStackDocument;
class KXNavigationHistory;
namespace plat {
class Sel;
class View;
}

// Posted with the player view as object when a graphic composition it showed has ended.
inline constexpr const char* KXPlayerViewGraphicCompositionDidEndNotification
    = "KXPlayerViewGraphicCompositionDidEndNotification";
// Posted with the player view as object when a slideshow of either kind has stopped.
inline constexpr const char* KXPlayerViewSlideshowDidStopNotification = "KXPlayerViewSlideshowDidStopNotification";
// Options of a slideshow started from a stack's action.
inline constexpr const char* KXCustomSlideshowAttributesKey = "KXCustomSlideshowAttributes";
inline constexpr const char* KXSlideshowExecutedByActionKey = "KXSlideshowExecutedByAction";

class KXActionPlayerView {
public:
    virtual bool isInFullScreenMode() const = 0;
    virtual bool isSlideshow() const = 0;
    virtual void stopSlideshow() = 0;
    virtual bool slideshowExecutedByAction() const = 0;
    virtual plat::Value slideshowAttributes() const = 0;
    virtual void startSlideshowWithOptions(const plat::Value& options) = 0;
    virtual void startSlideshowWithDataSourceOptions(plat::Object* dataSource, const plat::Value& options) = 0;
    virtual void showTransition(plat::Object* transition) = 0;
    virtual void stopTransition() = 0;
    virtual void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double, bool) = 0;
    virtual bool isGraphicCompositionPlaying() const = 0;
    virtual void stopGraphicComposition() = 0;
    // The player view itself: the object of its notices, and the view whose enclosing scroll view
    // the web player scrolls.
    virtual plat::View* actionPlayerViewAsView() = 0;

protected:
    ~KXActionPlayerView() = default;
};

class KXActionCardView {
public:
    QUOR_PROTOCOL_DECL()

    // The player view that holds the card view; null for a card view on its own.
    virtual KXActionPlayerView* actionPlayerView() const = 0;
    virtual plat::Object* activeTextField() = 0;
    virtual void deactivateActiveTextField() = 0;
    virtual void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node) = 0;
    // A null text makes the node the one being edited and types nothing.
    virtual void insertTextToNode(const std::optional<std::string>& text, plat::Object* node) = 0;

protected:
    virtual ~KXActionCardView() = default;
};

class KXActionPlayer {
public:
    // The navigation of the context's document; null without one.
    virtual KXActionNavigator* navigatorOfContext(const KXActionExecutionContext* context) = 0;
    // The process's history of the cards left.
    virtual KXNavigationHistory* navigationHistory() = 0;
    // Whether a sheet runs on the window of the context's document.
    virtual bool isSheetRunningForContext(const KXActionExecutionContext* context) = 0;
    // Whether the program is a stack takeaway (a player of one stack, which refuses some actions).
    virtual bool isStackTakeaway() = 0;
    // The path of a file or folder that may have moved: searched at the path, near `base` and
    // in the user's usual folders (the player's stack search); nothing when none is found. The
    // default looks at the path only.
    virtual std::optional<std::string> findFile(const std::string& path, const std::string& base);
    // The path when something is there.
    static std::optional<std::string> findFileAtPath(const std::string& path);
    // An action's stack URL found near `baseURL` (the folder of the action's document, a file
    // URL): the player's stack search; the action's URL unchanged when nothing is found. The
    // default searches nothing.
    virtual std::string findURLUsingActionURLBaseURL(const std::string& actionURL, const std::string& baseURL);
    // The document the web export names, as the model sees it (null without one).
    virtual KXStackDocument* stackDocumentOfDocument(KXDocument*) { return nullptr; }
    // The stack of the file at `url` read without alerts, for the web export; null when it
    // cannot be read, with `cancelled` set when the user cancelled the reading. The default
    // reads nothing.
    virtual plat::Ref<KXStack> readStackAtURL(const std::string& url, bool* cancelled);

protected:
    ~KXActionPlayer() = default;
};

// The player installed (null before, and in a build without the player).
void KXSetActionPlayer(KXActionPlayer* player);
KXActionPlayer* KXInstalledActionPlayer();
