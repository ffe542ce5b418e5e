// Exceptions that carry an operating-system status code: the movie wrapper turns media
// failures into exceptions named "OSStatusError" with the status inside, and the exporter reads
// it back.
#pragma once

#include "platform/runtime/Exception.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

inline constexpr const char* EXExceptionStatusErrorKey = "_EXExceptionStatusErrorKey";
inline constexpr const char* EXOSStatusErrorExceptionName = "OSStatusError";

// Raises an exception named `name` whose reason is `format` filled with `arguments` (as
// plat::format does) and whose user info holds the status under "_EXExceptionStatusErrorKey".
[[noreturn]] void extraRaiseErrorNameFormatArguments(
    long status, const std::string& name, std::string_view format, std::span<const plat::Value> arguments);
[[noreturn]] inline void extraRaiseErrorNameFormat(
    long status, const std::string& name, std::string_view format, std::initializer_list<plat::Value> arguments = {})
{
    extraRaiseErrorNameFormatArguments(
        status, name, format, std::span<const plat::Value>(arguments.begin(), arguments.size()));
}

// The status the exception carries; 0 when it carries none.
long extraStatusError(const plat::Exception& exception);
