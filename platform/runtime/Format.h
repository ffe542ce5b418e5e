// printf-style formatting with the original's "%@" (an object's or value's description) and
// positional arguments ("%1$@"), as the system's texts and logs use them.
#pragma once

#include "platform/runtime/Value.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// Formats `format` with `args`. Supported conversions: %@, %d %i %u %x %X %o %c %s %f %e %g
// %p and %%, with flags, width, precision, the length modifiers h l ll q z t j, and positional
// arguments "%N$". A missing argument formats as null ("(null)" for %@ and %s).
std::string format(std::string_view format, std::span<const Value> args);
inline std::string format(std::string_view fmt, std::initializer_list<Value> args)
{
    return format(fmt, std::span<const Value>(args.begin(), args.size()));
}

// The description of a value: strings as they are, objects by their description, containers
// in the old property-list text form.
std::string describeValue(const Value& value);

// Writes one line to standard error (the system's log).
void log(std::string_view line);
void logFormat(std::string_view fmt, std::initializer_list<Value> args);

} // namespace plat
