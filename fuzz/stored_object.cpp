// Stored objects: a stored dictionary (read here from property-list bytes, as files give it) is
// made into an object of the storable class it names, through its stored initializer and its
// keys, archive data and nested stored objects included. Any dictionary is made or refused
// without harm; a made object stores again, and its stored dictionary makes an object that
// stores the same dictionary.
//
// Creation may raise (a stored key that the class does not have, a value of the wrong kind):
// callers that load stored objects catch the exception, and so does this target.
#include "deckcore/node/KXNode.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

namespace {

// The object made from the dictionary; null when it cannot be made. `raised` tells whether
// creation raised.
plat::Ref<plat::Object> make(const plat::Value& stored, bool& raised)
{
    raised = false;
    try {
        return objectWithExtraDictionary(plat::Object::classObject(), stored);
    } catch (const std::exception&) {
        raised = true;
        return {};
    }
}

// Whether the stored value holds, at any depth, a stored object of `cls` (or a subclass) whose
// dictionary satisfies `test`.
bool holdsStored(const plat::Value& value, const plat::Class& cls, bool (*test)(const plat::Value&))
{
    if (value.isDictionary()) {
        const plat::Class* named = plat::Class::named(value[EXClassNameKey].asString());
        if (named && named->isSubclassOf(cls) && test(value)) return true;
        for (const auto& [key, v] : value.asDictionary())
            if (holdsStored(v, cls, test)) return true;
    } else if (value.isArray()) {
        for (const plat::Value& v : value.asArray())
            if (holdsStored(v, cls, test)) return true;
    }
    return false;
}

// Nodes reach the model from files only through node storage, which keeps a node whose node data
// cannot be read as an unread entry (KXNode+Storage.cpp); made directly from such a dictionary, a
// node gets node data of a new identity each time. Such dictionaries are not compared here.
bool holdsNodeWithoutNodeData(const plat::Value& written)
{
    return holdsStored(written, KXNode::classObject(), [](const plat::Value& node) {
        return node[KXLocalNodeDataKey].isNull() && node[KXSharedNodeDataUIDKey].isNull();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!stored.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    bool raised;
    plat::Ref<plat::Object> object = make(stored, raised);
    if (!object) return 0;

    plat::Value written = extraDictionaryRepresentation(object.get());
    if (!written.isDictionary()) fuzz::fail("an object made from a stored dictionary cannot be stored");
    if (holdsNodeWithoutNodeData(written)) return 0;
    plat::Ref<plat::Object> again = make(written, raised);
    if (!again)
        fuzz::failValues(raised ? "the stored dictionary of an object raises when made again"
                                : "the stored dictionary of an object makes no object",
            stored, written);
    plat::Value writtenAgain = extraDictionaryRepresentation(again.get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("a stored object changed in a round trip", written, writtenAgain);
    return 0;
}
