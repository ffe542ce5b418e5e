/*
 * Implements a card object that shows a camera's picture and counts as playing for as long as it
 * holds a starter. Starts and stops are wrapped in will and did announcements of the playing
 * state; user edits of camera and opacity run through changeUndoably, while loading uses the plain
 * setters on the node data. Drawing and capture are handed out as separate objects by
 * queryNewQuorInterface, and the object answers the stream interfaces itself when no capture
 * implementation can be had.
 */
#include "deckcore/video/KXLiveObject.h"

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/movie/KXInteractiveMovieObject.h"
#include "deckcore/movie/KXMovieObjectBase.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXLiveVideoObjectVisualization.h"
#include "deckcore/video/KXLiveVideoStreamAttributesImplementation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXLiveObject, "KXLiveObject", [](plat::Class& c) {
    using O = KXLiveObject;
    c.setFactory([]() -> plat::Object* { return new KXLiveObject(); });
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXLiveObjectAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXOpacityAttributes::protocol());
    c.adopt(KXEffectPerObjectAttributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXVideoStreamAttributes::protocol());
    c.adopt(KXLiveVideoAttributes::protocol());
    auto self = [](const O& o) { return const_cast<O*>(&o); };
    // Stored values pass through a conversion and then the plain setter, so loading an opacity
    // adds no undo step.
    c.key<O>(
        "opacity", [self](const O& o) { return self(o)->opacity(); },
        [](O& o, float opacity) { o.setOpacity(KXOpacityFromStoredValue(opacity)); });
    c.key<O>(
        "deviceIndex", [self](const O& o) { return int64_t(self(o)->deviceIndex()); },
        [](O& o, const plat::Value& value) { o.setDeviceIndex(KXLiveObjectData::deviceIndexFromStoredValue(value)); });
})

namespace {

bool fuzzyEqual(float a, float b) { return !KXFuzzyGreater(a, b) && !KXFuzzyLess(a, b); }

bool isOneOf(const plat::Protocol& interface, std::initializer_list<const plat::Protocol*> list)
{
    return std::any_of(
        list.begin(), list.end(), [&](const plat::Protocol* p) { return KXProtocolsEqual(&interface, p); });
}

void post(const char* name, KXLiveObject* object)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

} // namespace

plat::Dictionary KXLiveObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
}

void KXLiveObject::initUserObject()
{
    KXShadowedObject::initUserObject();
    // Every size change is a change of the video's rectangle too.
    linkAttributeToAttribute(&KXVideoRectAttribute::protocol(), &KXSizeAttribute::protocol());
}

// MARK: Playing

void KXLiveObject::announcePlayingState(uint32_t change)
{
    notifyChangeOfAttributeWithUserInfo(change, &KXPlayingVideoStateAttribute::protocol());
}

// Replaces the starter between the two announcements, so observers of the first still see the old
// state and those of the second the new one. A change from one starter to another while playing
// takes the same path. The local reference keeps the object alive if an observer lets go of it.
void KXLiveObject::quorStart(plat::Object* starter)
{
    if (starter == starter_.get()) return;
    plat::Ref<KXLiveObject> keep(this);
    announcePlayingState(KXAttributeWillChangeTemporarily);
    // The starter let go is not told.
    starter_ = starter;
    announcePlayingState(KXAttributeDidChangeTemporarily);
}

void KXLiveObject::quorStop()
{
    plat::Ref<KXLiveObject> keep(this);
    post(KXPlayableObjectWillStopNotification, this);
    announcePlayingState(KXAttributeWillChangeTemporarily);
    // The starter is moved out and the field cleared before the starter is told, so isQuorPlaying
    // already answers false inside its callback. The local reference keeps the starter alive
    // through that call and is dropped before the did announcement.
    plat::Ref<plat::Object> starter = std::move(starter_);
    starter_ = nullptr;
    // When nothing was playing the pointer is null, the cast gives null and no one is told; the
    // same goes for a starter that does not implement KXPlayableObjectStarter.
    if (auto* told = dynamic_cast<KXPlayableObjectStarter*>(starter.get())) told->quorPlayableObjectDidStop(this);
    starter = nullptr;
    announcePlayingState(KXAttributeDidChangeTemporarily);
    post(KXPlayableObjectDidStopNotification, this);
}

std::string KXLiveObject::quorPlayableObjectName()
{
    auto* attributes = plat::query<KXObjectAttributes>(this);
    return attributes ? attributes->quorName() : std::string();
}

KXUID* KXLiveObject::quorPlayableObjectUID() { return quorUID(); }

// MARK: Camera and opacity

uint32_t KXLiveObject::deviceIndex()
{
    // Without node data the answer is 0, which a caller cannot tell from a stored index of 0.
    KXLiveObjectData* data = liveObjectNodeData();
    return data ? data->deviceIndex() : 0;
}

void KXLiveObject::setDeviceIndex(uint32_t index)
{
    if (KXLiveObjectData* data = liveObjectNodeData()) data->setDeviceIndex(index);
}

void KXLiveObject::setQuorDeviceIndex(uint32_t index)
{
    // Going from camera 0 to camera 2 keeps 0 in the undo closure; running it calls this setter
    // again, which finds 2 as the old value and so can record the way back. The undo closure holds
    // a reference because it can outlive this call.
    const uint32_t old = deviceIndex();
    if (index == old) return;
    changeUndoably(
        "Change Camera Index", KXLiveObjectDeviceIndexAttribute::protocol(),
        [self = plat::Ref<KXLiveObject>(this), old] { self->setQuorDeviceIndex(old); },
        [this, index] { setDeviceIndex(index); });
}

void KXLiveObject::setOpacity(float opacity)
{
    if (KXConcreteCardObjectData* data = cardObjectData()) data->setOpacity(opacity);
}

void KXLiveObject::setQuorOpacity(float value)
{
    // NaN and infinities stop here, before they can reach the comparison, the undo closure or the
    // node data.
    if (!std::isfinite(value)) return;
    const float old = opacity();
    if (fuzzyEqual(value, old)) return;
    changeUndoably(
        "Change Opacity", KXOpacityAttribute::protocol(),
        [self = plat::Ref<KXLiveObject>(this), old] { self->setQuorOpacity(old); },
        [this, value] { setOpacity(value); });
}

plat::Rect KXLiveObject::videoRect()
{
    // The rectangle is taken from the geometry at each call and not stored; the attribute link
    // made in initUserObject is what tells observers that a new size moved it.
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    return geometry ? geometry->boundingRect() : plat::Rect {};
}

// MARK: Interfaces, items, storing

plat::Object* KXLiveObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (isOneOf(interface,
            { &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
                &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXLiveVideoObjectVisualization>(this, &interface));
    if (isOneOf(interface, { &KXVideoStreamAttributes::protocol(), &KXLiveVideoAttributes::protocol() })) {
        // A capture implementation needs both that capture is available and that one can be made
        // for this object. If either fails the object itself is returned; its stream methods give
        // no frame and no device, so the switching render layer stays on its placeholder.
        if (KXSystem::sharedSystem()->isQTKitCapturingAvailable())
            if (plat::Ref<KXLiveVideoStreamAttributesImplementation> implementation
                = KXLiveVideoStreamAttributesImplementation::initWithLiveVideoObject(this))
                return plat::autoreleased(std::move(implementation));
        return this;
    }
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Object* KXLiveObject::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveLiveObject>(this));
}

void KXLiveObject::willDisconnectFromDocument()
{
    // Stopping comes before the base class disconnects, so the stop notifications and the
    // starter's callback run ahead of the disconnection.
    if (isQuorPlaying()) quorStop();
    KXShadowedObject::willDisconnectFromDocument();
}

std::vector<std::string> KXLiveObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraLoadingWithCodingContext(context);
    keys.insert(keys.end(), { "opacity", "deviceIndex" });
    return keys;
}

plat::Dictionary KXLiveObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    addOpacityToNotificationMap(map);
    return map;
}

std::string KXLiveObject::HTML5UnsupportedFunctionalityDescription()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureLiveVideo", "", "Export");
}

// The element the kind writes, for the import to make its objects.
namespace {
// The constant exists to make the registration run during static initialization. The element name
// here has to stay equal to kXMLElementName, which the object writes, or written objects would not
// be matched to this class.
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objLiveVideo", "KXLiveObject");
    return true;
}();
} // namespace
