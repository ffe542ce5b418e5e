// An error as a value: domain, code and user info, returned beside a result (the result plus
// out-parameter convention). The system's KXError builds on it.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>

namespace plat {

// Domains.
inline constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";

// User-info keys (the names stored errors and scripts carry).
inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* LocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* LocalizedRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* LocalizedRecoveryOptionsKey = "NSLocalizedRecoveryOptions";
inline constexpr const char* RecoveryAttempterKey = "NSRecoveryAttempter";
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* StringEncodingErrorKey = "NSStringEncoding";
inline constexpr const char* URLErrorKey = "NSURL";
inline constexpr const char* FilePathErrorKey = "NSFilePath";

// Codes of the Cocoa domain that the platform layer uses.
enum : int64_t {
    FileNoSuchFileError = 4,
    FileReadUnknownError = 256,
    FileReadCorruptFileError = 259,
    FileReadTooLargeError = 263,
    FileWriteUnknownError = 512,
    PropertyListReadCorruptError = 3840,
    PropertyListWriteInvalidError = 3852,
    KeyedArchiveDecodeError = 4864,
};

struct Error {
    std::string domain;
    int64_t code = 0;
    Dictionary userInfo;

    Error() = default;
    Error(std::string d, int64_t c, std::string description = {})
        : domain(std::move(d))
        , code(c)
    {
        if (!description.empty()) userInfo.set(LocalizedDescriptionKey, Value(std::move(description)));
    }
    // The localized description, or a generic text naming domain and code.
    std::string description() const
    {
        if (const Value* v = userInfo.find(LocalizedDescriptionKey)) return v->asString();
        return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
    }
};

// Fills an optional out-parameter.
inline void setError(Error* out, Error e)
{
    if (out) *out = std::move(e);
}

} // namespace plat
