// The answer recorder of a stack that holds a quiz: one answer per card (the object that gave it,
// whether it was right, when), and the user's name written with the results. The stack answers it
// (`plat::query<KXTestingFunctions>(stack)`, made on first request and owned by the stack); the
// testing-functions action feeds it and the player stores what it holds when it leaves the stack.
//
// Main thread only.
#pragma once

#include "platform/runtime/Protocol.h"

#include <cstddef>
#include <string>

class KXUID;

class KXTestingFunctions {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXTestingFunctions() = default;

    // The card's answer becomes this one (a later answer replaces an earlier one).
    virtual void recordCorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) = 0;
    virtual void recordIncorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) = 0;
    // Empty when none was given.
    virtual std::string userName() const = 0;
    virtual void setUserName(const std::string& name) = 0;
    // Answered cards, and how many of them were answered correctly.
    virtual size_t numberOfCorrectAnswers() const = 0;
    virtual size_t numberOfAnswers() const = 0;
    // Appends the answers to the results file beside the stack, then forgets them and the name.
    // Without answers nothing happens.
    virtual void storeTestingInformation() = 0;
    // Forgets the answers and the name.
    virtual void resetTestingInformation() = 0;
};
