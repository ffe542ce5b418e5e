/*
 * Keeps the values of a web page object in its node data and turns edits into undo steps and
 * paired announcements. The setters for the strings, page size, crop, refresh rate and
 * `setQuorOpacity` drop a value that changes nothing, then hand an inverse and a store step to
 * `change`, which fixes the order of undo, will, store and did. The page image, the plain opacity
 * and the size as text bypass that and go straight to the data. Interface queries create the
 * loading companion and the visualizations, and joining or leaving a card updates that card's
 * registry. Without node data the setters store nothing.
 */
#include "deckcore/web/KXWebPageObject.h"

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/web/KXWebPageAttributesImplementation.h"
#include "deckcore/web/KXWebPageObjectVisualization.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXWebPageObject, "KXWebPageObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXWebPageObject(); });
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXOpacityAttributes::protocol());
    c.adopt(KXEffectPerObjectAttributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXWebPageObjectAttributes::protocol());
    // Made only while the program runs: a stored dictionary never gives a web page object back.
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object&, std::span<const plat::Value>) -> plat::Value { return plat::Value(); });
})

namespace {

// Equal means neither fuzzily greater nor fuzzily less, so a difference within the tolerance makes
// no undo step and no announcement.
bool nearlyEqual(float a, float b) { return !KXFuzzyGreater(a, b) && !KXFuzzyLess(a, b); }

bool isOneOf(const plat::Protocol& interface, std::initializer_list<const plat::Protocol*> list)
{
    return std::any_of(
        list.begin(), list.end(), [&](const plat::Protocol* p) { return KXProtocolsEqual(&interface, p); });
}

plat::Value identifier(const plat::Protocol& protocol)
{
    return plat::Value(KXProtocolIdentifier::identifierForProtocol(protocol));
}

} // namespace

plat::Dictionary KXWebPageObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
}

void KXWebPageObject::initUserObject()
{
    KXShadowedObject::initUserObject();
    // In each link the first attribute depends on the second: a new URL also counts as new content
    // and a new image, a new page size as new content, and a new crop as a new object size.
    // `setPageSize` leans on the last link, so removing it would leave users of the size attribute
    // unaware of both kinds of change.
    linkAttributeToAttribute(&KXWebPageContentAttribute::protocol(), &KXWebPageURLAttribute::protocol());
    linkAttributeToAttribute(&KXWebPageImageAttribute::protocol(), &KXWebPageURLAttribute::protocol());
    linkAttributeToAttribute(&KXWebPageContentAttribute::protocol(), &KXWebPageSizeAttribute::protocol());
    linkAttributeToAttribute(&KXSizeAttribute::protocol(), &KXWebPageCropPathAttribute::protocol());
}

plat::Size KXWebPageObject::defaultSize() const
{
    // The cast is needed because `nodeData` is not const; nothing is modified here. A node without
    // data of the right class answers an empty size.
    auto* data = plat::objectCast<KXWebPageObjectData>(const_cast<KXWebPageObject*>(this)->nodeData());
    if (!data) return {};
    // Only the size of the bounds counts, not their origin: a page of 800 by 600 with a crop whose
    // bounds are 400 by 300 at (100, 50) gives an object of 400 by 300.
    if (plat::BezierPath* crop = data->pageCropPath()) return crop->bounds().size;
    return data->pageSize();
}

// MARK: Setters

void KXWebPageObject::change(const char* actionName, std::initializer_list<const plat::Protocol*> attributes,
    const std::function<void()>& inverse, const std::function<void()>& store)
{
    // Observers and the store step run foreign code in the middle of this method; the extra
    // reference keeps the object alive until the last did announcement.
    plat::Ref<KXWebPageObject> keep(this);
    // The inverse is registered before the store, but the setters have already captured the old
    // value in it. As the inverse calls the same setter, an undo passes through here again and
    // registers the opposite step, which makes redo work. Without an undo manager the value is
    // still stored and announced.
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName(actionName));
        undo->registerUndo(this, inverse);
    }
    // Every will goes out while the old value can still be read and every did after the new one is
    // in place, so an observer of one listed attribute never sees the others half changed. Both
    // passes use the order of the list.
    for (const plat::Protocol* attribute : attributes)
        notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    store();
    for (const plat::Protocol* attribute : attributes)
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// Makes one getter and one undoable setter per string attribute. The old string is copied into the
// inverse before `change` runs, so the store cannot overwrite it. The inverse may run much later
// and therefore retains the object and looks the data up again through the setter; the store step
// runs before `change` returns and can use the bare data pointer.
#define KX_WEB_PAGE_STRING_ACCESSORS(Getter, Setter, DataGetter, DataSetter, ActionName, Attribute)                    \
    std::string KXWebPageObject::Getter()                                                                              \
    {                                                                                                                  \
        KXWebPageObjectData* data = webPageObjectData();                                                               \
        return data ? data->DataGetter() : std::string();                                                              \
    }                                                                                                                  \
    void KXWebPageObject::Setter(const std::string& value)                                                             \
    {                                                                                                                  \
        KXWebPageObjectData* data = webPageObjectData();                                                               \
        if (!data || data->DataGetter() == value) return;                                                              \
        change(                                                                                                        \
            ActionName, { &Attribute::protocol() },                                                                    \
            [self = plat::Ref<KXWebPageObject>(this), old = data->DataGetter()] { self->Setter(old); },                \
            [data, value] { data->DataSetter(value); });                                                               \
    }

// Our strings are values, not objects: an equal string is the same string, so it changes nothing.
KX_WEB_PAGE_STRING_ACCESSORS(pageURL, setPageURL, pageURL, setPageURL, "Change Web Page URL", KXWebPageURLAttribute)
KX_WEB_PAGE_STRING_ACCESSORS(
    pageTitle, setPageTitle, pageTitle, setPageTitle, "Change Web Page Title", KXWebPageTitleAttribute)
KX_WEB_PAGE_STRING_ACCESSORS(pageCameraID, setPageCameraID, pageCameraID, setPageCameraID,
    "Change Web Page Camera Identifier", KXWebPageCameraIDAttribute)
KX_WEB_PAGE_STRING_ACCESSORS(pageLocation, setPageLocation, pageLocation, setPageLocation,
    "Change Web Page Camera Location", KXWebPageLocationAttribute)
KX_WEB_PAGE_STRING_ACCESSORS(pageTimeZone, setPageTimeZone, pageTimeZone, setPageTimeZone,
    "Change Web Page Camera Time Zone", KXWebPageTimeZoneAttribute)
KX_WEB_PAGE_STRING_ACCESSORS(pageCopyright, setPageCopyright, pageCopyright, setPageCopyright,
    "Change Web Page Camera Copyright", KXWebPageCopyrightAttribute)

#undef KX_WEB_PAGE_STRING_ACCESSORS

plat::Size KXWebPageObject::pageSize()
{
    KXWebPageObjectData* data = webPageObjectData();
    return data ? data->pageSize() : plat::Size {};
}

// Width and height are compared fuzzily as floats, and the edit is dropped only when both match.
// The attributes to announce are picked from the crop stored at the moment of the call, so an undo
// makes that choice afresh.
void KXWebPageObject::setPageSize(plat::Size size)
{
    KXWebPageObjectData* data = webPageObjectData();
    if (!data) return;
    const plat::Size old = data->pageSize();
    // From 800 by 600 to 800 by 450 the heights differ, so the edit goes on: with no crop, the
    // crop attribute is announced too, and through its link the object size. With a crop stored,
    // the object keeps its size and only the page size is announced.
    if (nearlyEqual(float(size.width), float(old.width)) && nearlyEqual(float(size.height), float(old.height))) return;
    // Without a crop path the page size is the object's default size.
    if (data->pageCropPath())
        change(
            "Change Web Page Size", { &KXWebPageSizeAttribute::protocol() },
            [self = plat::Ref<KXWebPageObject>(this), old] { self->setPageSize(old); },
            [data, size] { data->setPageSize(size); });
    else
        change(
            "Change Web Page Size", { &KXWebPageSizeAttribute::protocol(), &KXWebPageCropPathAttribute::protocol() },
            [self = plat::Ref<KXWebPageObject>(this), old] { self->setPageSize(old); },
            [data, size] { data->setPageSize(size); });
}

// Callers get their own path, so altering it cannot change the stored crop behind the back of undo
// and observers.
plat::Ref<plat::BezierPath> KXWebPageObject::pageCropPath()
{
    KXWebPageObjectData* data = webPageObjectData();
    plat::BezierPath* path = data ? data->pageCropPath() : nullptr;
    return path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
}

void KXWebPageObject::setPageCropPath(plat::BezierPath* path)
{
    KXWebPageObjectData* data = webPageObjectData();
    // Paths are compared by address, not by shape. Passing back what `pageCropPath` answered is a
    // copy and so counts as a change, while null over null does nothing.
    if (!data || data->pageCropPath() == path) return;
    // The copy is taken before anything is announced, so later edits of the caller's path do not
    // reach the stored one. Null stays null and removes the crop.
    plat::Ref<plat::BezierPath> copy = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
    change(
        "Change Web Page Crop", { &KXWebPageCropPathAttribute::protocol() },
        [self = plat::Ref<KXWebPageObject>(this), old = plat::Ref<plat::BezierPath>(data->pageCropPath())] {
            // The old path itself is retained for undo, and the setter copies it once more when
            // the undo runs.
            self->setPageCropPath(old.get());
        },
        [data, copy] { data->setPageCropPath(copy.get()); });
}

float KXWebPageObject::pageRefreshRate()
{
    KXWebPageObjectData* data = webPageObjectData();
    // 0.25 is the answer without node data; otherwise the stored rate is passed on as it is.
    return data ? data->pageRefreshRate() : 0.25f;
}

void KXWebPageObject::setPageRefreshRate(float rate)
{
    KXWebPageObjectData* data = webPageObjectData();
    if (!data) return;
    const float old = data->pageRefreshRate();
    if (nearlyEqual(rate, old)) return;
    change(
        "Change Web Page Refresh Rate", { &KXWebPageRefreshRateAttribute::protocol() },
        [self = plat::Ref<KXWebPageObject>(this), old] { self->setPageRefreshRate(old); },
        [data, rate] { data->setPageRefreshRate(rate); });
}

plat::Image* KXWebPageObject::webPageImage()
{
    KXWebPageObjectData* data = webPageObjectData();
    return data ? data->webPageImage() : nullptr;
}

// Neither undoable nor announced from here: whoever sets the image must make any needed
// announcement. Null is passed on to the data.
void KXWebPageObject::setWebPageImage(plat::Image* image)
{
    if (KXWebPageObjectData* data = webPageObjectData()) data->setWebPageImage(image);
}

void KXWebPageObject::setOpacity(float opacity)
{
    // Opacity is reached through the general card object data, not the web page data the other
    // accessors use.
    if (KXConcreteCardObjectData* data = cardObjectData()) data->setOpacity(opacity);
}

std::string KXWebPageObject::pageSizeAsString()
{
    KXWebPageObjectData* data = webPageObjectData();
    return data ? data->pageSizeAsString() : std::string();
}

// Gives the stored attributes a text form of the page size under the key "pageSizeAsString".
// Unlike `setPageSize`, it neither compares with the old size nor announces a crop change.
void KXWebPageObject::setPageSizeAsString(const std::string& text)
{
    if (KXWebPageObjectData* data = webPageObjectData()) data->setPageSizeAsString(text);
}

void KXWebPageObject::setQuorOpacity(float value)
{
    // Infinities and NaN are turned away before the comparison, so they reach neither the undo
    // stack nor the data. The value is not limited to a range here.
    if (!std::isfinite(value)) return;
    const float old = opacity();
    if (nearlyEqual(value, old)) return;
    change(
        "Change Opacity", { &KXOpacityAttribute::protocol() },
        [self = plat::Ref<KXWebPageObject>(this), old] { self->setQuorOpacity(old); },
        [this, value] { setOpacity(value); });
}

// MARK: Interfaces, parents, storing

plat::Object* KXWebPageObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The companion is answered autoreleased and not kept here, so a caller that needs it beyond
    // the current pool must retain it.
    if (isOneOf(interface, { &KXWebPageAttributes::protocol() })) {
        plat::Ref<KXWebPageAttributesImplementation> implementation
            = KXWebPageAttributesImplementation::initWithWebPageObject(this);
        return implementation ? plat::autoreleased(std::move(implementation)) : nullptr;
    }
    // One class serves all four visualization protocols; it is told which one was asked for.
    if (isOneOf(interface,
            { &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
                &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXWebPageObjectVisualization>(this, &interface));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

// Null when the object is on no card or the card offers no registry; both callers then skip the
// registration.
KXWebPageObjectRegistry* KXWebPageObject::cardRegistry()
{
    KXNode* card = this->card();
    return card ? plat::query<KXWebPageObjectRegistry>(card->queryQuorInterface(KXWebPageObjectRegistry::protocol()))
                : nullptr;
}

void KXWebPageObject::didConnectToParent()
{
    KXShadowedObject::didConnectToParent();
    // The base class connects first, so that the card can be found through the parent when the
    // registry is looked up.
    if (KXWebPageObjectRegistry* registry = cardRegistry()) registry->addWebPageObject(this);
}

void KXWebPageObject::willDisconnectFromParent()
{
    // The reverse order of connecting: the registry is found through the card, so the object must
    // leave it before the base class takes the connection apart.
    if (KXWebPageObjectRegistry* registry = cardRegistry()) registry->removeWebPageObject(this);
    KXShadowedObject::willDisconnectFromParent();
}

plat::Dictionary KXWebPageObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    // Other coding operations get just the base class's map, without the page attributes.
    if (operation != EXDefaultCodingOperation) return map;
    map.set("pageURL", identifier(KXWebPageURLAttribute::protocol()));
    map.set("pageSizeAsString", identifier(KXWebPageSizeAttribute::protocol()));
    map.set("pageCropPath", identifier(KXWebPageCropPathAttribute::protocol()));
    // Opacity is added by the shared helper. The page image is not in this map, nor among the keys
    // for extra loading.
    addOpacityToNotificationMap(map);
    map.set("pageTitle", identifier(KXWebPageTitleAttribute::protocol()));
    map.set("pageRefreshRate", identifier(KXWebPageRefreshRateAttribute::protocol()));
    map.set("pageCameraID", identifier(KXWebPageCameraIDAttribute::protocol()));
    map.set("pageLocation", identifier(KXWebPageLocationAttribute::protocol()));
    map.set("pageTimeZone", identifier(KXWebPageTimeZoneAttribute::protocol()));
    map.set("pageCopyright", identifier(KXWebPageCopyrightAttribute::protocol()));
    return map;
}

std::vector<std::string> KXWebPageObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraLoadingWithCodingContext(context);
    // These are the keys this class adds to the base class's, whatever the context. A new stored
    // attribute needs an entry here as well as in the notification map, or it will be loaded
    // without an announcement or not at all.
    keys.insert(keys.end(),
        { "pageURL", "pageSizeAsString", "pageCropPath", "opacity", "pageTitle", "pageRefreshRate", "pageCameraID",
            "pageLocation", "pageTimeZone", "pageCopyright" });
    return keys;
}
