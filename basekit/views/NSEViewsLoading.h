// The load-time extensions NSWindow(NSEWindowLoading), NSView(NSEViewLoading) and
// NSScreen(NSEScreenLoading): the backing-store and screen conversions that older platform
// versions lack, added below Foundation 833 where the class has no implementation of its own.
// Our windows, views and screens have them all as C++ operations, and at our version nothing is
// added; the tables serve callers that perform the operations by name on an older version.
#pragma once

#include "basekit/foundation/NSELoading.h"

#include <span>

// The tables in the order they are walked: 4 window, 6 view and 2 screen operations.
std::span<const NSEMethodTableEntry> NSEWindowLoadingTable();
std::span<const NSEMethodTableEntry> NSEViewLoadingTable();
std::span<const NSEMethodTableEntry> NSEScreenLoadingTable();

// The three load operations, on the classes given (the platform's by default); answer how many
// operations they added.
size_t NSEWindowLoad(plat::Class& cls, double foundationVersion = NSEFoundationVersionNumber);
size_t NSEViewLoad(plat::Class& cls, double foundationVersion = NSEFoundationVersionNumber);
size_t NSEScreenLoad(plat::Class& cls, double foundationVersion = NSEFoundationVersionNumber);
