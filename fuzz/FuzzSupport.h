// What the fuzz targets share: the strict comparison that judges their round trips, the one way
// a target reports a broken contract (an abort, which libFuzzer records as a crash together with
// the input that caused it), and the round trip of property lists, which several targets check.
//
// A round trip is "read, write, read again": what a reader accepted must be writable, and the
// value read back must equal the first one. Where values hold objects, whose equality may be
// identity, a target compares their written forms instead.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// Equal kinds and equal contents, deeply. Reals and dates compare by value with NaN equal to
// NaN; unlike Value's operator==, a number never equals a number of another kind.
bool sameValue(const plat::Value& a, const plat::Value& b);

// Prints what went wrong (and the two values or texts that differ) and aborts.
[[noreturn]] void fail(std::string_view what);
[[noreturn]] void fail(std::string_view what, const plat::Error& error);
[[noreturn]] void failValues(std::string_view what, const plat::Value& first, const plat::Value& second);
[[noreturn]] void failTexts(std::string_view what, std::string_view first, std::string_view second);

// Writes the value in `format`, reads it back with the reader of that form (or with the reader
// that finds the form, which must then find `format`) and aborts unless the write succeeds and
// the value comes back the same.
void checkPropertyListRoundTrip(
    const plat::Value& value, plat::PropertyListFormat format, bool detectingReader = false);

inline std::span<const uint8_t> bytes(const uint8_t* data, size_t size) { return { data, size }; }

// A folder of its own for the target's temporary files (large archive entries, media), made in
// memory-backed storage where there is one and named by TMPDIR; removed with the object. Targets
// keep one for their whole run.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view name);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace fuzz
