// The layouts of the older stack format: the resource "OldFileFormatStructures" of the core's
// bundle (docs/legacy-import.md has them as tables).
#pragma once

#include "platform/runtime/Value.h"

// The types tree as a new dictionary value; a null value when the resource is missing or
// unreadable.
plat::Value KXOldFormatLoadStructures();
