// The recreation of the items inside buttons and action resources: links to other stacks,
// launches, web addresses, sounds, movies, live video, regions, scripts and plug-in actions.
// Each item becomes an action of the actionable object ("~ActionableObject") for the event kind
// being imported, or a property of the button.
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/actions/KXSoundItem.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/actions/KXURLActionAttributes.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/legacy/KXOldFormatDebug.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/video/KXLiveVideoPlaybackItem.h"
#include "platform/foundation/FilePath.h"
#include "platform/graphics/BezierPath.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// The longest a transition of a link may take.
constexpr double kMaxTransitionDuration = 2.0;

// Characters a web address does not keep at its ends: blanks, line ends, controls, and what the
// platform's illegal-character set holds (non-characters and unassigned bytes of the old text).
bool isTrimmedAtEnds(unsigned char c) { return c <= ' ' || c == 0x7F; }

bool isReadableFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string fileURLString(const std::string& path) { return KXURL::fileURLWithPath(path)->absoluteString(); }

// The item header's rectangle, read from its values-buffer text "{{x, y}, {w, h}}".
plat::Rect headerRect(const KXOldFormatParser& parser, const std::string& key)
{
    const plat::Value& rect = parser.valuesBufferObjectForKey(key);
    return rect.isString() ? KXRectFromString(rect.asString()) : plat::Rect();
}

// Places an object of a movie or live video at `rect`: a translation to its origin, its size.
void placeAt(plat::Object* object, plat::Rect rect)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    geometry->setSize(rect.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(rect.origin.x, rect.origin.y));
}

} // namespace

KXOldFormatDocument::HandlerList KXOldFormatDocument::buttonItemHandlers()
{
    using D = KXOldFormatDocument;
    return {
        { "processBy_buttonConnStkItem_buttonItem_CONN_STK_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonConnStkItem_body },
        { "processBy_buttonConnApplItem_buttonItem_CONN_APPL_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonConnApplItem_body },
        { "processBy_buttonConnUrlItem_buttonItem_CONN_URL_body_WithParser:value:parameters:",
            &D::processBy_buttonConnUrlItem_body },
        { "processBy_buttonSndDskItem_buttonItem_SND_DSK_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonSndDskItem_body },
        { "processBy_buttonItem_SND_RES_ITEM_header_flags_WithParser:value:parameters:",
            &D::processBy_buttonItem_SND_RES_ITEM_header_flags },
        { "processBy_buttonQtDskItem_buttonItem_QT_DSK_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonQtDskItem_body },
        { "processBy_buttonItem_BTN_VIDEO_ITEM_header_rect_WithParser:value:parameters:",
            &D::processBy_buttonItem_BTN_VIDEO_ITEM_header_rect },
        { "processBy_buttonNewRgnItem_buttonItem_BTN_NEW_RGN_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonNewRgnItem_body },
        { "processBy_buttonScriptItem_buttonItem_SCRIPT_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonScriptItem_body },
        { "processBy_buttonNbaItem_buttonItem_NBA_ITEM_body_WithParser:value:parameters:",
            &D::processBy_buttonNbaItem_body },
    };
}

std::string KXOldFormatDocument::webAddressForItemText(const std::string& body)
{
    size_t start = 0, end = body.size();
    while (start < end && isTrimmedAtEnds(static_cast<unsigned char>(body[start]))) ++start;
    while (end > start && isTrimmedAtEnds(static_cast<unsigned char>(body[end - 1]))) --end;
    std::string text = body.substr(start, end - start);
    if (text.empty()) return text;
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Text that names its own scheme ("https://", "mailto:") keeps it; only a bare address gets
    // "http://" in front.
    const size_t colon = lower.find(':');
    bool hasScheme = colon != std::string::npos && colon > 0;
    for (size_t i = 0; hasScheme && i < colon; ++i) {
        const char c = lower[i];
        hasScheme = (c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    }
    const bool mail = text.find('@') != std::string::npos;
    if (!hasScheme && !mail) text = "http://" + text;
    if (mail) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    } else {
        std::string escaped;
        for (char c : text) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        text = std::move(escaped);
    }
    return text;
}

void KXOldFormatDocument::processBy_buttonConnStkItem_body(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isString() || call.value.asString().empty()) return;
    const std::string path = pathForApplePath(call.value.asString());
    const std::string name = plat::filepath::lastComponent(path);
    const size_t slash = fileName_.rfind('/');
    const std::string base = slash == std::string::npos ? std::string(".") : fileName_.substr(0, slash);
    const std::string asStack
        = plat::filepath::extension(name).empty() ? name : plat::filepath::deletingExtension(name) + ".stack";
    const auto& findFile = KXOldFormatImportServices::shared().findFile;
    std::optional<std::string> found = findFile(base + "/" + asStack, base);
    if (!found) found = findFile(base + "/" + name, base);
    if (!found) {
        addFilesForWarnings1(name);
        addFilesForWarnings2(name);
    }
    auto action = plat::make<KXOpenStackAction>();
    action->setURL(KXURL::fileURLWithPath(found ? *found : path).get());

    plat::Ref<KXTransition> transition
        = KXTransition::transitionWithName(newTransitionNameAt(call.parser.intForKey("~TransitionType")));
    if (transition) {
        const plat::Value& speed = call.parser.valuesBufferObjectForKey("~TransitionSpeed");
        transition->setDuration(std::min(speed.isNumber() ? speed.asDouble() : 0.0, kMaxTransitionDuration));
        transitionsProcessedAsFromMac().push_back(transition);
        action->setTransition(transition.get());
    }
    const plat::Value& target = call.parser.valuesBufferObjectForKey("~ActionableObject");
    if (!target.isArray())
        if (auto* container = dynamic_cast<KXImportUserInfoContainer*>(target.asObject()))
            container->setUserInfoForKey(plat::Value(action), "KXOpenStackAction");
    addQuorAction(action.get(), target, call.parser);
}

void KXOldFormatDocument::processBy_buttonConnApplItem_body(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isString()) return;
    // The body reads "<application>\n<document>" (the record keeps the application's path first).
    const std::string& text = call.value.asString();
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos || text.find('\n', lineFeed + 1) != std::string::npos) return;
    const std::string application = text.substr(0, lineFeed), document = text.substr(lineFeed + 1);
    if (application.empty() && document.empty()) return;
    auto action = plat::make<KXOpenLocationAction>();
    if (!document.empty()) {
        action->setURL(KXURL::fileURLWithPath(actionObjectPathForApplePath(document)).get());
        action->setOpensDocument(true);
    }
    if (!application.empty()) {
        action->setApplicationName(actionObjectPathForApplePath(application));
        action->setOpensApplication(true);
    }
    // The launch flags are the header's itemvar2.
    action->setQuitAfterLaunch(call.parser.intForKey("buttonItem_CONN_APPL_ITEM_header.type.itemvar2") & 0x4000);
    addQuorAction(action.get(), call.parser.valuesBufferObjectForKey("~ActionableObject"), call.parser);
}

void KXOldFormatDocument::processBy_buttonConnUrlItem_body(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isString()) return;
    const std::string text = webAddressForItemText(call.value.asString());
    if (text.empty()) return;
    auto action = plat::make<KXGoToURLAction>();
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("mailto:", 0) == 0) {
        action->setURLType(KXGoToURLAction::MailURLType);
        action->sendMailActionAttributes()->setQuorEmailAddress(text.substr(7));
    } else {
        action->setURLType(KXGoToURLAction::WebPageURLType);
        action->openWebPageActionAttributes()->setURL(KXURL::URLWithString(text).get());
    }
    addQuorAction(action.get(), call.parser.valuesBufferObjectForKey("~ActionableObject"), call.parser);
}

plat::Ref<KXSoundItem> KXOldFormatDocument::soundItemForMedia(
    KXNewMedia* media, KXOldFormatParser& parser, const std::string& header, int flags)
{
    if (!media) return nullptr;
    std::optional<std::string> file = media->fullPathToMediaFileCreateIfNeeded(true);
    if (!file) return nullptr;
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(fileURLString(*file));
    if (!movie) return nullptr;
    plat::Ref<KXSoundItem> sound
        = KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media->mediaUID(), movie.get());
    if (!sound) return nullptr;
    sound->setVolume(soundItemVolume(parser.intForKey(header + ".type.soundVol")));
    sound->setSynchronousSound(!(flags & 0x02));
    return sound;
}

void KXOldFormatDocument::addSoundAction(KXSoundItem* sound, KXOldFormatParser& parser, bool stopsAllSounds)
{
    auto action = plat::make<KXPlaySoundAction>();
    action->addSound(sound);
    if (stopsAllSounds) action->setStopsAllSounds(true);
    const plat::Value& target = parser.valuesBufferObjectForKey("~ActionableObject");
    addQuorAction(action.get(), target, parser);
    if (!target.isArray())
        setUserInfoWithActionTypeForObject(target.asObject(), plat::Value("YES"), "~soundForButton", parser);
}

void KXOldFormatDocument::processBy_buttonSndDskItem_body(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isString() || call.value.asString().empty()) return;
    const std::string path = actionObjectPathForApplePath(call.value.asString());
    const plat::Data bytes = KXOldFormatDocument::regularFileData(path);
    if (bytes.empty()) return;
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(bytes, plat::filepath::lastComponent(path), "wav");
    plat::Ref<KXSoundItem> sound = soundItemForMedia(media.get(), call.parser, "buttonItem_SND_DSK_ITEM_header",
        call.parser.intForKey("buttonItem_SND_DSK_ITEM_header.type.flags"));
    if (sound) addSoundAction(sound.get(), call.parser, false);
}

void KXOldFormatDocument::processBy_buttonItem_SND_RES_ITEM_header_flags(const KXOldFormatHandlerCall& call)
{
    const int32_t resource = call.parser.intForKey("buttonItem_SND_RES_ITEM_header.type.resID");
    auto* stackInfo = dynamic_cast<KXImportUserInfoContainer*>(stack());
    if (!stackInfo) return;
    const plat::Value name = stackInfo->userInfoForKey("~soundNameByID_" + std::to_string(resource));
    const plat::Value media = stackInfo->userInfoForKey("~soundByID_" + std::to_string(resource));
    if (!name.isString() || !media.asObject<KXNewMedia>()) return;
    plat::Ref<KXSoundItem> sound = soundItemForMedia(
        media.asObject<KXNewMedia>(), call.parser, "buttonItem_SND_RES_ITEM_header", int(call.value.asInt()));
    if (sound) addSoundAction(sound.get(), call.parser, name.asString() == "Stop all sounds");
}

void KXOldFormatDocument::processBy_buttonQtDskItem_body(const KXOldFormatHandlerCall& call)
{
    // The movie's flags are the header's itemvar2.
    const int flags = call.parser.intForKey("buttonItem_QT_DSK_ITEM_header.type.itemvar2");
    const bool hasBody = call.value.isString() && !call.value.asString().empty();
    const plat::Value& target = call.parser.valuesBufferObjectForKey("~ActionableObject");
    const std::string path = hasBody ? actionObjectPathForApplePath(call.value.asString()) : std::string();
    if (!hasBody) return;
    if (!isReadableFile(path)) {
        addQuorAction(plat::make<KXPlayMovieAction>().get(), target, call.parser);
        return;
    }
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithPath(path);
    if (!media) return;
    const std::string url = fileURLString(path);
    if (KXMovie::canInitAsSoundOnlyWithURL(url)) {
        plat::Ref<KXMovie> movie = KXMovie::movieWithURL(url);
        plat::Ref<KXSoundItem> sound
            = movie ? KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media->mediaUID(), movie.get()) : nullptr;
        if (!sound) return;
        auto action = plat::make<KXPlaySoundAction>();
        action->addSound(sound.get());
        // Added by the post-correction unless a sound item gave the object its sound.
        if (!target.isArray())
            setUserInfoWithActionTypeForObject(
                target.asObject(), plat::Value(action), "~SoundMovieAction", call.parser);
        return;
    }
    if (!KXMovie::canInitAsVideoWithURL(url)) return;
    auto action = plat::make<KXPlayMovieAction>();
    addQuorAction(action.get(), target, call.parser);
    plat::Ref<KXMoviePlaybackItem> item
        = KXMoviePlaybackItem::initWithMediaUIDPlayMovieAction(media->mediaUID(), action.get());
    if (!item) return;
    item->setEnabled(true);
    const QuickTimeItemSettings settings = quickTimeItemSettings(flags);
    item->setShowFirstFrame(settings.showFirstFrame);
    item->setPlayOverObjects(settings.playOverObjects);
    item->setPlayCount(settings.playCount);
    item->setUseMovieController(settings.useMovieController);
    item->setEraseWhenDone(settings.eraseWhenDone);
    const plat::Rect rect = headerRect(call.parser, "buttonItem_QT_DSK_ITEM_header.type.rect");
    item->setSize(rect.size);
    item->setAffineTransform(plat::transformMakeTranslation(rect.origin.x, rect.origin.y));
    action->addMovie(item.get());
}

void KXOldFormatDocument::processBy_buttonItem_BTN_VIDEO_ITEM_header_rect(const KXOldFormatHandlerCall& call)
{
    auto action = plat::make<KXPlayMovieAction>();
    addQuorAction(action.get(), call.parser.valuesBufferObjectForKey("~ActionableObject"), call.parser);
    auto live = KXUserObject::defaultObject<KXLiveObject>();
    if (!live) return;
    placeAt(live.get(), call.value.isString() ? KXRectFromString(call.value.asString()) : plat::Rect());
    plat::Ref<KXLiveVideoPlaybackItem> item
        = KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(live.get(), action.get());
    if (!item) return;
    action->addLiveVideo(item.get());
    item->setEnabled(true);
}

void KXOldFormatDocument::processBy_buttonNewRgnItem_body(const KXOldFormatHandlerCall& call)
{
    auto* button = call.parser.valuesBufferObjectForKey("~ActionableObject").asObject<KXButtonObject>();
    if (!button) return;
    const int64_t width = call.parser.intForKey("buttonItem_BTN_NEW_RGN_ITEM_bitmap.type.width");
    const int64_t height = call.parser.intForKey("buttonItem_BTN_NEW_RGN_ITEM_bitmap.type.height");
    const plat::Data mask = call.value.isData() ? call.value.asData() : plat::Data();
    const int64_t rowBytes = width > 0 ? ((width + 31) / 32) * 4 : 0;
    // A mask shorter than its rows is not traced.
    if (width > 0 && height > 0 && rowBytes * height <= int64_t(mask.size())) {
        plat::Ref<plat::BezierPath> path
            = quorBezierPathFromOneBitMask(mask.bytes(), size_t(width), size_t(height), size_t(rowBytes), 1);
        auto* border = plat::query<KXButtonObjectBorderAttributes>(button);
        if (path && !path->isEmpty() && border) border->setBorderPath(path.get());
    }
    // The region's place: the item header's rectangle's origin.
    const plat::Rect place = headerRect(call.parser, "buttonItem_BTN_NEW_RGN_ITEM_header.type.rect");
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(button))
        geometry->setAffineTransform(plat::transformMakeTranslation(place.origin.x, place.origin.y));
}

void KXOldFormatDocument::processBy_buttonScriptItem_body(const KXOldFormatHandlerCall&)
{
    // Scripts do not come over; the import's report says the stack had some.
    setQuorLogoWarning(true);
}

void KXOldFormatDocument::processBy_buttonNbaItem_body(const KXOldFormatHandlerCall& call)
{
    const int32_t nbaID = call.parser.intForKey("buttonItem_NBA_ITEM_header.type.itemvar1");
    const plat::Value& name = nbaById()[std::to_string(nbaID)];
    const plat::Data data = call.value.isData() ? call.value.asData() : plat::Data();
    if (debugFlag()) {
        const std::string stackName = plat::filepath::lastComponent(fileName_);
        const plat::Value& offset = call.parameters.isDictionary() ? call.parameters["offsetParameter"] : plat::Value();
        KXOldFormatWriteDebugFile("/tmp/nba",
            stackName + "-" + (offset.isNumber() ? std::to_string(offset.asInt()) : std::string("0")) + "-"
                + std::to_string(nbaID) + ".txt",
            data);
    }
    if (!name.isString()) return;
    const plat::Value& target = call.parser.valuesBufferObjectForKey("~ActionableObject");
    if (plat::Ref<KXAction> action = processNBAWithData(name.asString(), data, target.asObject(), call.parser))
        addQuorAction(action.get(), target, call.parser);
}

float KXOldFormatDocument::soundItemVolume(int32_t soundVol)
{
    // The old sound items keep the volume from 0 to 7, as the volume plug-in action does.
    return float(std::clamp(soundVol, 0, 7)) / 7.0f;
}

KXOldFormatDocument::QuickTimeItemSettings KXOldFormatDocument::quickTimeItemSettings(int flags)
{
    return { .useMovieController = bool(flags & 0x01),
        .showFirstFrame = bool(flags & 0x04),
        .eraseWhenDone = bool(flags & 0x08),
        .playOverObjects = bool(flags & 0x10),
        .playCount = (flags & 0x20) ? 1u : 0u };
}

std::string KXOldFormatDocument::newTransitionNameAt(int64_t index)
{
    const std::vector<std::string>& names = transitionsNew();
    if (names.empty()) return "No Transition";
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : names[0];
}
