/*
 * Plays the pictures of a folder as a slideshow, with the action itself as data source: it lists
 * the files, starts the show through the context and draws each slide when asked. context_ is set
 * while a run is open, and finishRun closes that run once, whether the player view's notice, a
 * stop or a dismissed alert leads there. A folder without pictures brings up an alert; a folder
 * passed to openPanelDidEnd becomes the new URL and starts the run again. The list of paths is
 * cached, so it must be invalidated when the folder changes. Setters register undo and announce
 * each change, also when loading and importing.
 */
#include "deckcore/library/KXPictureShowAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/library/KXPictureshowAttributes.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/text/KXAttributedStringRenderer.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ImageFileTypes.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

// A stored flag: a number or a boolean; anything else is left out.
bool loadFlag(const plat::Value& value, const char* key, bool& flag)
{
    if (value.isNumber()) {
        flag = value.asBool();
        return true;
    }
    // The caller's flag stays untouched and its setter is skipped, so the action keeps the setting
    // it had.
    plat::log(plat::format("KXPictureShowAction: stored \"%@\" is no flag, left out", { plat::Value(key) }));
    return false;
}

// The folder of a URL: a file URL's path, or a URL stored as a plain absolute path.
std::string folderPathOf(const KXURL* url)
{
    if (!url) return {};
    if (url->isFileURL()) return url->path();
    const std::string& text = url->absoluteString();
    // "/media/pics" is taken as it stands; any other text that is no file URL gives an empty path,
    // which URLs() treats as no folder.
    return text.starts_with("/") ? text : std::string();
}

std::string lowercase(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // of UTF-8 names can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isPictureType(const std::string& extension)
{
    // The comparison is exact, so callers pass the extension in lower case and without its dot:
    // "jpg" for Cat.JPG.
    if (extension.empty()) return false;
    const std::vector<std::string>& types = plat::imageFileTypes();
    return std::find(types.begin(), types.end(), extension) != types.end();
}

// 32-bit FNV-1a: the media key of a picture's PNG form, the same for the same bytes in every run.
uint32_t hashOf(const plat::Data& data)
{
    uint32_t hash = 2166136261u;
    const auto* bytes = static_cast<const uint8_t*>(data.bytes());
    // The byte is mixed in before the multiplication, and the product is meant to wrap at 32 bits.
    // Changing either would change the media keys.
    for (size_t i = 0; i < data.size(); ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The name a file manager shows for the file (its name in UTF-8).
std::string displayNameOf(const std::string& path)
{
    // GLib returns a new string that the caller must free, so it is copied before g_free.
    char* name = g_filename_display_basename(path.c_str());
    std::string shown = name ? name : "";
    g_free(name);
    return shown;
}

} // namespace

struct KXPictureShowActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXPictureShowAction;
        c.adopt(KXPictureShowActionAttributes::protocol());
        c.key<A>(
            "loopPictureShow", [](const A& a) { return plat::Value(a.loopPictureShow_); },
            [](A& a, const plat::Value& value) {
                bool flag = false;
                // Loading uses the setter, so a stored value that differs from the current one is
                // announced like an edit.
                if (loadFlag(value, "loopPictureShow", flag)) a.setLoopPictureShow(flag);
            });
        c.key<A>(
            "leavesLastPictureOnExit", [](const A& a) { return plat::Value(a.leavesLastPictureOnExit_); },
            [](A& a, const plat::Value& value) {
                bool flag = false;
                if (loadFlag(value, "leavesLastPictureOnExit", flag)) a.setLeavesLastPictureOnExit(flag);
            });
        c.key<A>(
            "showsFilenameOnPicture", [](const A& a) { return plat::Value(a.showsFilenameOnPicture_); },
            [](A& a, const plat::Value& value) {
                bool flag = false;
                if (loadFlag(value, "showsFilenameOnPicture", flag)) a.setShowsFilenameOnPicture(flag);
            });
        c.key<A>(
            "timeDelay", [](const A& a) { return plat::Value(a.timeDelay_); },
            [](A& a, const plat::Value& value) {
                // -1 stands for a value that is no number, so a single range test refuses it along
                // with negative, infinite and NaN delays. Zero is accepted.
                const double seconds = value.isNumber() ? value.asDouble() : -1;
                if (std::isfinite(seconds) && seconds >= 0)
                    a.setTimeDelay(seconds);
                else
                    plat::log("KXPictureShowAction: stored \"timeDelay\" is no delay, left out");
            });
        c.key<A>(
            "URL", [](const A& a) { return a.URL_ ? plat::Value(a.URL_.get()) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // The folder may be stored as a URL object or as text. Null is passed over
                // silently and keeps the current URL; other kinds are logged.
                if (auto* url = value.asObject<KXURL>())
                    a.setURL(url);
                else if (value.isString())
                    a.setURL(KXURL::URLWithString(value.asString()).get());
                else if (!value.isNull())
                    plat::log("KXPictureShowAction: stored \"URL\" is no URL, left out");
            });
    }
};

QUOR_DEFINE_CLASS(KXPictureShowAction, "KXPictureShowAction", &KXPictureShowActionStoring::configure)

KXPictureShowAction::~KXPictureShowAction() { stopObservingSlideshowStop(); }

// MARK: Settings

void KXPictureShowAction::announce(uint32_t change, const plat::Protocol& attribute)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, this);
}

void KXPictureShowAction::registerUndo(const char* name, std::function<void()> undo)
{
    plat::UndoManager* manager = undoManager();
    // Without an undo manager the setting still changes; it just cannot be undone.
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(KXLocalizedUndoActionName(name));
}

void KXPictureShowAction::setURL(KXURL* url)
{
    // The first comparison also covers two null URLs; the second catches separate objects that
    // name the same place.
    if (url == URL_.get() || (url && URL_ && url->isEqual(URL_.get()))) return;
    plat::Ref<KXPictureShowAction> keep(this);
    registerUndo("Set Folder to Show", [keep, old = URL_] { keep->setURL(old.get()); });
    // Whether the action is valid depends on the folder's pictures, so the validation status is
    // announced around the URL change.
    announce(KXAttributeWillChange, KXActionValidationStatusAttribute::protocol());
    announce(KXAttributeWillChange, KXURLAttribute::protocol());
    // The place matters: a listener to the notices above may have filled the list from the old
    // folder, and one to the notices below must get the new folder's pictures from isValid().
    invalidateURLs();
    URL_ = url;
    announce(KXAttributeDidChange, KXURLAttribute::protocol());
    announce(KXAttributeDidChange, KXActionValidationStatusAttribute::protocol());
}

void KXPictureShowAction::setTimeDelay(double seconds)
{
    // The range is not checked here; loading and import refuse negative and infinite delays before
    // they call.
    if (seconds == timeDelay_) return;
    plat::Ref<KXPictureShowAction> keep(this);
    registerUndo("Set Time Delay", [keep, old = timeDelay_] { keep->setTimeDelay(old); });
    announce(KXAttributeWillChange, KXTimeDelayAttribute::protocol());
    timeDelay_ = seconds;
    announce(KXAttributeDidChange, KXTimeDelayAttribute::protocol());
}

void KXPictureShowAction::setShowsFilenameOnPicture(bool flag)
{
    if (flag == showsFilenameOnPicture_) return;
    plat::Ref<KXPictureShowAction> keep(this);
    // The closure holds a reference to the action and the old flag, and goes back through this
    // setter, so an undo is announced too.
    registerUndo("Set Show Filename on Picture(s)",
        [keep, old = showsFilenameOnPicture_] { keep->setShowsFilenameOnPicture(old); });
    announce(KXAttributeWillChange, KXShowsFilenameOnPictureAttribute::protocol());
    showsFilenameOnPicture_ = flag;
    announce(KXAttributeDidChange, KXShowsFilenameOnPictureAttribute::protocol());
}

void KXPictureShowAction::setLeavesLastPictureOnExit(bool flag)
{
    if (flag == leavesLastPictureOnExit_) return;
    plat::Ref<KXPictureShowAction> keep(this);
    registerUndo("Set Leave Last Picture on Exit",
        [keep, old = leavesLastPictureOnExit_] { keep->setLeavesLastPictureOnExit(old); });
    announce(KXAttributeWillChange, KXLeavesLastPictureOnExitAttribute::protocol());
    leavesLastPictureOnExit_ = flag;
    announce(KXAttributeDidChange, KXLeavesLastPictureOnExitAttribute::protocol());
}

void KXPictureShowAction::setLoopPictureShow(bool flag)
{
    if (flag == loopPictureShow_) return;
    plat::Ref<KXPictureShowAction> keep(this);
    registerUndo("Set Continously Display Files", [keep, old = loopPictureShow_] { keep->setLoopPictureShow(old); });
    announce(KXAttributeWillChange, KXLoopPictureShowAttribute::protocol());
    loopPictureShow_ = flag;
    announce(KXAttributeDidChange, KXLoopPictureShowAttribute::protocol());
}

// MARK: Pictures

const std::vector<std::string>& KXPictureShowAction::URLs() const
{
    if (URLs_) return *URLs_;
    // The empty list is stored before any early return, so a missing folder is looked up once and
    // not at each call until the list is invalidated.
    URLs_.emplace();
    const std::string folder = folderPathOf(URL_.get());
    if (folder.empty()) return *URLs_;
    // A file URL is searched from the folder's parent: for /media/pics the base is /media. A plain
    // path serves as its own base.
    const std::string base = URL_->isFileURL() ? fs::path(folder).parent_path().string() : folder;
    KXActionPlayer* player = KXInstalledActionPlayer();
    std::optional<std::string> found = player ? player->findFile(folder, base) : KXActionPlayer::findFileAtPath(folder);
    if (!found || found->empty()) return *URLs_;

    std::error_code error;
    std::vector<std::string> names;
    // The error_code forms report failure without throwing. If reading breaks off midway, the
    // names found so far are still used.
    for (fs::directory_iterator it(*found, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) plat::log(plat::format("KXPictureShowAction: cannot list %@: %@", { *found, error.message() }));
    // Directory order is unspecified, so sorting gives the slides a fixed order. It compares
    // bytes: "10.png" comes before "2.png", and "B.png" before "a.png".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path entry = fs::path(*found) / name;
        // Symbolic links are followed to the file they name; a loop or a dangling link is left out.
        std::error_code resolving;
        const fs::path resolved = fs::canonical(entry, resolving);
        if (resolving) {
            plat::log(plat::format("KXPictureShowAction: %@ left out: %@", { entry.string(), resolving.message() }));
            continue;
        }
        // Subfolders and other non-files are left out without a log line, as they are no error.
        if (!fs::is_regular_file(resolved, resolving)) continue;
        // The target of a link decides, not the link's own name: a link "cover" to a.jpg counts as
        // a picture.
        const std::string extension = resolved.extension().string();
        // extension() includes the dot, so ".JPG" becomes "jpg". The empty case is kept apart
        // because substr(1) throws on an empty string.
        if (!isPictureType(lowercase(extension.empty() ? extension : extension.substr(1)))) continue;
        // The resolved path is kept, so a file and a link to it in the same folder appear as two
        // slides.
        URLs_->push_back(resolved.string());
    }
    return *URLs_;
}

// Answers from the cached list, so files added or removed later count only after the list is
// invalidated.
bool KXPictureShowAction::isValid() const { return !URLs().empty(); }

KXSlideshowDataSource* KXPictureShowAction::playerDataSource() const
{
    // context_ is set only during a run, so outside one the three slideshow methods below have no
    // player to ask and return nothing.
    KXActionPlayerView* view = context_ ? context_->playerView() : nullptr;
    return view ? dynamic_cast<KXSlideshowDataSource*>(view->actionPlayerViewAsView()) : nullptr;
}

plat::View* KXPictureShowAction::slideshowView()
{
    KXSlideshowDataSource* player = playerDataSource();
    return player ? player->slideshowView() : nullptr;
}

std::optional<unsigned> KXPictureShowAction::slideshowAutoresizingMask()
{
    KXSlideshowDataSource* player = playerDataSource();
    return player ? player->slideshowAutoresizingMask() : std::nullopt;
}

std::optional<plat::Rect> KXPictureShowAction::slideshowFrame()
{
    KXSlideshowDataSource* player = playerDataSource();
    return player ? player->slideshowFrame() : std::nullopt;
}

plat::Value KXPictureShowAction::slideshowItemAtIndex(size_t index)
{
    const std::vector<std::string>& paths = URLs();
    // An index past the end gives a null value, while a picture that cannot be read gives an empty
    // slide.
    if (index >= paths.size()) return {};
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::createWithContentsOfFile(paths[index]);
    const plat::Size pictureSize = picture ? picture->size() : plat::Size();
    // Without a frame the picture comes at its own size.
    const plat::Rect frame = slideshowFrame().value_or(plat::Rect(plat::Point(), pictureSize));
    const double W = frame.size.width, H = frame.size.height;
    // Made before the picture is checked, so an unreadable file still fills its place and the
    // indexes keep matching URLs().
    plat::Ref<plat::PlatformImage> slide = plat::PlatformImage::create(plat::Size(W, H));
    if (!picture) {
        plat::log(plat::format("KXPictureShowAction: %@ cannot be read", { paths[index] }));
        return plat::Value(slide.get());
    }
    double w = pictureSize.width, h = pictureSize.height;
    // Written as negated comparisons so that NaN is caught as well as zero; the divisions below
    // need positive sizes.
    if (!(w > 0 && h > 0) || !(W > 0 && H > 0)) return plat::Value(slide.get());
    // Pictures are only ever shrunk; one that fits keeps its size and is centred. For example,
    // 4000 x 3000 in a 1000 x 600 frame has ratio 1.33, below the frame's 1.67, so the height
    // limits it: 800 x 600, drawn at x = 100, y = 0.
    if (w > W || h > H) {
        const double ratio = w / h;
        if (ratio > W / H) {
            // Here the width limits: 4000 x 1000 in 1000 x 600 has ratio 4, which gives 1000 x
            // 250, drawn at y = 175.
            w = W;
            h = W / ratio;
        } else {
            w = ratio * H;
            h = H;
        }
    }
    if (!slide->lockFocus()) return plat::Value(slide.get());
    if (plat::GraphicsContext* context = slide->focusContext()) {
        context->setInterpolationQuality(plat::InterpolationQuality::High);
        picture->drawInRect(*context, plat::Rect(W / 2 - w / 2, H / 2 - h / 2, w, h));
        // Drawn after the picture so that the name lies on top. White letters with a black shadow
        // stay readable on light and dark pictures alike.
        if (showsFilenameOnPicture_) {
            plat::Dictionary attributes;
            attributes.set(plat::FontAttributeName,
                plat::Value(
                    plat::FontManager::shared().boldSystemFontOfSize(plat::FontManager::systemFontSize()).get()));
            attributes.set(plat::ForegroundColorAttributeName, plat::Value(plat::Color::white().get()));
            attributes.set(plat::ShadowAttributeName,
                plat::Value(plat::Shadow::create(plat::Size(0, 0), 3.0, plat::Color::black()).get()));
            plat::Ref<plat::AttributedString> name
                = plat::AttributedString::createWithUTF8(displayNameOf(paths[index]), attributes);
            plat::Ref<KXAttributedStringRenderer> renderer = KXAttributedStringRenderer::sharedRenderer();
            // The renderer is shared, so its width is set for each slide rather than relied on
            // from the last use.
            renderer->setContainerWidth(W);
            renderer->setHyphenationFactor(1.0f);
            renderer->drawAttributedStringAtPoint(name.get(), plat::Point(0, 0));
        }
    }
    // Pairs with the successful lockFocus above; the failed case has already returned.
    slide->unlockFocus();
    return plat::Value(slide.get());
}

// MARK: Running

void KXPictureShowAction::observeSlideshowStop()
{
    // Removing the earlier registration first keeps a restarted run from hearing each stop twice.
    stopObservingSlideshowStop();
    KXActionPlayerView* view = context_ ? context_->playerView() : nullptr;
    // The view is kept, not looked up again later, so removal names the same object that was
    // registered even if context_ has been cleared.
    observedPlayerView_ = plat::Ref<plat::Object>(view ? view->actionPlayerViewAsView() : nullptr);
    if (!observedPlayerView_) return;
    // The closure holds a bare pointer to the action, so the registration must be gone before the
    // action is. finishRun and the destructor both see to that.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification& notification) { slideshowDidStop(notification); },
        KXPlayerViewSlideshowDidStopNotification, observedPlayerView_.get());
}

void KXPictureShowAction::stopObservingSlideshowStop()
{
    if (!observedPlayerView_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXPlayerViewSlideshowDidStopNotification, observedPlayerView_.get());
    observedPlayerView_ = nullptr;
}

void KXPictureShowAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXPictureShowAction> keep(this);
    if (!context || context->isTransitionPlaying()) {
        // Notifies directly because context_ has not been set for this run, and finishRun does
        // nothing without it.
        notifyDidFinish();
        return;
    }
    // The folder's contents may have changed since the last run or validation, so each run lists
    // it afresh.
    invalidateURLs();
    // Must come before observeSlideshowStop, which finds the player view through it. Observing in
    // turn comes before the show starts, so a stop during the start call is heard.
    context_ = context;
    observeSlideshowStop();
    if (URLs().empty()) {
        missingFolder_ = true;
        plat::Ref<KXAlert> alert = missingFolderAlert();
        // The run stays open while the alert is up. The closure holds the action until the answer
        // arrives in alertDidEnd.
        context->displayAlert(alert.get(), [keep](int returnCode) { keep->alertDidEnd(returnCode); });
        return;
    }
    missingFolder_ = false;
    plat::Ref<KXPictureshowAttributes> settings = KXPictureshowAttributes::defaultPictureshowAttributes();
    settings->setDurationBetweenSlides(timeDelay_);
    settings->setStartsNextSlideAutomatically(true);
    // The loop flag feeds two settings in opposite senses: when looping, the show does not stop
    // after its last slide and the click setting is on.
    settings->setStopsAfterEnd(!loopPictureShow_);
    settings->setUseClickOnExitCard(loopPictureShow_);
    settings->setLeavesLastPictureOnExit(leavesLastPictureOnExit_);
    context->startSlideshowWithDataSourceAttributes(this, plat::Value(settings.get()));
    // Nowhere to show the pictures (no player view): nothing will end the run but this.
    if (isRunning() && !observedPlayerView_) {
        plat::log("KXPictureShowAction: no player view shows the pictures");
        finishRun();
    }
}

void KXPictureShowAction::slideshowDidStop(const plat::Notification&) { finishRun(); }

void KXPictureShowAction::finishRun()
{
    // Once per run: the slideshow's notice and a stop may both come.
    if (!context_) return;
    plat::Ref<KXPictureShowAction> keep(this);
    stopObservingSlideshowStop();
    // Cleared before the notice: a second call returns at once, and a listener that starts the
    // action again does not have its new context wiped.
    context_ = nullptr;
    missingFolder_ = false;
    notifyDidFinish();
}

void KXPictureShowAction::stop(plat::Object*)
{
    // The notice may arrive inside stopSlideshow and clear context_, so the context is held by a
    // local reference during that call.
    plat::Ref<KXPictureShowAction> keep(this);
    // The slideshow's notice ends the run; a run it does not end (the show already gone) ends here.
    if (plat::Ref<KXActionExecutionContext> context = context_) context->stopSlideshow();
    // Does nothing if the notice has already finished the run, since context_ is then null.
    finishRun();
}

// MARK: The missing folder

plat::Ref<KXAlert> KXPictureShowAction::missingFolderAlert() const
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Cannot perform PictureShow NBA"));
    alert->setInformativeText(
        KXAlertsText("The folder with pictures you have selected may have been deleted, renamed, or moved to "
                     "another location. If you want to try locating it manually or choose another folder, click "
                     "Choose Folder."));
    // The order of the buttons is part of the logic: alertDidEnd takes the first button's code as
    // the wish to choose a folder and every other code as a cancel.
    alert->addButtonWithTitle(KXAlertsText("Choose Folder..."));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    return alert;
}

void KXPictureShowAction::alertDidEnd(int returnCode)
{
    plat::Ref<KXPictureShowAction> keep(this);
    if (returnCode != KXAlert::FirstButtonReturn || !context_) {
        finishRun();
        return;
    }
    showFolderPanel();
}

void KXPictureShowAction::showFolderPanel()
{
    plat::Ref<KXPictureShowAction> keep(this);
    openPanelDidEnd(0, {});
}

void KXPictureShowAction::openPanelDidEnd(int returnCode, const std::vector<std::string>& chosen)
{
    plat::Ref<KXPictureShowAction> keep(this);
    // Held locally for the delayed start below, which also compares it with context_ to tell
    // whether this run is still the current one.
    plat::Ref<KXActionExecutionContext> context = context_;
    // Only code 1 with at least one path counts as a choice; everything else ends the run. Further
    // paths after the first are ignored.
    if (returnCode != 1 || chosen.empty() || !context) {
        finishRun();
        return;
    }
    const std::string& path = chosen.front();
    KXActionPlayer* player = KXInstalledActionPlayer();
    const std::optional<std::string> folder
        = player ? player->findFile(path, path) : KXActionPlayer::findFileAtPath(path);
    // The shared pictures folder is updated only when the path can be found, while the action's
    // URL takes the chosen path either way.
    if (folder && !folder->empty()) KXPathsProvider::sharedPathsProvider()->setPicturesFolder(*folder);
    pictureShowActionAttributes()->setURL(KXURL::fileURLWithPath(path).get());
    // The start happens in a later turn of the run loop, after this callback has returned.
    // context_ stays set until then, so the run counts as open and a stop in between is noticed.
    plat::RunLoop::current()->performBlock(
        [keep, context] {
            // Stopped meanwhile: nothing starts.
            if (keep->context_ != context) return;
            // Goes through the whole start again: the new folder is listed, the old registration
            // replaced, and the alert shown again if there are still no pictures.
            keep->startInContext(context.get());
        },
        { plat::DefaultRunLoopMode });
}

// MARK: Storing and exchange

std::vector<std::string> KXPictureShowAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // These names must match the keys in configure. Only the URL's key goes through
    // extraKeyForMultiRepresentations.
    extraAppendKeys(keys,
        { "loopPictureShow", "leavesLastPictureOnExit", "showsFilenameOnPicture", "timeDelay",
            extraKeyForMultiRepresentations("URL") });
    return keys;
}

KXXMLElement KXPictureShowAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    // Each picture is decoded and encoded again below; the pool releases temporary objects when
    // the method returns.
    plat::AutoreleasePool pool;
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    KXXMLElement behavior;
    behavior.name = "behavior";
    behavior.setAttribute("loopPictureShow", loopPictureShow_ ? "1" : "0");
    behavior.setAttribute("leavesLastPictureOnExit", leavesLastPictureOnExit_ ? "1" : "0");
    behavior.setAttribute("showsFilenameOnPicture", showsFilenameOnPicture_ ? "1" : "0");
    // Six decimals: a delay of 2.5 is written as "2.500000".
    behavior.setAttribute("timeDelay", plat::format("%f", { timeDelay_ }));
    element.children.push_back(std::move(behavior));

    KXXMLElement folder;
    folder.name = "pictureShowFolderMedia";
    // Without a folder the attribute is still written, but empty; the import skips an empty URL
    // and keeps its own.
    folder.setAttribute("url", URL_ ? URL_->absoluteString() : std::string());
    // Null when the context is no export context. The references are then still written, but media
    // are neither shared nor collected.
    auto* exporting = plat::query<KXExportContext>(context);
    for (const std::string& path : URLs()) {
        plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(path);
        // A picture that cannot be read or turned into PNG gets no reference, so there may be
        // fewer references than files.
        if (!image) continue;
        const plat::Data png = quorPNGRepresentation(*image);
        if (png.size() == 0) continue;
        // The largest 32-bit number, 4294967295, has ten digits, so it fits with its terminator.
        char hash[16];
        std::snprintf(hash, sizeof hash, "%u", unsigned(hashOf(png)));
        // For cat.jpg with hash 123 the key is "123_cat.png". Equal pictures with the same base
        // name share a key even from different folders, while a renamed copy gets its own.
        const std::string key = std::string(hash) + "_" + fs::path(path).stem().string() + ".png";
        plat::Ref<KXNewMedia> media(exporting ? exporting->convertedMediaForKey(key) : nullptr);
        if (!media) {
            media = KXNewMedia::initWithDataNameType(png, key, "png");
            // Recorded under its key so that the next picture with the same key in this export
            // reuses the media.
            if (media && exporting) exporting->setConvertedMediaForKey(media.get(), key);
        }
        if (!media || !media->mediaUID()) continue;
        // Called for reused media too, not only for new ones.
        if (exporting) exporting->addMedia(media.get());
        KXXMLElement reference;
        reference.name = "mediaItemRef";
        reference.setAttribute("refId", media->mediaUID()->stringValue());
        folder.children.push_back(std::move(reference));
    }
    element.children.push_back(std::move(folder));
    return element;
}

void KXPictureShowAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const KXXMLElement* behavior = element.firstChild("behavior");
    // Without this element nothing more is read, not even the folder's URL.
    if (!behavior) return;
    plat::AutoreleasePool pool;
    // An attribute that is absent leaves its setting alone, here and for the others below.
    if (const std::string* text = behavior->attribute("loopPictureShow")) setLoopPictureShow(KXExchangeBoolValue(text));
    if (const std::string* text = behavior->attribute("leavesLastPictureOnExit"))
        setLeavesLastPictureOnExit(KXExchangeBoolValue(text));
    if (const std::string* text = behavior->attribute("showsFilenameOnPicture"))
        setShowsFilenameOnPicture(KXExchangeBoolValue(text));
    if (const std::string* text = behavior->attribute("timeDelay")) {
        const double seconds = plat::Value(*text).asDouble();
        // The same rule as for the stored key: zero or more and finite, otherwise the current
        // delay stays.
        if (std::isfinite(seconds) && seconds >= 0)
            setTimeDelay(seconds);
        else
            plat::log("KXPictureShowAction: exchanged \"timeDelay\" is no delay, left out");
    }
    // Only the folder's URL is read back; the media references written on export are not used
    // here, so the pictures come from the folder itself.
    if (const KXXMLElement* folder = element.firstChild("pictureShowFolderMedia"))
        if (const std::string* url = folder->attribute("url"); url && !url->empty())
            setURL(KXURL::URLWithString(*url).get());
}
