// Operations that Basekit adds to platform classes when the library loads, for platform
// versions that lack them, and the version numbers that decide it.
//
// The versions are the platform level the port reproduces (platform/foundation/PlatformLevel.h):
// every Foundation gate below reads "present" and the load operations add nothing; the gate
// logic stays so that the tables keep working if an older platform layer is ever stood in, and
// tests pass a version of their own.
#pragma once

#include "platform/foundation/PlatformLevel.h"
#include "platform/runtime/Class.h"

#include <limits>
#include <span>

// The version numbers of the platform services that Basekit checks.
inline constexpr double NSEFoundationVersionNumber = plat::kPlatformFoundationVersionNumber;
inline constexpr double NSECoreFoundationVersionNumber = plat::kPlatformCoreFoundationVersionNumber;
inline constexpr double NSEAppKitVersionNumber = plat::kPlatformAppKitVersionNumber;

// Gates: Foundation below 751 lacks most of the added operations, below 833 a few more (from
// 833 on the load operations do nothing); CoreFoundation below 550 has no associated objects in
// the object runtime and below 635 keeps the sRGB profile elsewhere; AppKit below 1038 launches
// applications and tints controls the old way, below 1138 lacks the backing conversions.
inline constexpr double NSEFoundationMostOperationsVersion = 751;
inline constexpr double NSEFoundationAllOperationsVersion = 833;
inline constexpr double NSECoreFoundationAssociatedObjectsVersion = 550;
inline constexpr double NSECoreFoundationSRGBProfileVersion = 635;
inline constexpr double NSEAppKitLaunchVersion = 1038;
inline constexpr double NSEAppKitBackingVersion = 1138;

// Basekit's implementation of an added or replacing operation.
using NSEMethodFunction = plat::Value (*)(plat::Object& self, std::span<const plat::Value> arguments);

// One entry of a static method table.
struct NSEMethodTableEntry {
    const char* selectorName; // "fileURLWithPathComponents:"
    const char* typeEncoding; // "@24@0:8@16"
    NSEMethodFunction implementation;
    // The entry is added while the Foundation version is below this: 751 for most entries,
    // 833 for the few added between 751 and 833. Tables list the 751 entries first.
    double addedBelow = NSEFoundationMostOperationsVersion;
};

// The method signature of a table entry (argument count from the selector's colons).
plat::MethodSignature NSEMethodSignatureForEntry(const char* selectorName, const char* typeEncoding);

// Adds a table's operations to `cls` as a load operation does: nothing at Foundation 833 or
// above; below 751 the whole table; from 751 on only the entries added below 833. An entry is
// added only where the class itself does not implement the selector, so a platform
// implementation always wins. Class-side entries go in a table of their own, applied to the
// class that stands for the class side. Answers how many operations were added.
size_t NSEAddMethodsFromTable(plat::Class& cls, std::span<const NSEMethodTableEntry> table,
    double foundationVersion = NSEFoundationVersionNumber);
