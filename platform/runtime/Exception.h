// The one exception type of the system: a name, a reason and a user-info dictionary. It is
// raised where the original raised (key-value coding, range errors, the movie wrapper, the
// audio library) and caught around callbacks into other objects.
#pragma once

#include "platform/runtime/Value.h"

#include <exception>
#include <string>

namespace plat {

// Standard names.
inline constexpr const char* InvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* RangeException = "NSRangeException";
inline constexpr const char* UndefinedKeyException = "NSUnknownKeyException";
inline constexpr const char* InternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* GenericException = "NSGenericException";

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason, Dictionary userInfo = {})
        : name_(std::move(name))
        , reason_(std::move(reason))
        , userInfo_(std::move(userInfo))
    {
    }
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const Dictionary& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return reason_.c_str(); }

    [[noreturn]] static void raise(std::string name, std::string reason, Dictionary userInfo = {})
    {
        throw Exception(std::move(name), std::move(reason), std::move(userInfo));
    }

private:
    std::string name_;
    std::string reason_;
    Dictionary userInfo_;
};

} // namespace plat
