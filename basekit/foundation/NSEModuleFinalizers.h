// Work done when Basekit is unloaded (at process exit or when the library is closed): the
// process-wide tables are freed and every replaced platform implementation is put back. Each
// part of the library that makes such state registers one finaliser; they are independent of
// each other and run once, in the order they were added, when no other thread is inside the
// library any more.
#pragma once

#include <functional>

void NSEAddModuleFinalizer(std::function<void()> finalizer);

// Runs the registered finalisers and forgets them (a finaliser added while they run runs too).
// The library calls this as it is unloaded; calling it earlier is for programs that tear the
// library down themselves.
void NSERunModuleFinalizers();
