// What an error's recovery attempter (the object under "NSRecoveryAttempter") does with the
// button the user chose. Option indexes count from 0 (the first button).
#pragma once

#include <cstdint>
#include <functional>

class KXError;

class KXErrorRecoveryAttempting {
public:
    virtual ~KXErrorRecoveryAttempting() = default;
    // After a modal presentation; answers whether recovery happened.
    virtual bool attemptRecoveryFromErrorOptionIndex(KXError& error, int64_t optionIndex) = 0;
    // After a sheet. An attempter that handles sheets calls `didRecover` itself (now or later)
    // and answers YES; the default answers NO, and the presenter then tells its caller that
    // recovery did not happen.
    virtual bool attemptRecoveryFromErrorOptionIndexWithHandler(
        KXError& error, int64_t optionIndex, std::function<void(bool didRecover)> didRecover)
    {
        return false;
    }
};
