// Copies whose elements are copied too, down to a chosen depth. An object class takes part by
// deriving from these interfaces (and adopting their descriptors); the system's collections,
// the values of Value+NSEDeepMutableCopying.h, have both abilities.
//
//   class KXRendererOptions : public plat::Object, public NSEDeepCopying {
//       ...
//       plat::Ref<plat::Object> NSE_copyToDepth(size_t depth) const override;   // or null
//   };
//
// Depth 0 copies only the receiver itself; NSEDeepCopyDepth (the largest depth, which no
// nesting reaches) copies every level. The original's zone argument has no meaning here and is
// left out.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t NSEDeepCopyDepth = SIZE_MAX;

// "NSEDeepCopying", adopting "NSCopying".
class NSEDeepCopying {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~NSEDeepCopying() = default;
    // NSE_copyToDepth:zone: a copy whose elements are copied to `depth` levels below it, or null
    // when something could not be copied.
    virtual plat::Ref<plat::Object> NSE_copyToDepth(size_t depth) const = 0;
    plat::Ref<plat::Object> NSE_deepCopy() const { return NSE_copyToDepth(NSEDeepCopyDepth); }
};

// "NSEDeepMutableCopying", adopting "NSMutableCopying".
class NSEDeepMutableCopying {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~NSEDeepMutableCopying() = default;
    // NSE_mutableCopyToDepth:zone: the same with mutable copies.
    virtual plat::Ref<plat::Object> NSE_mutableCopyToDepth(size_t depth) const = 0;
    plat::Ref<plat::Object> NSE_deepMutableCopy() const { return NSE_mutableCopyToDepth(NSEDeepCopyDepth); }
};
