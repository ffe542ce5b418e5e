/*
 * Shows an alert with one button, ends the run once it is answered, and carries the text, style
 * and icon through storing, XML exchange and web export. Loading and XML import go through the
 * same setters as editing, so each change is announced and can be undone where there is an undo
 * manager. The icon is held as a media object, but only its UID is stored, and loading looks the
 * media up again. Styles are numbers in memory and in the stored and web forms, and names in XML.
 */
#include "deckcore/library/KXShowMessageAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/library/KXAccessCueSetters.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/runtime/Format.h"

#include <array>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXMessageStyleAttribute, "KXMessageStyleAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMessageStringAttribute, "KXMessageStringAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMessageButtonTitleAttribute, "KXMessageButtonTitleAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRunAsModalDialogAttribute, "KXRunAsModalDialogAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMessageIconImageAttribute, "KXMessageIconImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowMessageActionAttributes, "KXShowMessageActionAttributes",
    &KXMessageStyleAttribute::protocol(), &KXMessageStringAttribute::protocol(),
    &KXMessageButtonTitleAttribute::protocol(), &KXRunAsModalDialogAttribute::protocol(),
    &KXMessageIconImageAttribute::protocol())

namespace {

// The index is the style number and the text is what XML files contain, so neither the order nor
// the spelling can change without misreading existing files. Entry 0 is also the fallback for
// numbers without a name.
constexpr std::array<const char*, 6> kStyleNames = { "KXWarningAlertStyle", "KXInformationalAlertStyle",
    "KXCriticalAlertStyle", "KXMascotAlertStyle", "KXCustomMascotAlertStyle", "KXApplicationAlertStyle" };

// Takes a UID object or its text and builds a UID from the text in both cases. Other values give
// null, which callers have to expect.
plat::Ref<KXUID> messageUIDOf(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    return nullptr;
}

// A stored flag: a boolean, a number, or a text of one ("1", "YES"); nothing for other values.
std::optional<bool> storedFlag(const plat::Value& value, const char* key)
{
    // A null value is neither of these nor a text, so it too is logged and the flag keeps its
    // current value.
    if (value.kind() == plat::Value::Kind::Bool || value.isNumber()) return value.asBool();
    if (value.isString()) return quorBoolValue(value.asString());
    plat::logFormat("A show-message action's %s is no flag: left as it is.", { plat::Value(key) });
    return std::nullopt;
}

// One pass over the input, so the ampersands it inserts are not escaped again: "a<b" comes out as
// six characters. Going byte by byte is fine for UTF-8, since the bytes of its longer sequences
// never equal an ASCII character.
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // HTML shows a plain line feed as a space, so it is turned into a line break element.
        case '\n':
            out += "<br/>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Null both for no picture and for one that yields no PNG data, so callers test the result once
// for both.
plat::Ref<KXNewMedia> pngMedia(plat::PlatformImage* picture, const std::string& name)
{
    if (!picture) return nullptr;
    plat::Data png = quorPNGRepresentation(*picture);
    if (png.empty()) return nullptr;
    return KXNewMedia::initWithDataNameType(png, name, "png");
}

} // namespace

struct KXShowMessageActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXShowMessageAction;
        c.adopt(KXShowMessageActionAttributes::protocol());
        c.adopt(KXMediaCopySupport::protocol());
        c.key<A>(
            "messageStyle", [](const A& a) { return plat::Value(int64_t(a.messageStyle_)); },
            [](A& a, const plat::Value& value) {
                // Values of other kinds become NaN, which the finite test below turns away with
                // the same log line.
                const double style = value.isNumber() || value.isString() ? value.asDouble() : NAN;
                // The range is tested before the cast because converting a double outside the
                // int32 range is undefined. A fraction is cut off, so 2.7 becomes 2. Numbers
                // beyond the named styles, such as 9, pass and are kept.
                if (std::isfinite(style) && style >= INT32_MIN && style <= INT32_MAX)
                    a.setMessageStyle(int32_t(style));
                else
                    plat::log("A show-message action's messageStyle is no style number: left as it is.");
            });
        c.key<A>(
            "messageString", [](const A& a) { return plat::Value(a.messageString_); },
            [](A& a, const plat::Value& value) {
                if (value.isString())
                    a.setMessageString(value.asString());
                else if (!value.isNull())
                    plat::log("A show-message action's messageString is no text: left empty.");
            });
        c.key<A>(
            "buttonTitle", [](const A& a) { return plat::Value(a.buttonTitle_); },
            [](A& a, const plat::Value& value) {
                if (value.isString())
                    a.setButtonTitle(value.asString());
                else if (!value.isNull())
                    plat::log("A show-message action's buttonTitle is no text: left empty.");
            });
        c.key<A>(
            "runAsModalDialog", [](const A& a) { return plat::Value(a.runAsModalDialog_); },
            [](A& a, const plat::Value& value) {
                if (std::optional<bool> flag = storedFlag(value, "runAsModalDialog")) a.setRunAsModalDialog(*flag);
            });
        c.key<A>(
            "messageIconImageUID",
            [](const A& a) {
                KXUID* uid = a.messageIconImageUID();
                return uid ? plat::Value(plat::Ref<KXUID>(uid)) : plat::Value();
            },
            [](A& a, const plat::Value& value) {
                // Null means that no icon was stored and changes nothing. A value that is no UID
                // goes on to the setter as null and clears the icon.
                if (value.isNull()) return;
                plat::Ref<KXUID> uid = messageUIDOf(value);
                if (!uid) plat::log("A show-message action's messageIconImageUID is no UID: no icon.");
                a.setMessageIconImageUID(uid.get());
            });
    }
};

QUOR_DEFINE_CLASS(KXShowMessageAction, "KXShowMessageAction", &KXShowMessageActionStoring::configure)

// MARK: Styles

std::string KXShowMessageAction::stringForXMLStoringFromMessageStyle(int32_t style)
{
    // Style 0 and numbers outside 1 to 5 share the first name. A style of 9 is therefore written
    // as the warning style and comes back from XML as that.
    return style >= 1 && style <= 5 ? kStyleNames[size_t(style)] : kStyleNames[0];
}

int32_t KXShowMessageAction::messageStyleFromStringForXMLStoring(const std::string& name)
{
    // Starts at 1 because the first name needs no match: it gives the same result as an unknown
    // name, the warning style.
    for (int32_t style = 1; style <= 5; ++style)
        if (name == kStyleNames[size_t(style)]) return style;
    return WarningStyle;
}

// MARK: Attributes

void KXShowMessageAction::setMessageStyle(int32_t style)
{
    // The number is taken without a range check; a style without a name falls back only when its
    // name is asked for.
    KXSpecialAccessSetUndoably(this, &KXShowMessageAction::messageStyle_, style, &KXShowMessageAction::setMessageStyle,
        "Set Message Style", KXMessageStyleAttribute::protocol());
}

void KXShowMessageAction::setMessageString(std::string text)
{
    // Compared before anything is announced, so setting the same text leaves neither an undo step
    // nor a notification.
    if (text == messageString_) return;
    plat::Ref<KXShowMessageAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // Registered before the field changes, so that the closure copies the old text. Undoing
        // runs this setter again, which announces the change and registers the opposite step. The
        // closure's reference keeps the action alive as long as the step exists.
        manager->registerUndo(this, [keep, old = messageString_] { keep->setMessageString(old); });
        manager->setActionName(KXLocalizedUndoActionName("Set Message Text"));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXMessageStringAttribute::protocol(), this);
    // The assignment has to stay between the two notifications: observers of the first still read
    // the old text, those of the second the new one.
    messageString_ = std::move(text);
    // The user info marks this change with `KXValidateMessageString`; the announcements of the
    // icon setter carry no such mark.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &KXMessageStringAttribute::protocol(),
        this, plat::Value::dict({ { KXValidateMessageString, plat::Value(true) } }));
}

void KXShowMessageAction::setButtonTitle(std::string title)
{
    KXSpecialAccessSetUndoably(this, &KXShowMessageAction::buttonTitle_, std::move(title),
        &KXShowMessageAction::setButtonTitle, "Set Button Title", KXMessageButtonTitleAttribute::protocol());
}

void KXShowMessageAction::setRunAsModalDialog(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXShowMessageAction::runAsModalDialog_, flag,
        &KXShowMessageAction::setRunAsModalDialog, "Set Run As Modal Dialog", KXRunAsModalDialogAttribute::protocol());
}

void KXShowMessageAction::setMessageIconMedia(KXNewMedia* media)
{
    // Compared by identity, not by picture: another media object with the same image counts as a
    // change and gets its own undo step.
    if (media == messageIconMedia_.get()) return;
    plat::Ref<KXShowMessageAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The closure owns the old media, so undo can bring it back even when nothing else holds
        // it.
        manager->registerUndo(this, [keep, old = messageIconMedia_] { keep->setMessageIconMedia(old.get()); });
        manager->setActionName(KXLocalizedUndoActionName("Set Message Icon"));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXMessageIconImageAttribute::protocol(), this);
    messageIconMedia_ = media;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXMessageIconImageAttribute::protocol(), this);
}

KXUID* KXShowMessageAction::messageIconImageUID() const
{
    return messageIconMedia_ ? messageIconMedia_->mediaUID() : nullptr;
}

void KXShowMessageAction::setMessageIconImageUID(KXUID* uid)
{
    // When the lookup gives no media, the icon is cleared just as for a null UID, and the UID
    // asked for is not remembered.
    plat::Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
    setMessageIconMedia(media.get());
}

plat::Ref<plat::PlatformImage> KXShowMessageAction::messageIcon() const
{
    return messageIconMedia_ ? messageIconMedia_->image() : nullptr;
}

void KXShowMessageAction::setMessageIcon(plat::PlatformImage* image)
{
    // The picture is wrapped in a media object because the stored form needs a UID to refer to. A
    // null image clears the icon.
    plat::Ref<KXNewMedia> media = image ? KXNewMedia::mediaWithImage(image) : nullptr;
    setMessageIconMedia(media.get());
}

// Names only the action's own icon. The picture that belongs to an alert style is no media of the
// action, so the list is then empty.
std::vector<plat::Ref<KXUID>> KXShowMessageAction::mediaUIDs()
{
    if (KXUID* uid = messageIconImageUID()) return { plat::Ref<KXUID>(uid) };
    return {};
}

// MARK: Running

void KXShowMessageAction::startInContext(KXActionExecutionContext* context)
{
    // Keeps the action alive through a modal run and the report of its end; the panel's closure
    // below takes its own copy.
    plat::Ref<KXShowMessageAction> keep(this);
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(messageStyle_);
    alert->setMessageText(messageString_);
    alert->addButtonWithTitle(buttonTitle_);
    // An icon held under another style stays with the action but is not shown, so switching back
    // to the custom style brings it up again.
    if (messageStyle_ == CustomMascotStyle) alert->setIcon(messageIcon().get());
    // Modal without a context, since there is nothing to display a panel in, and also in full
    // screen, whatever the flag says. The end is reported here after `runModal` returns; for a
    // panel this method returns first and the closure reports the end later. Each path must report
    // it exactly once.
    if (!context || context->isFullscreen() || runAsModalDialog_) {
        alert->runModal();
        notifyDidFinish();
        return;
    }
    // The action stays alive while its panel is up; any button ends the run.
    context->displayAlert(alert.get(), [keep](int) { keep->notifyDidFinish(); });
}

// MARK: Storing and exchange

std::vector<std::string> KXShowMessageAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // These names must match the keys in `configure`, and the base's keys stay in front.
    extraAppendKeys(
        keys, { "messageStyle", "messageString", "buttonTitle", "runAsModalDialog", "messageIconImageUID" });
    return keys;
}

KXXMLElement KXShowMessageAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    const std::string styleName = stringForXMLStoringFromMessageStyle(messageStyle_);
    element.setAttribute("message", messageString_);
    element.setAttribute("messageStyle", styleName);
    element.setAttribute("buttonTitle", buttonTitle_);
    element.setAttribute("runAsModalDialog", runAsModalDialog_ ? "1" : "0");

    // One icon per key and export, however many actions show it.
    std::string key;
    plat::Ref<plat::PlatformImage> picture;
    // The custom icon is used only when the style asks for it and there is one; its key comes from
    // its UID, so different pictures do not share an entry. Otherwise the style's own icon is
    // taken under the style's name, such as "KXInformationalAlertStyle_icon.png", which all
    // actions of that style share.
    if (KXUID* uid = messageIconImageUID(); uid && styleName == kStyleNames[CustomMascotStyle]) {
        key = uid->stringValue() + "_icon.png";
        picture = messageIcon();
    } else {
        key = styleName + "_icon.png";
        picture = KXAlert::iconForAlertStyle(messageStyle_);
    }
    // Without an export to carry it there is no icon to refer to.
    auto* exporter = plat::query<KXExportContext>(context);
    if (!exporter) return element;
    plat::Ref<KXNewMedia> media(exporter->convertedMediaForKey(key));
    // The PNG is made only when the export has nothing under the key yet. A failed conversion is
    // not recorded, so the next action with that key tries again.
    if (!media) {
        media = pngMedia(picture.get(), key);
        if (media) exporter->setConvertedMediaForKey(media.get(), key);
    }
    // Without media the element is still complete apart from the icon reference, and the import
    // accepts that.
    if (!media) return element;
    // Called for reused media as well, so the export is told of the media for each action that
    // refers to it.
    exporter->addMedia(media.get());
    KXXMLElement reference;
    reference.name = "iconMediaRef";
    reference.setAttribute("refId", media->mediaUID()->stringValue());
    element.children.push_back(std::move(reference));
    return element;
}

void KXShowMessageAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    // The UID is looked up at once, so the media must already be known to the shared accessor when
    // the action is imported. Elements of the built-in styles carry a reference too, so the action
    // may afterwards hold a picture that its run does not show. A reference that gives no UID
    // leaves the icon alone.
    if (const KXXMLElement* reference = element.firstChild("iconMediaRef"))
        if (const std::string* text = reference->attribute("refId"))
            if (plat::Ref<KXUID> uid = KXUID::UIDWithString(*text)) setMessageIconImageUID(uid.get());
    // Attributes that are absent leave the current values, while an empty one is set as an empty
    // text.
    if (const std::string* text = element.attribute("message")) setMessageString(*text);
    if (const std::string* text = element.attribute("messageStyle"))
        setMessageStyle(messageStyleFromStringForXMLStoring(*text));
    if (const std::string* text = element.attribute("buttonTitle")) setButtonTitle(*text);
    if (const std::string* text = element.attribute("runAsModalDialog")) setRunAsModalDialog(quorBoolValue(*text));
}

plat::Value KXShowMessageAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // A base result that is no dictionary has no place for the message's entries and is handed on
    // unchanged.
    if (!representation.isDictionary()) return representation;
    // The action's own media comes first here whatever the style; the style's icon is drawn on
    // only when there is none.
    plat::Ref<KXNewMedia> media = messageIconMedia_;
    if (!media) {
        plat::Ref<plat::PlatformImage> icon = KXAlert::iconForAlertStyle(messageStyle_);
        media = pngMedia(icon.get(), "icon");
    }
    auto* exporter = plat::query<KXHTML5ExportContext>(context);
    // A name the export already knows for this UID is used again, and the media is then not added
    // a second time.
    const std::string* known = exporter && media ? exporter->mediaNameForUID(media->mediaUID()) : nullptr;
    std::string name = known ? *known : std::string();
    if (name.empty()) {
        // The media may still be null here, when the style has no icon or it gave no PNG data.
        const std::string file = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get());
        // Without a file name the message cannot be shown in the export.
        if (file.empty()) return {};
        name = "Resources/" + file;
        // The name is recorded under the UID so that later actions with the same media find it
        // above. Without an export context the dictionary still gets the path, but no media is
        // added anywhere.
        if (exporter) {
            exporter->addMedia(media.get());
            exporter->addUIDWithMediaName(media->mediaUID(), name);
        }
    }
    plat::Dictionary& dictionary = representation.mutableDictionary();
    // The style and the flag are written as text: style 2 becomes "2" and a set flag "1".
    dictionary.set("style", plat::format("%d", { plat::Value(int64_t(messageStyle_)) }));
    dictionary.set("buttonTitle", buttonTitle_);
    dictionary.set("messageString", htmlEscaped(messageString_));
    dictionary.set("runAsModalDialog", runAsModalDialog_ ? "1" : "0");
    dictionary.set("src", name);
    return representation;
}
