// The answer recorder of a stack that holds a quiz: one answer per card (the object that gave it,
// whether it was right, when), and the user's name written with the results. The stack answers it
// when it has one (`plat::query<KXTestingFunctions>(stack)`); the testing-functions action feeds
// it.
//
// Main thread only.
#pragma once

#include "platform/runtime/Protocol.h"

#include <string>

class KXUID;

class KXTestingFunctions {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXTestingFunctions() = default;

    // The card's answer becomes this one (a later answer replaces an earlier one).
    virtual void recordCorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) = 0;
    virtual void recordIncorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) = 0;
    virtual void setUserName(const std::string& name) = 0;
};
