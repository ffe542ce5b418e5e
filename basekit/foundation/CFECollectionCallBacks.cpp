/*
 * Builds the constant callback tables that tell the collections how to retain, release, describe
 * and hash elements stored as bare pointer-sized values. Each family pairs one describe function
 * with the slots it needs: numbers leave the rest null, strongly held objects add retain and
 * release, and pointer-like keys and set members add a shifted hash. Four-character codes take a
 * longer path, from the low 32 bits through Mac Roman decoding to quoted UTF-8 text. The functions
 * share no mutable state.
 */
#include "basekit/foundation/CFECollectionCallBacks.h"

#include "platform/foundation/MacRoman.h"
#include "platform/runtime/Format.h"

namespace {

// The cast goes through intptr_t to keep the sign: an element made from -1 has all bits set and
// reads back as -1, whereas asUnsigned gives the largest unsigned value for the same bits.
int64_t asSigned(const void* e) { return int64_t(reinterpret_cast<intptr_t>(e)); }
uint64_t asUnsigned(const void* e) { return uint64_t(reinterpret_cast<uintptr_t>(e)); }

std::string describeSigned(const void* e) { return plat::format("%qi", { asSigned(e) }); }
std::string describeUnsigned(const void* e) { return plat::format("%qu", { asUnsigned(e) }); }

std::string describeOSType(const void* e)
{
    // Only the low 32 bits count, so a code that was sign-extended on its way into the pointer
    // still reads correctly.
    uint32_t code = uint32_t(asUnsigned(e));
    if (auto text = CFECopyOSTypeDescription(code)) return *text;
    // Reached only if the code has no text; stringForOSType currently returns a string for every
    // code.
    return plat::describeCallBackElement(nullptr, e);
}

std::string describeObject(const void* e)
{
    // Every object here is one of the runtime's, so the class name stands for both the plain
    // objects and the platform's C types (whose class names are their type names).
    const auto* object = static_cast<const plat::Object*>(e);
    // A null element has no class to ask for its name, so it takes the generic description.
    if (!object) return plat::describeCallBackElement(nullptr, e);
    return plat::format("<%s: 0x%x>", { object->className(), asUnsigned(e) });
}

std::string describeClass(const void* e)
{
    const auto* cls = static_cast<const plat::Class*>(e);
    return cls ? cls->name() : std::string("(null)");
}

std::string describeSelector(const void* e)
{
    plat::Sel sel = NSESelectorFromCallBackElement(e);
    return sel ? sel.name() : std::string("(null)");
}

// The returned pointer is the one the collection stores, so the element itself must come back,
// null included.
const void* retainObject(const void* e)
{
    if (e) static_cast<const plat::Object*>(e)->retain();
    return e;
}

void releaseObject(const void* e)
{
    if (e) static_cast<const plat::Object*>(e)->release();
}

// Pointers aligned to 8 bytes have three zero low bits, which would leave hashes bunched on
// multiples of 8. Shifting them out maps 0x1000 and 0x1008 to the neighbours 0x200 and 0x201.
size_t pointerHash(const void* e) { return size_t(asUnsigned(e) >> 3); }

} // namespace

// Slots: version, retain, release, copyDescription, equal, hash.
const plat::DictionaryKeyCallBacks kCFEIntegerDictionaryKeyCallBacks { 0, nullptr, nullptr, describeSigned, nullptr,
    nullptr };
// Value and array tables have no hash slot, since only keys and set members are looked up by hash.
const plat::DictionaryValueCallBacks kCFEIntegerDictionaryValueCallBacks { 0, nullptr, nullptr, describeSigned,
    nullptr };
const plat::SetCallBacks kCFEIntegerSetCallBacks { 0, nullptr, nullptr, describeSigned, nullptr, nullptr };
const plat::ArrayCallBacks kCFEIntegerArrayCallBacks { 0, nullptr, nullptr, describeSigned, nullptr };

const plat::DictionaryKeyCallBacks kCFEUnsignedIntegerDictionaryKeyCallBacks { 0, nullptr, nullptr, describeUnsigned,
    nullptr, nullptr };
const plat::DictionaryValueCallBacks kCFEUnsignedIntegerDictionaryValueCallBacks { 0, nullptr, nullptr,
    describeUnsigned, nullptr };
const plat::SetCallBacks kCFEUnsignedIntegerSetCallBacks { 0, nullptr, nullptr, describeUnsigned, nullptr, nullptr };
const plat::ArrayCallBacks kCFEUnsignedIntegerArrayCallBacks { 0, nullptr, nullptr, describeUnsigned, nullptr };

const plat::DictionaryKeyCallBacks kCFEOSTypeDictionaryKeyCallBacks { 0, nullptr, nullptr, describeOSType, nullptr,
    nullptr };
const plat::DictionaryValueCallBacks kCFEOSTypeDictionaryValueCallBacks { 0, nullptr, nullptr, describeOSType,
    nullptr };
const plat::SetCallBacks kCFEOSTypeSetCallBacks { 0, nullptr, nullptr, describeOSType, nullptr, nullptr };
const plat::ArrayCallBacks kCFEOSTypeArrayCallBacks { 0, nullptr, nullptr, describeOSType, nullptr };

// The elements may point to anything, even functions, so there is no describe function that might
// dereference them.
const plat::DictionaryKeyCallBacks kCFEAlignedPointerDictionaryKeyCallBacks { 0, nullptr, nullptr, nullptr, nullptr,
    pointerHash };
const plat::SetCallBacks kCFEAlignedPointerSetCallBacks { 0, nullptr, nullptr, nullptr, nullptr, pointerHash };

const plat::DictionaryKeyCallBacks kCFEObjectPointerDictionaryKeyCallBacks { 0, retainObject, releaseObject,
    describeObject, nullptr, pointerHash };
const plat::DictionaryValueCallBacks kCFEObjectPointerDictionaryValueCallBacks { 0, retainObject, releaseObject,
    describeObject, nullptr };
const plat::SetCallBacks kCFEObjectPointerSetCallBacks { 0, retainObject, releaseObject, describeObject, nullptr,
    pointerHash };
const plat::ArrayCallBacks kCFEObjectPointerArrayCallBacks { 0, retainObject, releaseObject, describeObject, nullptr };

// Describing still calls className on the element, so an entry must be removed before its object
// ends, or printing the collection would read freed memory.
const plat::DictionaryKeyCallBacks kCFEWeakObjectPointerDictionaryKeyCallBacks { 0, nullptr, nullptr, describeObject,
    nullptr, pointerHash };
const plat::DictionaryValueCallBacks kCFEWeakObjectPointerDictionaryValueCallBacks { 0, nullptr, nullptr,
    describeObject, nullptr };
const plat::SetCallBacks kCFEWeakObjectPointerSetCallBacks { 0, nullptr, nullptr, describeObject, nullptr,
    pointerHash };
const plat::ArrayCallBacks kCFEWeakObjectPointerArrayCallBacks { 0, nullptr, nullptr, describeObject, nullptr };

const plat::DictionaryKeyCallBacks NSEClassDictionaryKeyCallBacks { 0, nullptr, nullptr, describeClass, nullptr,
    pointerHash };
const plat::DictionaryValueCallBacks NSEClassDictionaryValueCallBacks { 0, nullptr, nullptr, describeClass, nullptr };
const plat::SetCallBacks NSEClassSetCallBacks { 0, nullptr, nullptr, describeClass, nullptr, pointerHash };
const plat::ArrayCallBacks NSEClassArrayCallBacks { 0, nullptr, nullptr, describeClass, nullptr };

// Elements here are selector keys, not pointers to Sel values; describeSelector rebuilds the
// selector before asking for its name.
const plat::DictionaryKeyCallBacks NSESelectorDictionaryKeyCallBacks { 0, nullptr, nullptr, describeSelector, nullptr,
    pointerHash };
const plat::DictionaryValueCallBacks NSESelectorDictionaryValueCallBacks { 0, nullptr, nullptr, describeSelector,
    nullptr };
const plat::SetCallBacks NSESelectorSetCallBacks { 0, nullptr, nullptr, describeSelector, nullptr, pointerHash };
const plat::ArrayCallBacks NSESelectorArrayCallBacks { 0, nullptr, nullptr, describeSelector, nullptr };

plat::Sel NSESelectorFromCallBackElement(const void* element) { return plat::Sel::fromKey(element); }

namespace {

// Handles code points up to U+FFFF, at most three bytes, which covers all of Mac Roman. For
// example, U+00E9 becomes C3 A9 and U+2020 becomes E2 80 A0.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The platform's four-character string of a code: its bytes, most significant first, as Mac
// Roman text.
std::optional<std::string> stringForOSType(uint32_t code)
{
    std::string out;
    // The shift must be signed: it ends the loop by reaching -8, where an unsigned one would wrap
    // round. Code 0x54455854 yields T, E, X, T in that order.
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char b = (code >> shift) & 0xFF;
        appendUTF8(out, plat::macRomanToUnicode(b));
    }
    return out;
}

} // namespace

std::optional<std::string> CFECopyOSTypeDescription(uint32_t code)
{
    // One zero byte anywhere is enough to choose the decimal form, which also keeps NUL characters
    // out of the quoted text; 0x01000000 gives 16777216.
    if ((code & 0xFF000000u) == 0 || (code & 0x00FF0000u) == 0 || (code & 0x0000FF00u) == 0 || (code & 0xFFu) == 0)
        return plat::format("%u", { code });
    auto chars = stringForOSType(code);
    if (!chars) return std::nullopt;
    return plat::format("'%@'", { *chars });
}
