#include "basekit/foundation/CFECollectionCallBacks.h"

#include "platform/runtime/Format.h"

namespace {

int64_t asSigned(const void* e) { return int64_t(reinterpret_cast<intptr_t>(e)); }
uint64_t asUnsigned(const void* e) { return uint64_t(reinterpret_cast<uintptr_t>(e)); }

std::string describeSigned(const void* e) { return plat::format("%qi", { asSigned(e) }); }
std::string describeUnsigned(const void* e) { return plat::format("%qu", { asUnsigned(e) }); }

std::string describeOSType(const void* e)
{
    uint32_t code = uint32_t(asUnsigned(e));
    if (auto text = CFECopyOSTypeDescription(code)) return *text;
    return plat::describeCallBackElement(nullptr, e);
}

std::string describeObject(const void* e)
{
    // Every object here is one of the runtime's, so the class name stands for both the plain
    // objects and the platform's C types (whose class names are their type names).
    const auto* object = static_cast<const plat::Object*>(e);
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

const void* retainObject(const void* e)
{
    if (e) static_cast<const plat::Object*>(e)->retain();
    return e;
}

void releaseObject(const void* e)
{
    if (e) static_cast<const plat::Object*>(e)->release();
}

size_t pointerHash(const void* e) { return size_t(asUnsigned(e) >> 3); }

} // namespace

// Slots: version, retain, release, copyDescription, equal, hash.
const plat::DictionaryKeyCallBacks kCFEIntegerDictionaryKeyCallBacks { 0, nullptr, nullptr, describeSigned, nullptr,
    nullptr };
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

const plat::DictionaryKeyCallBacks NSESelectorDictionaryKeyCallBacks { 0, nullptr, nullptr, describeSelector, nullptr,
    pointerHash };
const plat::DictionaryValueCallBacks NSESelectorDictionaryValueCallBacks { 0, nullptr, nullptr, describeSelector,
    nullptr };
const plat::SetCallBacks NSESelectorSetCallBacks { 0, nullptr, nullptr, describeSelector, nullptr, pointerHash };
const plat::ArrayCallBacks NSESelectorArrayCallBacks { 0, nullptr, nullptr, describeSelector, nullptr };

plat::Sel NSESelectorFromCallBackElement(const void* element) { return plat::Sel::fromKey(element); }

namespace {

// Mac Roman, the encoding of four-character codes, from 0x80 up (0x00-0x7F are ASCII).
constexpr char16_t kMacRomanHigh[] = {
    0x00C4,
    0x00C5,
    0x00C7,
    0x00C9,
    0x00D1,
    0x00D6,
    0x00DC,
    0x00E1,
    0x00E0,
    0x00E2,
    0x00E4,
    0x00E3,
    0x00E5,
    0x00E7,
    0x00E9,
    0x00E8,
    0x00EA,
    0x00EB,
    0x00ED,
    0x00EC,
    0x00EE,
    0x00EF,
    0x00F1,
    0x00F3,
    0x00F2,
    0x00F4,
    0x00F6,
    0x00F5,
    0x00FA,
    0x00F9,
    0x00FB,
    0x00FC,
    0x2020,
    0x00B0,
    0x00A2,
    0x00A3,
    0x00A7,
    0x2022,
    0x00B6,
    0x00DF,
    0x00AE,
    0x00A9,
    0x2122,
    0x00B4,
    0x00A8,
    0x2260,
    0x00C6,
    0x00D8,
    0x221E,
    0x00B1,
    0x2264,
    0x2265,
    0x00A5,
    0x00B5,
    0x2202,
    0x2211,
    0x220F,
    0x03C0,
    0x222B,
    0x00AA,
    0x00BA,
    0x03A9,
    0x00E6,
    0x00F8,
    0x00BF,
    0x00A1,
    0x00AC,
    0x221A,
    0x0192,
    0x2248,
    0x2206,
    0x00AB,
    0x00BB,
    0x2026,
    0x00A0,
    0x00C0,
    0x00C3,
    0x00D5,
    0x0152,
    0x0153,
    0x2013,
    0x2014,
    0x201C,
    0x201D,
    0x2018,
    0x2019,
    0x00F7,
    0x25CA,
    0x00FF,
    0x0178,
    0x2044,
    0x20AC,
    0x2039,
    0x203A,
    0xFB01,
    0xFB02,
    0x2021,
    0x00B7,
    0x201A,
    0x201E,
    0x2030,
    0x00C2,
    0x00CA,
    0x00C1,
    0x00CB,
    0x00C8,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00CC,
    0x00D3,
    0x00D4,
    0xF8FF,
    0x00D2,
    0x00DA,
    0x00DB,
    0x00D9,
    0x0131,
    0x02C6,
    0x02DC,
    0x00AF,
    0x02D8,
    0x02D9,
    0x02DA,
    0x00B8,
    0x02DD,
    0x02DB,
    0x02C7,
};
static_assert(sizeof kMacRomanHigh / sizeof kMacRomanHigh[0] == 128);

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
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char b = (code >> shift) & 0xFF;
        appendUTF8(out, b < 0x80 ? char32_t(b) : char32_t(kMacRomanHigh[b - 0x80]));
    }
    return out;
}

} // namespace

std::optional<std::string> CFECopyOSTypeDescription(uint32_t code)
{
    if ((code & 0xFF000000u) == 0 || (code & 0x00FF0000u) == 0 || (code & 0x0000FF00u) == 0 || (code & 0xFFu) == 0)
        return plat::format("%u", { code });
    auto chars = stringForOSType(code);
    if (!chars) return std::nullopt;
    return plat::format("'%@'", { *chars });
}
