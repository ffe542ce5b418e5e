/*
 * Fills the callback tables with small functions that turn the untyped element pointer back into
 * an interface, selector or object. The key and set tables leave retain and release null, so
 * whoever stores such a key must see that it outlives the entry, while the two value tables take a
 * reference on storing and give it back on removal. Interface keys pair a name hash with interface
 * equality; selector and bare pointer keys hash by address and supply no equality function.
 */
#include "deckcore/util/objects/KXCollectionCallBacks.h"

#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/Format.h"

namespace {

const plat::Protocol* protocolOf(const void* e) { return static_cast<const plat::Protocol*>(e); }
const plat::Object* objectOf(const void* e) { return static_cast<const plat::Object*>(e); }

size_t protocolHash(const void* e) { return KXProtocolNameHash(protocolOf(e)); }
bool protocolEqual(const void* a, const void* b) { return KXProtocolsEqual(protocolOf(a), protocolOf(b)); }
std::string protocolName(const void* e) { return e ? protocolOf(e)->name() : std::string("(null)"); }

// Hashes the pointer itself, never the contents: two equal objects at different addresses are
// different keys.
size_t addressHash(const void* e) { return reinterpret_cast<uintptr_t>(e); }
std::string selectorName(const void* e) { return plat::Sel::fromKey(e).name(); }

const void* retainObject(const void* e)
{
    if (e) objectOf(e)->retain();
    return e;
}
void releaseObject(const void* e)
{
    if (e) objectOf(e)->release();
}
std::string describeObject(const void* e) { return plat::format("%@", { plat::Value(objectOf(e)) }); }
std::string describeObjectOrNull(const void* e) { return e ? objectOf(e)->description() : std::string("(null)"); }
std::string describePointer(const void* e)
{
    if (!e) return "(null)";
    // Reads the class name from the object, so describing a non-null key needs the object alive
    // although the table holds no reference to it.
    return plat::format("<%@: %p>", { objectOf(e)->className(), uint64_t(reinterpret_cast<uintptr_t>(e)) });
}
bool objectEqual(const void* a, const void* b)
{
    // Identity first also makes two nulls equal; past the next check neither side is null when
    // isEqual is called.
    if (a == b) return true;
    if (!a || !b) return false;
    return objectOf(a)->isEqual(objectOf(b));
}

} // namespace

const plat::DictionaryKeyCallBacks KXProtocolMapKeyCallBacks { 0, nullptr, nullptr, protocolName, protocolEqual,
    protocolHash };
const plat::DictionaryKeyCallBacks KXProtocolOrNullMapKeyCallBacks { 0, nullptr, nullptr, protocolName, protocolEqual,
    protocolHash };
const plat::DictionaryKeyCallBacks KXSelectorMapKeyCallBacks { 0, nullptr, nullptr, selectorName, nullptr,
    addressHash };
const plat::DictionaryValueCallBacks KXObjectOrNullMapValueCallBacks { 0, retainObject, releaseObject, describeObject,
    nullptr };
const plat::SetCallBacks KXProtocolHashTableCallBacks { 0, nullptr, nullptr, protocolName, protocolEqual,
    protocolHash };
const plat::DictionaryKeyCallBacks KXProtocolCFDictionaryKeyCallBacks { 0, nullptr, nullptr, protocolName,
    protocolEqual, protocolHash };
const plat::DictionaryKeyCallBacks KXProtocolOrNullCFDictionaryKeyCallBacks { 0, nullptr, nullptr, protocolName,
    protocolEqual, protocolHash };
const plat::DictionaryKeyCallBacks KXNonOwnedCFTypePointerOrNullCFDictionaryKeyCallBacks { 0, nullptr, nullptr,
    describePointer, nullptr, addressHash };
const plat::DictionaryValueCallBacks KXCFTypeOrNullCFDictionaryValueCallBacks { 0, retainObject, releaseObject,
    describeObjectOrNull, objectEqual };
