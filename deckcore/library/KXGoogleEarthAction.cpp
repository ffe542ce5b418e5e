/*
 * Keeps a picked place file as a media item and shows it by running an inner open-location action
 * on that item's file. Choosing a file through setURL makes the item and its UID; an action read
 * back from storage has only the UID and looks the item up. A run resolves the file, looks for an
 * application, then either starts the inner action and waits for its finish notice, or falls back
 * to a geo address and finishes at once. The quit and foreground flags live in the inner action
 * alone, which is made on first request. The export methods read the same media item and flags.
 */
#include "deckcore/library/KXGoogleEarthAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXApplicationLauncher.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/library/KXPlacemarkReader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {

constexpr const char* kKMLType = "application/vnd.google-earth.kml+xml";
constexpr const char* kKMZType = "application/vnd.google-earth.kmz";

// Takes a stored UID object or its text and builds a KXUID from the string form in both cases. Any
// other kind of value gives null.
plat::Ref<KXUID> UIDOf(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    return nullptr;
}

// The extension is compared in lower case, so "Place.KMZ" gives ".kmz" and counts as an archive.
// An empty path gives false, which makes callers fall back to the KML type.
bool isKMZ(const std::string& path)
{
    // Without this check size() - 4 would wrap around for a shorter path and substr would throw.
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".kmz";
}

std::string exportText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export");
}

plat::Ref<KXAlert> globeAlert(const char* message, const char* informative)
{
    return KXAlert::alertWithMessageText(KXAlertsText(message), KXAlertsText("OK"), {}, {}, KXAlertsText(informative));
}

} // namespace

struct KXGoogleEarthActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXGoogleEarthAction;
        c.adopt(KXGoogleEarthActionAttributes::protocol());
        c.adopt(KXMediaCopySupport::protocol());
        // Reading goes through the creating getter, so an action whose inner action was never
        // requested still stores a default one.
        c.key<A>(
            "openLocationAction", [](const A& a) { return plat::Value(plat::Ref<KXAction>(a.openLocationAction())); },
            [](A& a, const plat::Value& value) {
                // A null or a value of the wrong kind sets nothing here; the getter makes a
                // default inner action when one is next asked for and none is held. Only the wrong
                // kind is logged.
                if (auto* inner = value.isObject() ? value.asObject<KXOpenLocationAction>() : nullptr)
                    a.setOpenLocationAction(inner);
                else if (!value.isNull())
                    plat::log("A map placemark action's openLocationAction is no open-location action: a new one.");
            });
        c.key<A>(
            "mediaUID", [](const A& a) { return a.mediaUID_ ? plat::Value(a.mediaUID_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // A stored null leaves the current UID alone, while a value that is no UID is
                // logged and clears it.
                if (value.isNull()) return;
                plat::Ref<KXUID> uid = UIDOf(value);
                if (!uid) plat::log("A map placemark action's mediaUID is no UID: no media.");
                a.setMediaUID(uid.get());
            });
        c.key<A>(
            "documentURL", [](const A& a) { return a.documentURL_ ? plat::Value(a.documentURL_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // Accepts a URL object or plain text; anything else clears the field. The field is
                // assigned directly, not through setURL, so reading a stored action does not make
                // a media item from the original path.
                plat::Ref<KXURL> url(value.isObject() ? value.asObject<KXURL>() : nullptr);
                if (!url && value.isString()) url = KXURL::URLWithString(value.asString());
                a.documentURL_ = url;
            });
    }
};

QUOR_DEFINE_CLASS(KXGoogleEarthAction, "KXGoogleEarthAction", &KXGoogleEarthActionStoring::configure)

KXGoogleEarthAction::~KXGoogleEarthAction() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

// MARK: Alerts

plat::Ref<KXAlert> KXGoogleEarthAction::cantFindGoogleEarthAlert()
{
    return globeAlert("KXCantFindGoogleEarthMessageText", "KXCantFindGoogleEarthInformativeText");
}

plat::Ref<KXAlert> KXGoogleEarthAction::cantLaunchGoogleEarthAlert()
{
    return globeAlert("KXCantLaunchGoogleEarthMessageText", "KXCantLaunchGoogleEarthInformativeText");
}

// MARK: Attributes

void KXGoogleEarthAction::setURL(KXURL* url)
{
    // An equal URL is ignored even when it is another object, so choosing the same file again does
    // not make a second media item.
    if (url == documentURL_.get() || (url && documentURL_ && url->isEqual(documentURL_.get()))) return;
    documentURL_ = url;
    // A null URL clears the document URL only; the media item and its UID stay as they are.
    if (!url) return;
    // The media item keeps the file with the stack; a file that cannot be read gives none.
    media_ = KXNewMedia::initWithPath(url->path());
    if (!media_) plat::log("A map placemark action's place file cannot be read: no media.");
    // Item and UID change together: when the file cannot be read both become null, and mediaUIDs
    // then reports nothing.
    mediaUID_ = media_ ? plat::Ref<KXUID>(media_->mediaUID()) : nullptr;
}

void KXGoogleEarthAction::setMediaUID(KXUID* uid)
{
    if (uid == mediaUID_.get() || (uid && mediaUID_ && uid->isEqual(mediaUID_.get()))) return;
    mediaUID_ = uid;
}

plat::Ref<KXNewMedia> KXGoogleEarthAction::media() const
{
    // The item is held only after setURL made it. Otherwise the shared accessor is asked on each
    // call and its answer is not kept here.
    if (media_) return media_;
    return mediaUID_ ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID_.get()) : nullptr;
}

// The returned pointer is owned by this action through urlFromMedia_; callers must not keep it
// beyond the action's life. Null means that there is no media item or no file could be provided
// for it.
KXURL* KXGoogleEarthAction::urlFromMedia()
{
    if (urlFromMedia_) return urlFromMedia_.get();
    plat::Ref<KXNewMedia> item = media();
    std::optional<std::string> path = item ? item->fullPathToMediaFileCreateIfNeeded(true) : std::nullopt;
    // Only a success is remembered, so after a failure the next call tries the media item again.
    if (path) urlFromMedia_ = KXURL::fileURLWithPath(*path);
    return urlFromMedia_.get();
}

KXOpenLocationAction* KXGoogleEarthAction::openLocationAction() const
{
    // The member is mutable so that const getters can create the inner action. Callers can rely on
    // a non-null result, also after setOpenLocationAction was given null.
    if (!openLocationAction_) {
        openLocationAction_ = plat::make<KXOpenLocationAction>();
        // No owner: none of these settings registers undo.
        openLocationAction_->setOpensDocument(true);
        openLocationAction_->setOpensApplication(true);
        openLocationAction_->setApplicationName(std::string("Google Earth"));
    }
    return openLocationAction_.get();
}

// The quit and foreground flags come with the inner action, so values set before this call are
// lost with the old one. Set them afterwards.
void KXGoogleEarthAction::setOpenLocationAction(KXOpenLocationAction* action) { openLocationAction_ = action; }

bool KXGoogleEarthAction::quitAfterLaunch() const { return openLocationAction()->quitAfterLaunch(); }

void KXGoogleEarthAction::setQuitAfterLaunch(bool flag) { openLocationAction()->setQuitAfterLaunch(flag); }

bool KXGoogleEarthAction::launchInForeground() const { return openLocationAction()->launchInForeground(); }

void KXGoogleEarthAction::setLaunchInForeground(bool flag) { openLocationAction()->setLaunchInForeground(flag); }

std::vector<plat::Ref<KXUID>> KXGoogleEarthAction::mediaUIDs()
{
    // An item known only by its UID is reported too, without looking it up.
    if (mediaUID_) return { mediaUID_ };
    return {};
}

// MARK: Running

void KXGoogleEarthAction::startInContext(KXActionExecutionContext* context)
{
    // Observers of the finish notice may drop the last reference to this action; it must live
    // until the method returns.
    plat::Ref<KXGoogleEarthAction> keep(this);
    // Holds the inner action for the whole run, even if openLocationAction_ is replaced meanwhile.
    plat::Ref<KXOpenLocationAction> inner(openLocationAction());
    KXURL* place = urlFromMedia();
    const std::string placePath = place ? place->path() : std::string();

    // The globe application, else the place file type's default application.
    bool haveApplication = inner->pathToApplication().has_value();
    if (!haveApplication) {
        std::optional<std::string> fallback
            = KXApplicationLauncher::sharedLauncher()->pathOfDefaultApplicationForContentType(
                isKMZ(placePath) ? kKMZType : kKMLType);
        // The fallback is set on the inner action itself, because that is what opens the file
        // below. Without a place file the path is empty and the KML type is asked for.
        if (fallback) {
            inner->setApplicationPath(fallback);
            haveApplication = true;
        }
    }
    if (!haveApplication) {
        // Else the desktop's map for the placemark's point.
        const bool opened = openPlaceAsGeoAddress(context);
        // Without a context there is nowhere to show the alert, but the finish notice below is
        // still sent.
        if (!opened && context) context->displayAlert(cantFindGoogleEarthAlert().get(), {});
        notifyDidFinish();
        // No inner action runs on this path, so the quit flag has to be honoured here. The player
        // closes after the finish notice and only when the address was opened.
        if (opened && quitAfterLaunch() && context && !context->isInQuorCastingMode()) context->closePlayer();
        return;
    }

    runningInnerAction_ = inner;
    // Registered before the inner action starts, since a finish notice sent during startInContext
    // would otherwise be missed. The inner action is given as the sender, so other actions
    // finishing do not end this run. The lambda holds a bare this, which is why the destructor
    // removes the observer.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { innerActionDidFinish(); }, KXQuorActionDidFinishNotification,
        inner.get());
    inner->setURL(place);
    inner->startInContext(context);
}

void KXGoogleEarthAction::innerActionDidFinish()
{
    plat::Ref<KXGoogleEarthAction> keep(this);
    // Moving the reference out clears the running state before the notice goes out, and the local
    // keeps the inner action alive until the observer registered for it is removed.
    plat::Ref<KXOpenLocationAction> inner = std::move(runningInnerAction_);
    notifyDidFinish();
    plat::NotificationCenter::defaultCenter().removeObserver(this, KXQuorActionDidFinishNotification, inner.get());
}

bool KXGoogleEarthAction::openPlaceAsGeoAddress(KXActionExecutionContext*)
{
    KXURL* place = urlFromMedia();
    if (!place) return false;
    // A file that yields no geo address gives an empty text; this then returns false without
    // asking the launcher.
    const std::string address = KXGeoURIOfPlacemark(KXPlacemarkOfFile(place->path()));
    return !address.empty() && KXApplicationLauncher::sharedLauncher()->openURL(address);
}

// MARK: Storing, exchange and web export

std::vector<std::string> KXGoogleEarthAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // The base's keys come first. The names added must match those registered in configure.
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "openLocationAction", "mediaUID", "documentURL" });
    return keys;
}

KXXMLElement KXGoogleEarthAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    plat::Ref<KXNewMedia> item = media();
    // Checked before the base is asked, so the result has no name, attributes or children.
    if (!item) return {};
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    // Hands the exporter the item that the reference below names; another kind of context still
    // gets the element, without this step.
    if (auto* exporter = plat::query<KXExportContext>(context)) exporter->addMedia(item.get());
    element.setAttribute("bringGoogleEarthToFront", launchInForeground() ? "1" : "0");
    element.setAttribute("quitQuorvaneAfterLaunch", quitAfterLaunch() ? "1" : "0");
    KXXMLElement reference;
    reference.name = "googleEarthFileMediaRef";
    // The action's own UID wins over the item's. The reference is written even when both are
    // missing, with an empty refId.
    KXUID* uid = mediaUID_ ? mediaUID_.get() : item->mediaUID();
    reference.setAttribute("refId", uid ? uid->stringValue() : std::string());
    element.children.push_back(std::move(reference));
    return element;
}

void KXGoogleEarthAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* front = element.attribute("bringGoogleEarthToFront");
    // A missing attribute counts as off: both flags are set on every import, whatever the inner
    // action had before.
    setLaunchInForeground(front && quorBoolValue(*front));
    const std::string* quit = element.attribute("quitQuorvaneAfterLaunch");
    setQuitAfterLaunch(quit && quorBoolValue(*quit));
    // A missing child, a missing refId or text that makes no UID leaves the present media UID
    // unchanged.
    if (const KXXMLElement* reference = element.firstChild("googleEarthFileMediaRef"))
        if (const std::string* text = reference->attribute("refId"))
            if (plat::Ref<KXUID> uid = KXUID::UIDWithString(*text)) setMediaUID(uid.get());
}

plat::Value KXGoogleEarthAction::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    // The list is never empty, in line with hasUnsupportedHTML5FeaturesForDocumentType, which
    // returns true for every type. An iBooks Author export with the foreground flag set gets all
    // three texts.
    plat::Array features { plat::Value(exportText("KXHTML5UnsupportedFeatureGoogleEarthActionWillBeReplaced")) };
    if (documentType == "KXiBooksAuthorDocumentType")
        features.push_back(plat::Value(exportText("KXHTML5UnsupportedFeatureQuitAfterLaunchGoogleEarth")));
    if (launchInForeground())
        features.push_back(plat::Value(exportText("KXHTML5UnsupportedFeatureGoogleEarthActionBringToFront")));
    return plat::Value(std::move(features));
}

plat::Value KXGoogleEarthAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    KXURL* place = urlFromMedia();
    const std::string path = place ? place->path() : std::string();
    // Without a place file the result is a null value and the base is not asked.
    if (path.empty()) return {};
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return representation;
    // A reference into representation, so the entries set here are part of the value returned.
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("Placemark", plat::Value(KXPlacemarkOfFile(path)));
    dictionary.set("isQuit", quitAfterLaunch() ? "1" : "0");
    return representation;
}
