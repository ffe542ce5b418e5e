// The bundle identifier of the Deckcore library: its tables, property lists and images.
#pragma once

#include "deckcore/util/system/EXBundleID.h"

class DeckcoreID : public EXBundleIDClass<DeckcoreID> {
public:
    static const void* anchor();
};
