// Live video as a stack stores it: a live video object (its camera index and opacity, in its node
// data or its own dictionary) or a play-movie action's live-video entry (current and older forms:
// "isEnabled", "temporaryLiveObject", "liveObjectUID", versions of any kind), from property-list
// bytes. A dictionary of the class "KXLiveObject" is read as an object; any other as an entry (the
// class name forced). What is made answers sane values, stores, and its stored dictionary makes
// one that stores the same. Capture stays off: nothing opens a camera.
//
// Creation may raise (a value of the wrong kind for a nested object's key): callers that load
// stored objects catch the exception, and so does this target.
#include "deckcore/node/KXNode.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/video/KXLiveVideoPlaybackItem.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

plat::Ref<plat::Object> make(const plat::Value& stored)
{
    try {
        return objectWithExtraDictionary(plat::Object::classObject(), stored);
    } catch (const std::exception&) {
        return {};
    }
}

// Nodes reach the model from files only through node storage, which keeps a node whose node data
// cannot be read as an unread entry; made directly from such a dictionary, a live object gets
// node data of a new identity each time. Such dictionaries are not compared (as in stored_object).
bool holdsNodeWithoutNodeData(const plat::Value& value)
{
    if (value.isDictionary()) {
        const plat::Class* named = plat::Class::named(value[EXClassNameKey].asString());
        if (named && named->isSubclassOf(KXNode::classObject()) && value[KXLocalNodeDataKey].isNull()
            && value[KXSharedNodeDataUIDKey].isNull())
            return true;
        for (const auto& [key, v] : value.asDictionary())
            if (holdsNodeWithoutNodeData(v)) return true;
    } else if (value.isArray()) {
        for (const plat::Value& v : value.asArray())
            if (holdsNodeWithoutNodeData(v)) return true;
    }
    return false;
}

// Stored, made again and stored again: the same dictionary.
void checkRoundTrip(plat::Object* object, const plat::Value& stored)
{
    plat::Value written = extraDictionaryRepresentation(object);
    if (!written.isDictionary()) fuzz::fail("a loaded live video part cannot be stored");
    if (holdsNodeWithoutNodeData(written)) return;
    plat::Ref<plat::Object> again = make(written);
    if (!again || &again->isa() != &object->isa())
        fuzz::failValues("the stored dictionary makes no live video part of the class", stored, written);
    plat::Value writtenAgain = extraDictionaryRepresentation(again.get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("a stored live video part changed in a round trip", written, writtenAgain);
}

void checkObject(KXLiveObject* object)
{
    const float opacity = object->opacity();
    if (!std::isfinite(opacity) || opacity < 0 || opacity > 1) fuzz::fail("a live object's opacity is out of range");
    (void)object->quorDeviceIndex();
    if (object->XMLElementRepresentationInContext(nullptr).name != "objLiveVideo")
        fuzz::fail("a live object's element is misnamed");
}

void checkEntry(KXLiveVideoPlaybackItem* entry)
{
    const KXXMLElement element = entry->XMLElementRepresentationInContext(nullptr);
    if (element.attributes.size() != 2) fuzz::fail("a live-video entry's element holds other than two attributes");
    if (KXUID* uid = entry->liveObjectUID(); uid && !KXUID::UIDWithString(uid->stringValue()))
        fuzz::fail("a live-video entry names its object by a UID that is no UID");
    if (KXLiveObject* object = entry->liveObjectForCard(nullptr)) checkObject(object);
    (void)entry->liveVideoDeviceIndex();
    (void)entry->liveVideoName();
    (void)entry->parentlessLiveObjectXMLElementInContext(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool captureOff = [] {
        KXSystem::setQuickTimeVersionOverride(0x07200000);
        return true;
    }();
    (void)captureOff;
    plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!stored.isDictionary()) return 0;
    const plat::Value* name = stored.asDictionary().find(EXClassNameKey);
    const bool isObject = name && name->isString() && name->asString() == "KXLiveObject";
    if (!isObject) stored.mutableDictionary().set(EXClassNameKey, "KXLiveVideoPlaybackItem");
    plat::AutoreleasePool pool;
    plat::Ref<plat::Object> made = make(stored);
    if (auto* object = plat::objectCast<KXLiveObject>(made.get()))
        checkObject(object);
    else if (auto* entry = plat::objectCast<KXLiveVideoPlaybackItem>(made.get()))
        checkEntry(entry);
    else
        return 0;
    checkRoundTrip(made.get(), stored);
    return 0;
}
