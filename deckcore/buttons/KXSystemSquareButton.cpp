/*
 * Keeps each of a button's two icons in step in three places: the media cached on the object, the
 * UID in the node data and the picture on the live control. The setters write all three between a
 * will-change and a did-change notice and register the way back for undo. The getters work the
 * other way: for a loaded button, which starts with UIDs only, they find the media from the node
 * data and put its picture on the control when first asked. Title and icon changes also add or
 * remove the links that announce a moved icon rectangle.
 */
#include "deckcore/buttons/KXSystemSquareButton.h"

#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"

namespace {

void systemSquareButtonRegisterStoredKeys(plat::Class& c)
{
    using B = KXSystemSquareButton;
    // Loading goes through the public setter, so a stored UID also brings in its media and
    // picture. A value that is not an object clears the icon.
    c.key<B>(
        "imageMediaUID", [](const B& b) { return plat::Value(plat::Ref<KXUID>(const_cast<B&>(b).imageMediaUID())); },
        [](B& b, const plat::Value& v) { b.setImageMediaUID(v.isObject() ? v.asObject<KXUID>() : nullptr); });
    c.key<B>(
        "alternateImageMediaUID",
        [](const B& b) { return plat::Value(plat::Ref<KXUID>(const_cast<B&>(b).alternateImageMediaUID())); },
        [](B& b, const plat::Value& v) { b.setAlternateImageMediaUID(v.isObject() ? v.asObject<KXUID>() : nullptr); });
    c.key<B>(
        "imagePosition", [](const B& b) { return plat::Value(const_cast<B&>(b).imagePosition()); },
        [](B& b, const plat::Value& v) {
            // Anything but a number is ignored and the present position stays, unlike the UID
            // keys, where a wrong kind of value clears.
            if (v.isNumber()) b.setImagePosition(v.asInt());
        });
}

// Gives an empty string when the constraint is absent or is not text; a numeric constraint is not
// converted.
std::string constraintString(const char* key)
{
    plat::Value value = KXValueConstraints::sharedConstraints()->constraintForKey(key);
    return value.isString() ? value.asString() : std::string();
}

} // namespace

QUOR_DEFINE_CLASS(KXSystemSquareButton, "KXSystemSquareButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemSquareButton(); });
    c.adopt(KXSystemSquareButtonAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXMediaAttributes::protocol());
    systemSquareButtonRegisterStoredKeys(c);
})

const plat::Class& KXSystemSquareButton::nodeDataClass() const { return KXSystemSquareButtonData::classObject(); }

KXSystemSquareButtonData* KXSystemSquareButton::squareButtonData()
{
    return plat::objectCast<KXSystemSquareButtonData>(nodeData());
}

bool KXSystemSquareButton::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    // The node data must exist by now, since setMedia returns early without it.
    setMedia(media);
    return true;
}

void KXSystemSquareButton::didCreateSystemView()
{
    KXSystemPushButton::didCreateSystemView();
    linkSystemViewTo({ &KXTitleStringAttribute::protocol(), &KXSystemButtonBorderAttribute::protocol(),
        &KXSystemTransparencyAttribute::protocol(), &KXSystemButtonContinuousAttribute::protocol(),
        &KXSystemSquareButtonImageAttribute::protocol(), &KXVisualSystemSquareButtonAlternateImageAttribute::protocol(),
        &KXSystemSquareButtonImagePositionAttribute::protocol() });
}

// MARK: Title

void KXSystemSquareButton::setTitle(const std::string& title)
{
    // While there is a title, changing it or its font moves the icon too.
    bool hadTitle = !this->title().empty();
    // A title that starts with a line break counts as no title: "\nOK" finds the break at 0 and
    // gives false, while "OK\n" finds it at 2 and gives true.
    bool willHaveTitle = !title.empty() && title.find_first_of("\r\n") != 0;
    const plat::Protocol* rect = &KXSystemSquareButtonImageRectAttribute::protocol();
    // Linked before the base stores the title, so that this first change is already announced for
    // the icon rectangle as well.
    if (!hadTitle && willHaveTitle) {
        linkAttributeToAttribute(rect, &KXTitleStringAttribute::protocol());
        linkAttributeToAttribute(rect, &KXTitleFontAttribute::protocol());
    }
    KXSystemPushButton::setTitle(title);
    // Unlinked only after the change, so that the title's removal is still announced. The test
    // reads the title as stored, not the argument.
    if (hadTitle && this->title().empty()) {
        unlinkAttributeFromAttribute(rect, &KXTitleStringAttribute::protocol());
        unlinkAttributeFromAttribute(rect, &KXTitleFontAttribute::protocol());
    }
}

// MARK: Icon

KXNewMedia* KXSystemSquareButton::media()
{
    KXSystemSquareButtonData* data = squareButtonData();
    // Only a successful lookup is cached; while the node data has no media to give, each call asks
    // again.
    if (!imageMedia_ && data && data->imageMedia()) imageMedia_ = data->imageMedia();
    return imageMedia_.get();
}

KXUID* KXSystemSquareButton::mediaUID()
{
    KXSystemSquareButtonData* data = squareButtonData();
    return data ? data->imageMediaUID() : nullptr;
}

plat::PlatformImage* KXSystemSquareButton::image()
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return nullptr;
    // The control holds the picture the icon media gave; a loaded button's is put on at the first
    // question.
    if (plat::Ref<plat::PlatformImage> shown = data->controlImage("image")) return shown.get();
    KXNewMedia* icon = media();
    plat::Ref<plat::PlatformImage> picture = icon ? icon->image() : nullptr;
    if (!picture) return nullptr;
    systemButtonSetImage(picture.get());
    // Asks the control again rather than returning the local picture, whose reference ends with
    // this function.
    return data->controlImage("image").get();
}

plat::Object* KXSystemSquareButton::quorSystemView()
{
    plat::Object* view = KXSystemPushButton::quorSystemView();
    // image() and alternateImage() put the media's picture on when the control shows none.
    if (view && squareButtonData()) {
        image();
        alternateImage();
    }
    return view;
}

void KXSystemSquareButton::setImageMediaUID(KXUID* uid)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return;
    KXUID* current = data->imageMediaUID();
    if (current == uid || KXSameUID(current, uid)) return;
    // The UID is written first because the node data looks its media up by it. setMedia then finds
    // the UID already in place and skips its own registry lookup.
    data->setImageMediaUID(uid);
    setMedia(data->imageMedia());
}

void KXSystemSquareButton::setMedia(KXNewMedia* media)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data || media == imageMedia_.get()) return;
    KXUID* uid = media ? media->mediaUID() : nullptr;
    KXUID* current = data->imageMediaUID();
    // For example, a media with UID A arrives while the node data holds B: A is written, and if
    // the registry has another object for A, the call starts over with that one. The second pass
    // finds A in place and goes on. Returning here, before the undo step is registered, keeps the
    // change to one step. A media the registry does not know is used as it is.
    if (uid && current != uid && !KXSameUID(current, uid)) {
        // The registry's item for the UID stands for the media where it knows one.
        data->setImageMediaUID(uid);
        KXNewMedia* registered = data->imageMedia();
        if (registered && registered != media) {
            setMedia(registered);
            return;
        }
    }
    // Holds the button to the end of the method, as the notices below run other code that could
    // release it.
    plat::Ref<KXSystemSquareButton> keep(this);
    plat::Ref<KXNewMedia> old = imageMedia_;
    if (plat::UndoManager* undo = undoManager()) {
        // The closure owns the former media, so it stays alive while undo may need it. Running it
        // comes back through this setter, which registers the opposite step.
        undo->registerUndo(this, [this, old] { setMedia(old.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Change Icon"));
    }
    const plat::Protocol* attribute = &KXSystemSquareButtonImageAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    imageMedia_ = media;
    // This is what clears the stored UID when the icon is removed; the registry step above writes
    // only UIDs that are present.
    data->setImageMediaUID(uid);
    plat::Ref<plat::PlatformImage> picture = media ? media->image() : nullptr;
    systemButtonSetImage(picture.get());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
    userObjectNameBaseTemplateDidChange();
    // Must follow systemButtonSetImage, which marks the image valid even for a null picture.
    // Without an icon the flag therefore ends as false.
    data->setImageValid(imageMedia_ != nullptr);
}

void KXSystemSquareButton::setImage(plat::PlatformImage* image)
{
    // The new media's temporary reference lasts until setMedia returns, by which time the button
    // holds its own.
    setMedia(image ? KXNewMedia::mediaWithImage(image).get() : nullptr);
}

void KXSystemSquareButton::setImageFromPath(const std::string& path) { setMedia(KXNewMedia::initWithPath(path).get()); }

// Changes the control without registering undo or sending the icon notices itself, so image() can
// use it to show a loaded icon without making an undo step.
void KXSystemSquareButton::systemButtonSetImage(plat::PlatformImage* image)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return;
    bool hadImage = data->controlImage("image") != nullptr;
    const plat::Protocol* rect = &KXSystemSquareButtonImageRectAttribute::protocol();
    // The links change only between picture and no picture: they are made before the first picture
    // goes on and dropped after the last comes off. Replacing one picture with another leaves them
    // alone.
    if (!hadImage && image) {
        linkAttributeToAttribute(rect, &KXTitleStringAttribute::protocol());
        linkAttributeToAttribute(rect, &KXTitleFontAttribute::protocol());
    }
    data->setControlImage("image", image);
    if (hadImage && !image) {
        unlinkAttributeFromAttribute(rect, &KXTitleStringAttribute::protocol());
        unlinkAttributeFromAttribute(rect, &KXTitleFontAttribute::protocol());
    }
    data->setImageValid(true);
}

// MARK: Alternate icon

KXNewMedia* KXSystemSquareButton::alternateMedia()
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!alternateMedia_ && data && data->alternateImageMedia()) alternateMedia_ = data->alternateImageMedia();
    return alternateMedia_.get();
}

plat::PlatformImage* KXSystemSquareButton::alternateImage()
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return nullptr;
    if (plat::Ref<plat::PlatformImage> shown = data->controlImage("alternateImage")) return shown.get();
    KXNewMedia* alternate = alternateMedia();
    plat::Ref<plat::PlatformImage> picture = alternate ? alternate->image() : nullptr;
    if (!picture) return nullptr;
    systemButtonSetAlternateImage(picture.get());
    return data->controlImage("alternateImage").get();
}

KXUID* KXSystemSquareButton::alternateImageMediaUID()
{
    KXSystemSquareButtonData* data = squareButtonData();
    return data ? data->alternateImageMediaUID() : nullptr;
}

void KXSystemSquareButton::setAlternateImageMediaUID(KXUID* uid)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return;
    if (!uid) {
        setAlternateMedia(nullptr);
        return;
    }
    // The registry's item for the UID (the held one when it has that UID).
    plat::Ref<KXNewMedia> held = data->alternateImageMedia();
    // The node data's UID is borrowed for the lookup: with A held and B asked for, B is written,
    // its media fetched, and A put back. setAlternateMedia then still sees A as the old UID and
    // records it for undo. If B has no media, the alternate icon is removed.
    data->setAlternateImageMediaUID(uid);
    plat::Ref<KXNewMedia> found = data->alternateImageMedia();
    data->setAlternateImageMediaUID(held ? held->mediaUID() : nullptr);
    setAlternateMedia(found.get());
}

void KXSystemSquareButton::setAlternateMedia(KXNewMedia* media)
{
    KXSystemSquareButtonData* data = squareButtonData();
    // Compares with alternateMedia(), which fills the cache first, so a loaded button given the
    // alternate icon it already has makes no undo step.
    if (!data || media == alternateMedia()) return;
    plat::Ref<KXSystemSquareButton> keep(this);
    // Has to be read before the node data is overwritten below. Undo keeps the UID here, not the
    // media as for the main icon, and finds the media again through setAlternateImageMediaUID.
    plat::Ref<KXUID> oldUID(data->alternateImageMediaUID());
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, oldUID] { setAlternateImageMediaUID(oldUID.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Change Alternate Icon"));
    }
    const plat::Protocol* attribute = &KXVisualSystemSquareButtonAlternateImageAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    alternateMedia_ = media;
    data->setAlternateImageMediaUID(media ? media->mediaUID() : nullptr);
    plat::Ref<plat::PlatformImage> picture = media ? media->image() : nullptr;
    systemButtonSetAlternateImage(picture.get());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
    userObjectNameBaseTemplateDidChange();
}

void KXSystemSquareButton::setAlternateImage(plat::PlatformImage* image)
{
    setAlternateMedia(image ? KXNewMedia::mediaWithImage(image).get() : nullptr);
}

void KXSystemSquareButton::systemButtonSetAlternateImage(plat::PlatformImage* image)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return;
    data->setControlImage("alternateImage", image);
    // Validity follows the picture here, so a media that yields no picture leaves the flag false,
    // whereas systemButtonSetImage sets its flag to true in either case.
    data->setAlternateImageValid(image != nullptr);
}

// MARK: Image position

int64_t KXSystemSquareButton::imagePosition()
{
    KXSystemSquareButtonData* data = squareButtonData();
    return data ? data->imagePosition() : 0;
}

void KXSystemSquareButton::setImagePosition(int64_t position)
{
    KXSystemSquareButtonData* data = squareButtonData();
    if (!data) return;
    // The second function writes the node data directly; the third comes back through this setter,
    // so a reversed move takes the same undoable path.
    KXSystemObject_setUndoably<int64_t>(
        this, position, [this] { return imagePosition(); }, [data](const int64_t& v) { data->setImagePosition(v); },
        [this](const int64_t& v) { setImagePosition(v); }, "Move",
        KXSystemSquareButtonImagePositionAttribute::protocol());
}

// MARK: Naming, media, equality, storing

std::vector<std::string> KXSystemSquareButton::nameBaseTemplates()
{
    std::vector<std::string> names;
    if (std::string t = title(); !t.empty()) names.push_back(t);
    // The order is fixed: a title "Play" with an icon named "arrow" and an unnamed alternate gives
    // "Play", "arrow".
    for (KXNewMedia* m : { media(), alternateMedia() })
        if (m && m->mediaName() && !m->mediaName()->empty()) names.push_back(*m->mediaName());
    return names;
}

std::vector<plat::Ref<KXUID>> KXSystemSquareButton::mediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids = KXSystemPushButton::mediaUIDs();
    // Taken from the node data, not the cached media, so the list is complete even before a loaded
    // button has looked its icons up. If both icons share a UID, it is added twice.
    if (KXUID* uid = imageMediaUID()) uids.emplace_back(uid);
    if (KXUID* uid = alternateImageMediaUID()) uids.emplace_back(uid);
    return uids;
}

bool KXSystemSquareButton::isQuorEqual(KXNode* other)
{
    auto* button = plat::objectCast<KXSystemSquareButton>(other);
    if (!button || !KXSystemPushButton::isQuorEqual(other)) return false;
    if (title() != button->title()) return false;
    // Two missing UIDs count as equal; that case is settled here before KXSameUID is asked.
    auto sameOptionalUID = [](KXUID* a, KXUID* b) { return (!a && !b) || KXSameUID(a, b); };
    return sameOptionalUID(imageMediaUID(), button->imageMediaUID())
        && sameOptionalUID(alternateImageMediaUID(), button->alternateImageMediaUID())
        && imagePosition() == button->imagePosition();
}

std::vector<std::string> KXSystemSquareButton::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemPushButton::keysForExtraLoadingWithCodingContext(context);
    // These names must match the keys registered at the top, through which the values are read and
    // set.
    extraAppendKeys(keys, { "imageMediaUID", "alternateImageMediaUID", "imagePosition" });
    return keys;
}

// These limits replace the push button's, which tie the height to the cell, because this button
// can also be resized vertically.
std::string KXSystemSquareButton::quorSizeMinValue() { return constraintString("KXSquareButtonSizeMinValue"); }
std::string KXSystemSquareButton::quorSizeMaxValue() { return constraintString("KXSquareButtonSizeMaxValue"); }
