/*
 * Implements a card object that shows a picture in a platform image view. Its settings are read
 * from and written to the node data, while the media is also held by the object, fetched from the
 * data on first use. Editing setters register undo and announce the change; loading goes through
 * the key accessors registered with the class, which for the numeric settings write straight to
 * the data. A picture reaches the live view when the media is set, or when the view is asked for
 * and has none yet.
 */
#include "deckcore/buttons/KXSystemImageView.h"

#include "deckcore/buttons/KXInteractiveImageViewObject.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <filesystem>

namespace {

// The keys a stored well loads; values of another kind are left out. "imageName" has no key: the
// loading frame drops it.
void systemImageViewRegisterLoadedKeys(plat::Class& c)
{
    using W = KXSystemImageView;
    // The getters are not const members, hence the const_cast in the reading accessor; it changes
    // nothing in the object.
    auto flag = [&c](const char* key, bool (W::*get)(), void (W::*set)(bool)) {
        c.key<W>(
            key, [get](const W& w) { return plat::Value((const_cast<W&>(w).*get)()); },
            [set](W& w, const plat::Value& v) {
                if (v.isNumber()) (w.*set)(v.asBool());
            });
    };
    auto number = [&c](const char* key, int64_t (W::*get)(), void (W::*set)(int64_t)) {
        c.key<W>(
            key, [get](const W& w) { return plat::Value((const_cast<W&>(w).*get)()); },
            [set](W& w, const plat::Value& v) {
                // NaN and the infinities have no integer value, so they are dropped before the
                // conversion and the setting keeps what it had.
                if (v.isNumber() && std::isfinite(v.asDouble())) (w.*set)(v.asInt());
            });
    };
    // The two flags load through the same undoable setters that editing uses; the three numbers
    // below use the plain setters, which skip undo and notification.
    flag("editable", &W::isEditable, &W::setEditable);
    flag("enabled", &W::isEnabled, &W::setEnabled);
    number("imageAlignment", &W::imageAlignment, &W::setImageAlignment);
    number("imageFrameStyle", &W::imageFrameStyle, &W::setImageFrameStyle);
    number("imageScaling", &W::imageScaling, &W::setImageScaling);
}

} // namespace

QUOR_DEFINE_CLASS(KXSystemImageView, "KXSystemImageView", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemImageView(); });
    c.adopt(KXSystemImageViewAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXMediaAttributes::protocol());
    c.adopt(KXMediaUIDAttribute::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    systemImageViewRegisterLoadedKeys(c);
})

const plat::Class& KXSystemImageView::nodeDataClass() const { return KXSystemImageViewData::classObject(); }

KXSystemImageViewData* KXSystemImageView::imageViewData()
{
    // Null before the node data is made, so callers test the result: getters then answer 0, false
    // or null, and setters do nothing.
    return plat::objectCast<KXSystemImageViewData>(nodeData());
}

bool KXSystemImageView::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    plat::Ref<plat::PlatformImage> picture = media ? media->image() : nullptr;
    // Checked before anything is changed, so a failed call leaves the size, frame style and media
    // as they were.
    if (!picture) return false;
    // The object takes the picture's own size: a 640 × 480 picture gives a 640 × 480 object.
    if (auto* size = plat::query<KXMutableSizeAttributes>(this)) size->setSize(picture->size());
    setQuorImageFrameStyle(0);
    setMedia(media);
    return true;
}

KXNewMedia* KXSystemImageView::media()
{
    KXSystemImageViewData* data = imageViewData();
    // Fills media_ from the data on first use. An object without media asks the data again at each
    // call.
    if (!media_ && data && data->imageMedia()) media_ = data->imageMedia();
    return media_.get();
}

namespace {

// Puts the media's picture on the live view and every duplicate.
void showPicture(KXSystemImageViewData* data, KXNewMedia* media)
{
    plat::Ref<plat::PlatformImage> picture = media ? media->image() : nullptr;
    // Expects data to be non-null; both callers test it first. A null media, or one without a
    // picture, clears the image and marks it invalid.
    data->setControlImage("image", picture.get());
    data->setImageValid(picture != nullptr);
}

} // namespace

void KXSystemImageView::setMedia(KXNewMedia* media)
{
    KXSystemImageViewData* data = imageViewData();
    // The call to media() also fills media_ from the data, so it must come before the old media is
    // copied below; otherwise undoing the first change of a loaded object would restore no
    // picture.
    if (!data || media == this->media()) return;
    plat::Ref<KXSystemImageView> keep(this);
    plat::Ref<KXNewMedia> old = media_;
    if (plat::UndoManager* undo = undoManager()) {
        // The closure's own reference keeps the replaced media alive for as long as the undo step
        // exists. Undoing runs this setter again, which registers the opposite step for redo.
        undo->registerUndo(this, [this, old] { setMedia(old.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Insert Image"));
    }
    KXUID* uid = media ? media->mediaUID() : nullptr;
    KXUID* current = data->imageMediaUID();
    // The pointer test covers the case of both being null, and KXSameUID the case of two objects
    // with equal identifiers; the data is written only when the identifier really differs.
    if (uid != current && !KXSameUID(uid, current)) data->setImageMediaUID(uid);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMediaAttribute::protocol());
    media_ = media;
    // Done before the did-change, so observers of that notification find the new media and its
    // picture already in place.
    showPicture(data, media);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
    userObjectNameBaseTemplateDidChange();
}

void KXSystemImageView::setImage(plat::PlatformImage* image)
{
    // A null image removes the current picture. The new media is held by a temporary until
    // setMedia returns, by which time media_ has its own reference.
    setMedia(image ? KXNewMedia::mediaWithImage(image).get() : nullptr);
}

void KXSystemImageView::setImageWithPath(const std::string& path)
{
    std::error_code error;
    // The error argument makes a missing or unreadable path answer false instead of throwing.
    // Unlike setImage with null, a path that yields no media leaves the current picture in place.
    if (!std::filesystem::is_regular_file(path, error)) return;
    if (plat::Ref<KXNewMedia> media = KXNewMedia::initWithPath(path)) setMedia(media.get());
}

// Filling in the picture here bypasses setMedia on purpose: showing what is already stored is not
// an edit, so it makes no undo step and sends no notification. Once the control has an image,
// later calls just return the view.
plat::Object* KXSystemImageView::quorSystemView()
{
    KXSystemImageViewData* data = imageViewData();
    plat::Object* view = KXSystemObject::quorSystemView();
    // A loaded well gets its picture the first time its view is asked for.
    if (view && data && !data->controlImage("image") && media()) showPicture(data, media());
    return view;
}

KXUID* KXSystemImageView::mediaUID()
{
    KXSystemImageViewData* data = imageViewData();
    return data ? data->imageMediaUID() : nullptr;
}

void KXSystemImageView::didCreateSystemView()
{
    linkSystemViewTo(
        { &KXSystemImageViewAlignmentAttribute::protocol(), &KXSystemImageViewFrameStyleAttribute::protocol(),
            &KXSystemImageViewScalingAttribute::protocol(), &KXMediaAttribute::protocol() });
}

// Generates a getter and an undoable setter for one number kept in the data. The inverse handed to
// KXSystemObject_setUndoably calls the same setter: changing an alignment from 2 to 5 registers a
// call with 2, and undoing that registers one with 5. The undo name and the announced attribute
// are the only other differences between the three uses.
#define KX_IMAGE_VIEW_NUMBER(getter, dataGetter, setter, dataSetter, undoName, attribute)                              \
    int64_t KXSystemImageView::getter()                                                                                \
    {                                                                                                                  \
        KXSystemImageViewData* data = imageViewData();                                                                 \
        return data ? data->dataGetter() : 0;                                                                          \
    }                                                                                                                  \
    void KXSystemImageView::setter(int64_t value)                                                                      \
    {                                                                                                                  \
        KXSystemImageViewData* data = imageViewData();                                                                 \
        if (!data) return;                                                                                             \
        KXSystemObject_setUndoably<int64_t>(                                                                           \
            this, value, [this] { return getter(); }, [data](const int64_t& v) { data->dataSetter(v); },               \
            [this](const int64_t& v) { setter(v); }, undoName, attribute::protocol());                                 \
    }

KX_IMAGE_VIEW_NUMBER(quorImageAlignment, imageAlignment, setQuorImageAlignment, setImageAlignment,
    "Change Image Alignment", KXSystemImageViewAlignmentAttribute)
KX_IMAGE_VIEW_NUMBER(quorImageFrameStyle, imageFrameStyle, setQuorImageFrameStyle, setImageFrameStyle,
    "Image Frame Style", KXSystemImageViewFrameStyleAttribute)
KX_IMAGE_VIEW_NUMBER(quorImageScaling, imageScaling, setQuorImageScaling, setImageScaling, "Image Scaling",
    KXSystemImageViewScalingAttribute)
#undef KX_IMAGE_VIEW_NUMBER

void KXSystemImageView::setImageAlignment(int64_t value)
{
    // The loading counterpart of setQuorImageAlignment: it writes without comparing, registering
    // undo or notifying, so a change made by the user should go through the other setter. The next
    // two setters work the same way.
    if (KXSystemImageViewData* data = imageViewData()) data->setImageAlignment(value);
}

void KXSystemImageView::setImageFrameStyle(int64_t value)
{
    if (KXSystemImageViewData* data = imageViewData()) data->setImageFrameStyle(value);
}

void KXSystemImageView::setImageScaling(int64_t value)
{
    if (KXSystemImageViewData* data = imageViewData()) data->setImageScaling(value);
}

bool KXSystemImageView::isEditable()
{
    KXSystemImageViewData* data = imageViewData();
    return data && data->isEditable();
}

bool KXSystemImageView::isEnabled()
{
    KXSystemImageViewData* data = imageViewData();
    return data && data->isEnabled();
}

void KXSystemImageView::setEditable(bool flag)
{
    KXSystemImageViewData* data = imageViewData();
    if (!data) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isEditable(); }, [data](const bool& v) { data->setEditable(v); },
        [this](const bool& v) { setEditable(v); }, "Change Editabling", KXSystemEditableAttribute::protocol());
}

void KXSystemImageView::setEnabled(bool flag)
{
    KXSystemImageViewData* data = imageViewData();
    if (!data) return;
    // Named as the editable flag is: the strings table has no enabling text for wells.
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isEnabled(); }, [data](const bool& v) { data->setEnabled(v); },
        [this](const bool& v) { setEnabled(v); }, "Change Editabling", KXSystemEnabledAttribute::protocol());
}

plat::Object* KXSystemImageView::queryInteractivePlayerItem()
{
    // Each call makes a new item owned by the autorelease pool; a caller that needs it for longer
    // must take its own reference.
    return plat::autoreleased(plat::make<KXInteractiveImageViewObject>(this));
}

std::string KXSystemImageView::HTML5UnsupportedFunctionalityDescription()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureImageWell", "", "Export");
}

std::vector<std::string> KXSystemImageView::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraLoadingWithCodingContext(context);
    // These are added to the base class's keys. A key added here also needs an accessor in
    // systemImageViewRegisterLoadedKeys, or its stored value is dropped as "imageName" is.
    extraAppendKeys(keys, { "editable", "enabled", "imageAlignment", "imageFrameStyle", "imageName", "imageScaling" });
    return keys;
}
