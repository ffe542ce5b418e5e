// Ready-made callback sets for the callback collections (platform/foundation/
// CallbackCollections.h) whose elements are not objects, or are objects that must not be
// retained: integers, four-character codes, aligned pointers, objects held strongly or weakly,
// classes and selectors. Pass their address when making a collection:
//
//   auto byClass = plat::make<plat::CallbackDictionary>(&NSEClassDictionaryKeyCallBacks,
//                                                       &kCFEObjectPointerDictionaryValueCallBacks);
//   byClass->set(&KXStack::classObject(), stack.get());
//
// How elements are put in:
// - integers and four-character codes: the number's bits as the pointer,
//   `reinterpret_cast<const void*>(intptr_t(n))` (an OSType in the low 32 bits);
// - objects: `static_cast<const plat::Object*>(object)`; the object sets retain them with
//   Object::retain, the weak ones hold them without a reference (the owner removes an entry
//   before its object goes away);
// - classes: `const plat::Class*`;
// - selectors: the selector's key (`NSESelectorCallBackElement(sel)`), turned back into a
//   selector with `NSESelectorFromCallBackElement`.
// No set has an equality slot: elements compare by identity, so two different objects that are
// equal by value are two different keys. The pointer hash is the element shifted right by 3.
#pragma once

#include "platform/foundation/CallbackCollections.h"
#include "platform/runtime/Sel.h"

#include <cstdint>
#include <optional>
#include <string>

// Signed integers ("%qi").
extern const plat::DictionaryKeyCallBacks kCFEIntegerDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks kCFEIntegerDictionaryValueCallBacks;
extern const plat::SetCallBacks kCFEIntegerSetCallBacks;
extern const plat::ArrayCallBacks kCFEIntegerArrayCallBacks;
// Unsigned integers ("%qu").
extern const plat::DictionaryKeyCallBacks kCFEUnsignedIntegerDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks kCFEUnsignedIntegerDictionaryValueCallBacks;
extern const plat::SetCallBacks kCFEUnsignedIntegerSetCallBacks;
extern const plat::ArrayCallBacks kCFEUnsignedIntegerArrayCallBacks;
// Four-character codes (CFECopyOSTypeDescription of the low 32 bits).
extern const plat::DictionaryKeyCallBacks kCFEOSTypeDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks kCFEOSTypeDictionaryValueCallBacks;
extern const plat::SetCallBacks kCFEOSTypeSetCallBacks;
extern const plat::ArrayCallBacks kCFEOSTypeArrayCallBacks;
// Aligned pointers: no description, pointer hash.
extern const plat::DictionaryKeyCallBacks kCFEAlignedPointerDictionaryKeyCallBacks;
extern const plat::SetCallBacks kCFEAlignedPointerSetCallBacks;
// Objects, retained ("<ClassName: 0x...>").
extern const plat::DictionaryKeyCallBacks kCFEObjectPointerDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks kCFEObjectPointerDictionaryValueCallBacks;
extern const plat::SetCallBacks kCFEObjectPointerSetCallBacks;
extern const plat::ArrayCallBacks kCFEObjectPointerArrayCallBacks;
// Objects, not retained.
extern const plat::DictionaryKeyCallBacks kCFEWeakObjectPointerDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks kCFEWeakObjectPointerDictionaryValueCallBacks;
extern const plat::SetCallBacks kCFEWeakObjectPointerSetCallBacks;
extern const plat::ArrayCallBacks kCFEWeakObjectPointerArrayCallBacks;
// Classes (described by name).
extern const plat::DictionaryKeyCallBacks NSEClassDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks NSEClassDictionaryValueCallBacks;
extern const plat::SetCallBacks NSEClassSetCallBacks;
extern const plat::ArrayCallBacks NSEClassArrayCallBacks;
// Selectors (described by name).
extern const plat::DictionaryKeyCallBacks NSESelectorDictionaryKeyCallBacks;
extern const plat::DictionaryValueCallBacks NSESelectorDictionaryValueCallBacks;
extern const plat::SetCallBacks NSESelectorSetCallBacks;
extern const plat::ArrayCallBacks NSESelectorArrayCallBacks;

// The text form of a four-character code: its decimal value when any of its four bytes is zero
// ("0" for 0), otherwise the four characters (Mac Roman) between single quotes ("'TEXT'").
// Empty only when the platform cannot spell the code, which ours always can.
std::optional<std::string> CFECopyOSTypeDescription(uint32_t code);

// Selectors as elements of the selector collections: the selector's key, and back.
inline const void* NSESelectorCallBackElement(plat::Sel sel) { return sel.key(); }
plat::Sel NSESelectorFromCallBackElement(const void* element);
