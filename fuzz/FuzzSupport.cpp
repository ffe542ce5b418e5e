/*
 * Judges whether a value survives being written and read again, and ends the process when it does
 * not. The round trip picks a writer and a reader by format, then hands both values to a recursive
 * comparison stricter than Value's own equality. Each kind of failure ends in the one function
 * that prints to stderr and aborts, so no check returns an error to its caller. Apart from this
 * stands a temporary folder tied to the lifetime of an object.
 */
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

namespace {

// NaN is unequal to itself, so a plain == would report a faithfully kept NaN as changed. Zero and
// negative zero still count as equal.
bool sameReal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Descriptions of values that a failed round trip prints: long ones are cut, as the input that
// libFuzzer saves says the rest.
std::string shown(std::string_view text)
{
    constexpr size_t kLimit = 4000;
    if (text.size() <= kLimit) return std::string(text);
    // The full length is added: a text of 5000 bytes prints its first 4000 and then "... (5000
    // bytes)".
    return std::string(text.substr(0, kLimit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace

bool sameValue(const plat::Value& a, const plat::Value& b)
{
    using Kind = plat::Value::Kind;
    // Integer 1 and real 1.0 differ here already, and the cases below can read b as the kind of a.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Real:
        return sameReal(a.asDouble(), b.asDouble());
    case Kind::Date:
        return sameReal(a.asDate().sinceReferenceDate, b.asDate().sinceReferenceDate);
    case Kind::Integer:
        return a.isUnsignedBig() == b.isUnsignedBig() && a == b;
    case Kind::Array: {
        const plat::Array& x = a.asArray();
        const plat::Array& y = b.asArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i])) return false;
        return true;
    }
    case Kind::Dictionary: {
        const plat::Dictionary& x = a.asDictionary();
        const plat::Dictionary& y = b.asDictionary();
        if (x.size() != y.size()) return false;
        // Entries are compared in step, so order of iteration counts; the equal sizes keep j from
        // running past its end.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second)) return false;
        return true;
    }
    default:
        return a == b;
    }
}

void fail(std::string_view what)
{
    // A string_view need not end in a null byte, hence the explicit length.
    std::fprintf(stderr, "\nfuzz check failed: %.*s\n", int(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void fail(std::string_view what, const plat::Error& error) { fail(std::string(what) + ": " + error.description()); }

void failValues(std::string_view what, const plat::Value& first, const plat::Value& second)
{
    failTexts(what, first.description(), second.description());
}

void failTexts(std::string_view what, std::string_view first, std::string_view second)
{
    fail(std::string(what) + "\n--- first:\n" + shown(first) + "\n--- second:\n" + shown(second));
}

void checkPropertyListRoundTrip(const plat::Value& value, plat::PropertyListFormat format, bool detectingReader)
{
    namespace PL = plat::PropertyList;
    plat::Error error;
    plat::Data written;
    switch (format) {
    case plat::PropertyListFormat::XML:
        written = PL::writeXML(value, &error);
        break;
    case plat::PropertyListFormat::Binary:
        written = PL::writeBinary(value, &error);
        break;
    case plat::PropertyListFormat::OpenStep:
        written = plat::Data(PL::writeOpenStep(value, &error));
        break;
    }
    // An empty result is taken as the writer's failure, with the reason in `error`.
    if (written.empty()) fail("a property list that was read cannot be written", error);

    plat::Value again;
    if (detectingReader) {
        plat::PropertyListFormat formatAgain;
        again = PL::read(written, &formatAgain, &error);
        // A null result leaves formatAgain unread here and is reported below with the reader's
        // error.
        if (!again.isNull() && formatAgain != format) fail("a written property list reads back in another form");
    } else if (format == plat::PropertyListFormat::XML) {
        again = PL::readXML(written.span(), &error);
    } else if (format == plat::PropertyListFormat::Binary) {
        again = PL::readBinary(written.span(), &error);
    } else {
        again = PL::readOpenStep(written.span(), &error);
    }
    if (again.isNull())
        failTexts("a written property list does not read back (" + error.description() + ")", value.description(),
            written.view());
    if (!sameValue(value, again)) failValues("a property list changed in a round trip", value, again);
}

TemporaryFolder::TemporaryFolder(std::string_view name)
{
    std::error_code ignored;
    // Chosen before TMPDIR is changed below, because temp_directory_path reads that variable
    // itself.
    std::filesystem::path base
        = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / ("quorvane-fuzz-" + std::string(name) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside the string, so afterwards `pattern` holds the real path.
    if (!::mkdtemp(pattern.data())) fail("no temporary folder");
    path_ = pattern;
    ::setenv("TMPDIR", path_.c_str(), 1);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The overload with an error code does not throw for a file it cannot remove; an exception
    // leaving a destructor would end the process.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace fuzz
