/*
 * Checks reading and writing of property lists in their XML, binary and old text forms, against
 * Python's plistlib, against hand-made bytes and against one another. Round trips build a Value,
 * write it, read it back and compare the two through canonical(), while rejected inputs go through
 * expectReadError(). Binary lists that are malformed on purpose are assembled by bplist() and then
 * damaged in single fields by patched(). The test that runs plistlib skips itself when no suitable
 * Python is found, and the tests that touch files work in temporary folders of their own.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/PropertyListInternal.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numeric>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// The span only borrows the characters, so the string must outlive it. Passing a temporary, as in
// readOpenStep(bytesOf(writeOpenStep(numbers))), works because the temporary lives until the end
// of the full expression.
std::span<const uint8_t> bytesOf(std::string_view s)
{
    return { reinterpret_cast<const uint8_t*>(s.data()), s.size() };
}
// Unlike bytesOf() this copies, so the result can be stored in a table of cases. A plain literal
// ends at its first NUL when it becomes a string_view; inputs with a NUL inside are built from a
// std::string with a length or from a list of bytes.
std::vector<uint8_t> vec(std::string_view s) { return { s.begin(), s.end() }; }

// Zero or a negative count gives an empty string.
std::string repeated(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A file that cannot be opened gives an empty string rather than an error, so callers for which
// that matters check for emptiness themselves. Binary mode keeps line ends as they are stored.
std::string readWhole(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Two lowercase digits a byte, high half first: 0x0A gives "0a". In canonical() this keeps commas,
// colons and line ends inside strings from being mistaken for the structure around them.
std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The element type has to be unsigned: with a signed char, 0xFF would be -1, and shifting it
    // would index before the start of the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The same one-line form that tests/fixtures/plist/plistlib_dump.py prints: it tells integers
// from reals and compares reals bit for bit, which Value's own == does not.
std::string canonical(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Bool:
        return v.asBool() ? "T" : "F";
    case Value::Kind::Integer:
        // Numbers above INT64_MAX have to be fetched as unsigned; UINT64_MAX then prints as
        // i18446744073709551615.
        return "i" + (v.isUnsignedBig() ? std::to_string(v.asUnsigned()) : std::to_string(v.asInt()));
    case Value::Kind::Real: {
        // Printing the bits separates what == would not, such as 0.0 and -0.0, and avoids rounding
        // in decimal text: 2.0 becomes r4000000000000000. The sixteen digits and the terminator
        // fit the 20-byte buffer.
        uint64_t bits = std::bit_cast<uint64_t>(v.asDouble());
        char buf[20];
        snprintf(buf, sizeof buf, "%016llx", (unsigned long long)bits);
        return std::string("r") + buf;
    }
    case Value::Kind::String:
        return "s" + hex(v.asString());
    case Value::Kind::Data:
        return "x" + hex(v.asData().view());
    case Value::Kind::Date:
        // Dates are compared to the nearest whole second only, so a lost fraction of 0.4 would not
        // show here.
        return "d" + std::to_string(std::llround(v.asDate().sinceReferenceDate));
    case Value::Kind::Uid:
        return "u" + std::to_string(v.asUid().value);
    case Value::Kind::Array: {
        std::string out = "[";
        // Elements recurse with no depth guard and without noticing shared objects, so this suits
        // small trees: the array [1, "a"] gives [i1,s61].
        for (size_t i = 0; i < v.count(); ++i) out += (i ? "," : "") + canonical(v[i]);
        return out + "]";
    }
    case Value::Kind::Dictionary: {
        std::string out = "{";
        bool first = true;
        // Entries come in the dictionary's own iteration order, so two texts agree only when both
        // dictionaries iterate alike.
        for (const auto& [k, e] : v.asDictionary()) {
            out += (first ? "" : ",") + canonical(Value(k)) + ":" + canonical(e);
            first = false;
        }
        return out + "}";
    }
    default:
        // A kind not handled above gives "?". The null of a failed read lands here, so comparing
        // it with the text of a real list fails instead of passing unnoticed.
        return "?";
    }
}

// The value of tests/fixtures/plist/make_plistlib_fixtures.py.
Value pythonFixtureValue()
{
    // The values 0 to 255 fill the vector exactly, so the data holds NUL, line ends and bytes
    // above 127 alike.
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    // The entries must stay in step with the script's, because whole canonical texts are compared.
    // They sit on edges: both ends of the signed 64-bit range, integers that only fit unsigned,
    // 5e-324 as the smallest positive double, and a date of -31622401, which is 366 days and one
    // second before the start of 2001.
    return Value::dict({
        { "string", "plain ASCII" },
        { "unicode", "Gr\u00fc\u00dfe, \u65e5\u672c\u8a9e, emoji \U0001F600 and clef \U0001D11E" },
        { "empty", "" },
        { "markup", "<tag> & \"quotes\" 'apostrophes' ]]>" },
        { "lines", "one\ntwo\n\tthree" },
        { "int small", 42 },
        { "int zero", 0 },
        { "int negative", int64_t(-123456789012) },
        { "int 40 bits", int64_t((int64_t(1) << 40) + 7) },
        { "int max", INT64_MAX },
        { "int min", INT64_MIN },
        { "uint64 max", UINT64_MAX },
        { "uint64 above int64", (uint64_t(1) << 63) + 5 },
        { "real", 3.14159 },
        { "real negative", -0.5 },
        { "real huge", 1e300 },
        { "real denormal", 5e-324 },
        { "real integral", 2.0 },
        { "real infinite", HUGE_VAL },
        { "true", true },
        { "false", false },
        { "date", Date { 730907130 } },
        { "date before 2001", Date { -31622401 } },
        { "data", Data(std::move(all)) },
        { "data empty", Data() },
        { "array",
            Value::array({ 1, "two", 3.5, Value::array({ Value(Array {}), Value(Dictionary {}) }),
                Value::dict(
                    { { "nested", Value::dict({ { "deeper", Value::array({ "x", Data("\x00\xff", 2) }) } }) } }) }) },
        { "\u043a\u043b\u044e\u0447", "Cyrillic key" },
        { "\U0001F600", "key outside the BMP" },
    });
}

// The macro has to come from the build as a string literal. The folder holds both the stored lists
// and the Python scripts.
const fs::path kFixtures = fs::path(QUOR_FIXTURES_DIR) / "plist";

bool writeBytes(const fs::path& p, std::string_view bytes)
{
    // Opening for output empties a file that already exists, and binary mode writes line ends
    // unchanged, which the byte comparisons need.
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// Runs Python with arguments, without a shell in between; answers its standard output without
// the trailing line end, or nullopt when it could not run or failed.
std::optional<std::string> runPythonArgs(std::vector<std::string> args)
{
    // The line end that a script prints is not part of the canonical text, so it must go before
    // the comparison. The loop also removes a CR LF pair whole, and a nullopt passes through as it
    // is.
    auto out = testsupport::runPython(std::move(args));
    if (out)
        while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    return out;
}

// Runs one of the Python scripts of the fixtures.
std::optional<std::string> runPython(const std::string& script, std::vector<std::string> args)
{
    // Python takes the script's path first and hands the rest to the script. The vector is the
    // function's own copy, so the insertion does not reach the caller.
    args.insert(args.begin(), (kFixtures / script).string());
    return runPythonArgs(std::move(args));
}

bool pythonAvailable()
{
    // An empty interpreter path stops here without starting a process. Otherwise one short run
    // proves both that Python starts and that it can import plistlib; the answer is not cached, so
    // each call pays for a run.
    return !std::string_view(QUOR_PYTHON).empty() && runPythonArgs({ "-c", "import plistlib" }).has_value();
}

void expectReadError(const Error& e, std::string_view mentions)
{
    // These are EXPECTs, so a wrong domain does not hide a wrong code or text. The description
    // only has to contain the fragment, which leaves its other words free to change.
    EXPECT_EQ(e.domain, CocoaErrorDomain);
    EXPECT_EQ(e.code, PropertyListReadCorruptError);
    EXPECT_NE(e.description().find(mentions), std::string::npos) << "description: " << e.description();
}

// A binary list put together by hand from the bytes of its objects.
std::vector<uint8_t> bplist(const std::vector<std::vector<uint8_t>>& objects, uint8_t refSize = 1, uint64_t top = 0)
{
    // The layout is an 8-byte header, the objects, a table of 4-byte offsets and a 32-byte
    // trailer. For the objects A1 01 and 10 05 the offsets are 8 and 10, the table starts at 12,
    // the trailer at 20, and the whole is 52 bytes long.
    std::vector<uint8_t> out = vec("bplist00");
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
        // The offset is taken before the object's bytes are appended, so it points at the object's
        // first byte, counted from the start of the header.
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    // This must be read before the offsets are written, since the trailer has to give the start of
    // the table and not its end.
    uint64_t table = out.size();
    // Writes the low n bytes of v, highest first: put(10, 4) appends 00 00 00 0A.
    auto put = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint64_t o : offsets) put(o, 4);
    // The trailer opens with six zero bytes. Two one-byte sizes and three 8-byte numbers follow,
    // which makes 32 bytes in all.
    put(0, 6);
    // The declared offset size must match the width used for the table above.
    out.push_back(4);
    // The size is only declared here. The references inside the objects are already bytes, so the
    // caller must have written them at this width.
    out.push_back(refSize);
    put(offsets.size(), 8);
    put(top, 8);
    put(table, 8);
    return out;
}

// Overwrites a big-endian field of the trailer, `fromEnd` bytes before the end of the file.
std::vector<uint8_t> patched(std::vector<uint8_t> b, size_t fromEnd, uint64_t v, int n)
{
    // Counting from the end, the offset size is at 26, the reference size at 25, the object count
    // at 24, the top object at 16 and the table's position at 8. Distances above 32 reach the
    // offset table: 32 + 4 is its last 4-byte entry. The vector is passed by value, so one good
    // list serves many cases. fromEnd must be at least n and at most the size.
    for (int i = 0; i < n; ++i) b[b.size() - fromEnd + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
    return b;
}

Value sampleValue()
{
    // Holds only kinds that both XML and binary can carry, so no UID. The date is a whole second
    // because the XML text has no fractions.
    return Value::dict({
        { "name", "Card \u00e9\U0001F600" },
        { "count", 3 },
        { "big", UINT64_MAX },
        { "negative", -5 },
        { "ratio", 0.25 },
        { "on", true },
        { "when", Date { 1000 } },
        { "bytes", Data("\x01\x02\x03", 3) },
        { "list", Value::array({ "a", 2, Value::dict({ { "k", "v" } }), Value(Array {}) }) },
        { "empty", Value(Dictionary {}) },
    });
}

} // namespace

// MARK: Interoperation with Python's plistlib

TEST(PropertyListInterop, ReadsListsWrittenByPlistlib)
{
    const std::string expected = canonical(pythonFixtureValue());
    for (const char* name : { "plistlib.xml", "plistlib.bplist" }) {
        SCOPED_TRACE(name);
        std::string bytes = readWhole(kFixtures / name);
        // Stops here when the fixture could not be read, so that this does not look like a parser
        // failure.
        ASSERT_FALSE(bytes.empty());
        PropertyListFormat format;
        Error error;
        Value v = PropertyList::read(bytesOf(bytes), &format, &error);
        ASSERT_FALSE(v.isNull()) << error.description();
        // "plistlib.bplist" does not end with "xml", so the extension decides which form the
        // reader must report from the bytes alone.
        EXPECT_EQ(
            format, std::string_view(name).ends_with("xml") ? PropertyListFormat::XML : PropertyListFormat::Binary);
        EXPECT_EQ(canonical(v), expected);
        // Checks the flag itself, beyond the printed number: the value must be held as an unsigned
        // integer too large for int64_t.
        EXPECT_TRUE(v["uint64 max"].isUnsignedBig());
    }
}

TEST(PropertyListInterop, PlistlibReadsWhatWeWrite)
{
    // The skip returns from the test, so everything below may rely on Python.
    if (!pythonAvailable()) GTEST_SKIP() << "Python with plistlib is not available";
    testsupport::TemporaryFolder dir;
    ASSERT_FALSE(dir.path.empty());

    // What plistlib writes today reads back as the value it was given.
    ASSERT_TRUE(runPython("make_plistlib_fixtures.py", { dir.path.string() }));
    // These lists are generated afresh by the installed plistlib, so a change in its output shows
    // here even while the stored fixtures still read well.
    for (const char* name : { "plistlib.xml", "plistlib.bplist" }) {
        Error error;
        Value v = PropertyList::readFile((dir.path / name).string(), nullptr, &error);
        EXPECT_EQ(canonical(v), canonical(pythonFixtureValue())) << name << ": " << error.description();
    }

    // And plistlib reads ours identically, in both forms (UIDs only in the binary one).
    for (PropertyListFormat format : { PropertyListFormat::XML, PropertyListFormat::Binary }) {
        // Built anew for each form, so that entries added for one do not carry over to the other.
        Value value = pythonFixtureValue();
        // An XML parser turns a literal CR LF or lone CR into LF. The entry survives only if the
        // writer escapes the carriage returns.
        value.mutableDictionary().set("carriage return", "a\r\nb\rc");
        if (format == PropertyListFormat::Binary)
            value.mutableDictionary().set("uid", Value::array({ Uid { 7 }, Uid { 300 } }));
        fs::path file = dir.path / (format == PropertyListFormat::XML ? "ours.xml" : "ours.bplist");
        Error error;
        ASSERT_TRUE(PropertyList::writeFile(value, file.string(), format, &error)) << error.description();
        // plistlib parses our file and prints its own canonical text, so the comparison involves
        // none of our readers.
        auto dump = runPython("plistlib_dump.py", { file.string() });
        ASSERT_TRUE(dump) << "plistlib could not read " << file;
        EXPECT_EQ(*dump, canonical(value)) << file;
    }

    // Our XML is laid out as plistlib (after the platform's writer) lays it out, byte for byte,
    // wherever the two agree on the text of numbers (plistlib writes 2.0 and inf, we write 2
    // and +infinity, as the platform does).
    Value layout = pythonFixtureValue();
    // The two entries whose number text differs between the writers have to go, or the byte
    // comparison below could not hold.
    layout.mutableDictionary().remove("real integral");
    layout.mutableDictionary().remove("real infinite");
    Data ours = PropertyList::writeXML(layout);
    fs::path file = dir.path / "layout.xml";
    fs::path theirs = dir.path / "layout-plistlib.xml";
    ASSERT_TRUE(writeBytes(file, ours.view()));
    // With a second path, the script is expected to leave plistlib's own writing of the same list
    // there.
    ASSERT_TRUE(runPython("plistlib_dump.py", { file.string(), theirs.string() }));
    EXPECT_EQ(std::string(ours.view()), readWhole(theirs));
}

// MARK: Round trips and layout

TEST(PropertyList, RoundTripsThroughEveryForm)
{
    // Each stage starts from what the previous one read: value to XML, that result to binary, and
    // that result to XML again. A loss in an earlier step therefore still shows in the later
    // comparisons.
    Value v = sampleValue();
    Error error;
    Data xml = PropertyList::writeXML(v, &error);
    ASSERT_FALSE(xml.empty()) << error.description();
    Value fromXML = PropertyList::readXML(xml.span(), &error);
    EXPECT_EQ(canonical(fromXML), canonical(v)) << error.description();

    Data bin = PropertyList::writeBinary(fromXML, &error);
    ASSERT_FALSE(bin.empty()) << error.description();
    Value fromBinary = PropertyList::readBinary(bin.span(), &error);
    EXPECT_EQ(canonical(fromBinary), canonical(v)) << error.description();
    EXPECT_EQ(canonical(PropertyList::readXML(PropertyList::writeXML(fromBinary).span())), canonical(v));

    // The old text form carries strings, data, arrays and dictionaries exactly...
    Value text = Value::dict({
        { "plain", "abc_$/:.-09" },
        { "spaced and quoted", "say \"hi\"\\ \t\n\r\x01 done" },
        { "unicode \u00e9", "\u65e5\U0001F600" },
        { "", "" },
        { "data", Data("\x00\xff\x10", 3) },
        { "//starts like a comment", "/*so does this*/" },
        { "/*", Value::array({ "//", "/*", "a//b", "a/*b" }) },
        { "nested",
            Value::array(
                { Value::array({ "x" }), Value::dict({ { "y", Data() } }), Value(Array {}), Value(Dictionary {}) }) },
    });
    std::string written = PropertyList::writeOpenStep(text, &error);
    ASSERT_FALSE(written.empty()) << error.description();
    Value fromText = PropertyList::readOpenStep(bytesOf(written), &error);
    EXPECT_EQ(canonical(fromText), canonical(text)) << written;
    // Unquoted, these keys and values would start comments and swallow what follows. The
    // strings-table reader has to honour the quotes as the general text reader does.
    Value table = Value::dict({ { "//key", "/*value" }, { "/*", "//" }, { "path", "/a/b" } });
    EXPECT_EQ(canonical(PropertyList::readStringsTable(bytesOf(PropertyList::writeOpenStep(table)), &error)),
        canonical(table))
        << error.description();
    EXPECT_EQ(canonical(PropertyList::readBinary(PropertyList::writeBinary(fromText).span())), canonical(text));
    // Control characters and carriage returns survive XML too (as character references).
    EXPECT_EQ(canonical(PropertyList::readXML(PropertyList::writeXML(fromText).span())), canonical(text));

    // ...and numbers, booleans and dates as their text.
    Value numbers
        = Value::dict({ { "n", -42 }, { "u", UINT64_MAX }, { "r", 0.5 }, { "b", true }, { "d", Date { 0 } } });
    // The text form has no types for these, so they come back as strings: true as "1" and the date
    // as its ISO text. Comparing with the original value would fail by design.
    Value read = PropertyList::readOpenStep(bytesOf(PropertyList::writeOpenStep(numbers)), &error);
    EXPECT_EQ(canonical(read),
        canonical(Value::dict({ { "n", "-42" }, { "u", "18446744073709551615" }, { "r", "0.5" }, { "b", "1" },
            { "d", "2001-01-01T00:00:00Z" } })));

    // UIDs live only in the binary form.
    Value archive = Value::dict({ { "$top", Value::dict({ { "root", Uid { 1 } } }) }, { "big", Uid { 70000 } } });
    // 70000 does not fit in 16 bits, so the larger UID also tests one that needs more than two
    // bytes.
    EXPECT_EQ(canonical(PropertyList::readBinary(PropertyList::writeBinary(archive).span())), canonical(archive));
}

TEST(PropertyList, WritesTheStandardXMLLayout)
{
    // The keys are given as b, a, d, e and must be written in sorted order. The 60 bytes of 'z'
    // make 80 base64 characters, since "zzz" encodes as "enp6": 17 groups fill the first line with
    // 68 characters and the remaining 3 groups go on the second.
    Value v = Value::dict(
        { { "b", Value::array({ true, Value(Array {}), 1.5 }) }, { "a", Value::dict({ { "x&y", "<1>" } }) },
            { "d", Data(std::string(60, 'z')) }, { "e", Value(Dictionary {}) } });
    Data xml = PropertyList::writeXML(v);
    EXPECT_EQ(std::string(xml.view()),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>a</key>\n"
        "\t<dict>\n"
        "\t\t<key>x&amp;y</key>\n"
        "\t\t<string>&lt;1&gt;</string>\n"
        "\t</dict>\n"
        "\t<key>b</key>\n"
        "\t<array>\n"
        "\t\t<true/>\n"
        "\t\t<array/>\n"
        "\t\t<real>1.5</real>\n"
        "\t</array>\n"
        "\t<key>d</key>\n"
        "\t<data>\n"
        "\t" + repeated("enp6", 17)
            + "\n" // 76 columns less 8 for the tab
              "\t"
            + repeated("enp6", 3)
            + "\n"
              "\t</data>\n"
              "\t<key>e</key>\n"
              "\t<dict/>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, BinaryWriterSharesObjectsAndSizesReferences)
{
    // Three equal strings and two equal numbers become one object each: array, "s", 7.
    Data small = PropertyList::writeBinary(Value::array({ "s", "s", 7, "s", 7 }));
    // In the trailer, byte 6 is the offset width, byte 7 the reference width, and bytes 8 to 15
    // the object count. The count is big-endian, so for small lists byte 15 alone holds it.
    auto trailer = small.span().last(32);
    EXPECT_EQ(trailer[6], 1); // offsets fit a byte
    EXPECT_EQ(trailer[7], 1); // so do references
    EXPECT_EQ(trailer[15], 3); // objects

    Array many;
    // The numbers differ, so nothing is shared: 300 integers and the array make 301 objects, more
    // than one-byte references can tell apart.
    for (int i = 0; i < 300; ++i) many.push_back(i);
    Data large = PropertyList::writeBinary(Value(many));
    EXPECT_EQ(large.span().last(32)[7], 2);
    EXPECT_EQ(canonical(PropertyList::readBinary(large.span())), canonical(Value(many)));
}

// MARK: Reading the forms

TEST(PropertyList, ReadsXMLLeniently)
{
    std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<!-- a comment --><plist version=\"1.0\">\r\n<dict>\r\n"
                      "  <key>hex</key> <integer> 0x1F </integer>\n"
                      "  <key>neg hex</key><integer>-0x10</integer>\n"
                      "  <key>plus</key><integer>+7</integer>\n"
                      "  <key>inf</key><real>+infinity</real>\n"
                      "  <key>exp</key><real>-1.5E3</real>\n"
                      "  <key>spaces</key><string>  </string>\n"
                      "  <key>cdata</key><string>a<![CDATA[<b>]]>c &#x1F600; &amp;</string>\n"
                      "  <key>wrapped</key><data>\n  AQID\n  BA==\n  </data>\n"
                      "  <key>empty</key><string/>\n"
                      "  <key>uid</key><dict><key>CF$UID</key><integer>3</integer></dict>\n"
                      "  <key>date</key><date>2001-01-02T00:00:01Z</date>\n"
                      "  <key>dup</key><string>first</string><key>dup</key><string>last</string>\n"
                      "</dict>\r\n</plist>\r\n";
    Error error;
    Value v = PropertyList::readXML(bytesOf(xml), &error);
    ASSERT_TRUE(v.isDictionary()) << error.description();
    // White space around a number is ignored, and hexadecimal is accepted, with a sign too: 0x1F
    // is 31 and -0x10 is -16.
    EXPECT_EQ(v["hex"].asInt(), 31);
    EXPECT_EQ(v["neg hex"].asInt(), -16);
    EXPECT_EQ(v["plus"].asInt(), 7);
    EXPECT_TRUE(std::isinf(v["inf"].asDouble()));
    EXPECT_EQ(v["exp"].asDouble(), -1500.0);
    // Strings keep their white space, unlike numbers.
    EXPECT_EQ(v["spaces"].asString(), "  ");
    // The text arrives in pieces, namely plain characters, a CDATA section and references, and
    // must be joined into one string. The markup inside the CDATA section stays text.
    EXPECT_EQ(v["cdata"].asString(), "a<b>c \U0001F600 &");
    // Line breaks and indentation inside the base64 are skipped: AQID gives 01 02 03 and BA==
    // gives 04.
    EXPECT_EQ(v["wrapped"].asData(), Data("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(v["empty"].isString());
    // The CF$UID dictionary stays an ordinary dictionary; this reader does not turn it into a Uid.
    EXPECT_EQ(canonical(v["uid"]), canonical(Value::dict({ { "CF$UID", 3 } })));
    // One day and one second after the reference date: 86400 + 1.
    EXPECT_EQ(v["date"].asDate().sinceReferenceDate, 86401.0);
    // When a key is repeated, the later value wins.
    EXPECT_EQ(v["dup"].asString(), "last");

    // UTF-16 with a byte-order mark, and a bare value without <plist>.
    std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>\u00e9\u65e5</string></plist>";
    // The byte-order mark FF FE announces little-endian, so the low byte of each unit comes first
    // below. Working on bytes makes the input the same whatever the byte order of the machine.
    std::string le = "\xFF\xFE";
    for (char16_t c : wide) {
        le += char(c & 0xFF);
        le += char(c >> 8);
    }
    PropertyListFormat format;
    EXPECT_EQ(PropertyList::read(bytesOf(le), &format, &error).asString(), "\u00e9\u65e5") << error.description();
    EXPECT_EQ(format, PropertyListFormat::XML);
    EXPECT_EQ(PropertyList::readXML(bytesOf("<array><integer>1</integer></array>")).count(), 1u);
}

TEST(PropertyList, ReadsTheOldTextForm)
{
    std::string text = "// a comment\n"
                       "{\n"
                       "    plain = value-1.0/x:y_$;\n"
                       "    \"escapes\" = \"q\\\" b\\\\ n\\n t\\t oct\\101\\351 u\\U00e9\\u65E5 pair\\UD83D\\UDE00\";\n"
                       "    'single' = 'it\\'s';\n"
                       "    /* block\n comment */ list = (a, \"b c\", (), {}, <0a0B 0c>,);\n"
                       "    empty = \"\";\n"
                       "    raw = \"\u00fc\";\n"
                       "}\n";
    Error error;
    Value v = PropertyList::readOpenStep(bytesOf(text), &error);
    ASSERT_TRUE(v.isDictionary()) << error.description();
    EXPECT_EQ(v["plain"].asString(), "value-1.0/x:y_$");
    // Octal escapes give the code point directly: \101 is 65, "A", and \351 is 233, "é". The two
    // \U escapes D83D and DE00 are halves of a surrogate pair and must join into the single
    // character U+1F600.
    EXPECT_EQ(v["escapes"].asString(), "q\" b\\ n\n t\t octA\u00e9 u\u00e9\u65e5 pair\U0001F600");
    // The comma before the closing parenthesis adds no sixth element, and the empty array and
    // dictionary count as one each.
    EXPECT_EQ(v["list"].count(), 5u);
    EXPECT_EQ(v["list"][1].asString(), "b c");
    // Hex digits may be of either case and spaced apart: <0a0B 0c> is three bytes.
    EXPECT_EQ(v["list"][4].asData(), Data("\x0a\x0b\x0c", 3));
    EXPECT_EQ(v["empty"].asString(), "");
    EXPECT_EQ(v["raw"].asString(), "\u00fc");
    EXPECT_EQ(v["single"].asString(), "it's");
}

TEST(PropertyList, ReadsStringsTablesInEveryEncoding)
{
    std::u16string table = u"/* Menu titles */\n"
                           u"\"File\" = \"Fichier\";\n"
                           u"// a line comment\n"
                           u"\"Quit %@\" = \"Quitter %@ \\\"now\\\"\\n\";\n"
                           u"\"OK\";\n"
                           u"Plain = \"Cl\u00e9 \U0001F600\";\n";
    // A key with no value, like "OK", stands for itself.
    const Value expected = Value::dict({ { "File", "Fichier" }, { "Quit %@", "Quitter %@ \"now\"\n" }, { "OK", "OK" },
        { "Plain", "Cl\u00e9 \U0001F600" } });
    std::string utf8;
    for (size_t i = 0; i < table.size(); ++i) {
        char32_t c = table[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600. A high surrogate must be followed by a low one, as it is in
        // this table.
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (table[++i] - 0xDC00);
        if (c < 0x80)
            utf8 += char(c);
        else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits, for the rest of the 16-bit range.
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    // Both start with U+FEFF, the byte-order mark, stored in their own byte order. That is what
    // tells the reader which of the two it has.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : table) {
        le += char(c & 0xFF);
        le += char(c >> 8);
        // The same two bytes as for little-endian, in the opposite order.
        be += char(c >> 8);
        be += char(c & 0xFF);
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "UTF-8", utf8 },
        { "UTF-8 with BOM", "\xEF\xBB\xBF" + utf8 },
        { "UTF-16 LE", le },
        { "UTF-16 BE", be },
        { "XML", std::string(PropertyList::writeXML(expected).view()) },
        { "binary", std::string(PropertyList::writeBinary(expected).view()) },
    };
    for (const auto& c : cases) {
        Error error;
        Value v = PropertyList::readStringsTable(bytesOf(c.bytes), &error);
        EXPECT_EQ(canonical(v), canonical(expected)) << c.name << ": " << error.description();
    }
    // A table without entries is a valid empty dictionary rather than an error.
    EXPECT_EQ(PropertyList::readStringsTable(bytesOf("  // nothing but a comment\n")).count(), 0u);
    // Asks for the kind, because a count of zero alone would not show that an empty input avoids a
    // null result.
    EXPECT_TRUE(PropertyList::readStringsTable(bytesOf("")).isDictionary());
}

// MARK: Bad input

TEST(PropertyList, BadInputGetsAClearErrorAndNoCrash)
{
    // Names the function that a case is fed to; Any stands for PropertyList::read(), which has to
    // find the form first.
    enum Reader { XML, Binary, Text, Strings, Any };
    std::string validXML(PropertyList::writeXML(sampleValue()).view());
    Data binary = PropertyList::writeBinary(sampleValue());
    std::vector<uint8_t> validBinary(binary.span().begin(), binary.span().end());
    // Returns the first n bytes; n must not exceed the size. Cutting 9 bytes from the valid XML
    // removes exactly "</plist>" and the final line end.
    auto cut = [](const auto& b, size_t n) { return std::vector<uint8_t>(b.begin(), b.begin() + long(n)); };

    std::vector<std::vector<uint8_t>> chain; // 1000 arrays, each holding the next
    // 0xA1 is an array of one element. A thousand objects need two-byte references, high byte
    // first: for i = 255 they are 01 00, that is, object 256. The list must therefore be built
    // with a reference size of 2.
    for (int i = 0; i < 999; ++i) chain.push_back({ 0xA1, uint8_t((i + 1) >> 8), uint8_t(i + 1) });
    // The last object is an empty array, so the chain is well formed and only its depth can be
    // refused.
    chain.push_back({ 0xA0 });
    // 0x5F is a string whose length follows as an integer object; 0x11 announces two bytes, and
    // 0x4000 is 16384.
    std::vector<uint8_t> bigString = { 0x5F, 0x11, 0x40, 0x00 }; // 16 KB, referenced 8192 times
    bigString.resize(4 + 16384, 'a');
    // An array whose count follows in the same way: 0x2000 is 8192 references of one byte, all to
    // object 1. Fewer than 25,000 bytes of objects would thus stand for 8192 × 16384 = 134,217,728
    // bytes of text.
    std::vector<uint8_t> manyRefs = { 0xAF, 0x11, 0x20, 0x00 };
    manyRefs.resize(4 + 8192, 0x01);
    // A good list of 52 bytes, an array holding the integer 5, from which the trailer and offset
    // cases are made by changing one field at a time.
    const auto okList = bplist({ { 0xA1, 0x01 }, { 0x10, 0x05 } });
    // Far beyond the size of the list, yet four times this still fits 64 bits, so with 4-byte
    // offsets the reader must compare against the real size rather than wait for a product to
    // wrap.
    const uint64_t huge = 0x0FFFFFFFFFFFFFFFull;

    // In the binary cases the high half of an object's first byte is its type and the low half its
    // count or size. A1 00 is an array whose one element is object 0, the array itself. D1 02 00
    // is a dictionary with object 2 as key and object 0 as value, which closes the longer cycle. A
    // low half of F says that the count follows as an integer object, which is where the huge
    // counts are put.
    struct Case {
        const char* name;
        Reader reader;
        // The bytes are owned by the case. The CDATA case gives its length, 47, because a string
        // made from the bare literal would end at the NUL and never test it.
        std::vector<uint8_t> bytes;
        // A fragment that the error's description must contain. It proves that the input was
        // refused for the intended reason and not by some earlier check.
        const char* mentions;
    } cases[] = {
        // XML
        { "empty XML", XML, {}, "malformed" },
        { "truncated XML", XML, cut(validXML, validXML.size() / 2), "line" },
        { "XML cut before </plist>", XML, cut(validXML, validXML.size() - 9), "malformed" },
        { "unknown tag", XML, vec("<plist><dict><key>a</key><strong>x</strong></dict></plist>"),
            "unknown tag <strong>" },
        { "key without value", XML, vec("<plist><dict><key>a</key></dict></plist>"), "no value for key \"a\"" },
        { "two keys", XML, vec("<plist><dict><key>a</key><key>b</key><true/></dict></plist>"), "no value for key" },
        { "value without key", XML, vec("<plist><dict><true/></dict></plist>"), "where a <key> was expected" },
        { "key outside dict", XML, vec("<plist><key>a</key></plist>"), "outside a dictionary" },
        { "integer beyond 64 bits", XML, vec("<plist><integer>18446744073709551616</integer></plist>"),
            "out-of-range integer" },
        { "negative beyond 64 bits", XML, vec("<plist><integer>-9223372036854775809</integer></plist>"), "integer" },
        { "integer not a number", XML, vec("<plist>\n<integer>12a</integer></plist>"), "line 2" },
        { "empty integer", XML, vec("<plist><integer/></plist>"), "integer" },
        { "bad real", XML, vec("<plist><real>1.2.3</real></plist>"), "invalid real" },
        { "bad date", XML, vec("<plist><date>yesterday</date></plist>"), "invalid date" },
        { "bad base64", XML, vec("<plist><data>AB*D</data></plist>"), "<data>" },
        { "element in string", XML, vec("<plist><string>a<b/>c</string></plist>"), "unexpected <b>" },
        { "text in dict", XML, vec("<plist><dict>stray</dict></plist>"), "text inside <dict>" },
        { "empty plist", XML, vec("<plist version=\"1.0\"></plist>"), "no value" },
        { "two values", XML, vec("<plist><true/><false/></plist>"), "more than one value" },
        { "mismatched tags", XML, vec("<plist><array></dict></plist>"), "malformed" },
        { "invalid UTF-8", XML, vec("<plist><string>\xC3\x28</string></plist>"), "UTF-8" },
        { "undefined entity", XML, vec("<plist><string>&bogus;</string></plist>"), "malformed" },
        { "undefined entity in a key", XML, vec("<plist><dict><key>&nbsp;</key><true/></dict></plist>"), "malformed" },
        { "bare ampersand", XML, vec("<plist><string>a & b</string></plist>"), "malformed" },
        { "unterminated reference", XML, vec("<plist><string>&amp</string></plist>"), "malformed" },
        { "reference to NUL", XML, vec("<plist><string>&#0;</string></plist>"), "malformed" },
        { "reference to a surrogate", XML, vec("<plist><string>&#xD800;</string></plist>"), "malformed" },
        { "reference beyond Unicode", XML, vec("<plist><string>&#x110000;</string></plist>"), "malformed" },
        { "embedded NUL", XML, { '<', 'p', 'l', 'i', 's', 't', '>', 0, '<', '/', 'p', 'l', 'i', 's', 't', '>' },
            "malformed" },
        { "NUL in a CDATA section", XML, vec(std::string("<plist><string><![CDATA[a\0b]]></string></plist>", 47)),
            "malformed" },
        // Binary
        { "empty binary", Binary, {}, "too short" },
        { "wrong magic", Binary, vec("bplisX00" + std::string(40, '\0')), "bplist" },
        { "unknown version", Binary, vec("bplist15" + std::string(40, '\0')), "version" },
        { "truncated binary", Binary, cut(validBinary, validBinary.size() / 2), "trailer" },
        { "binary cut by one byte", Binary, cut(validBinary, validBinary.size() - 1), "trailer" },
        { "direct cycle", Binary, bplist({ { 0xA1, 0x00 } }), "cycle" },
        { "indirect cycle", Binary, bplist({ { 0xA1, 0x01 }, { 0xD1, 0x02, 0x00 }, { 0x51, 'k' } }), "cycle" },
        { "reference past the objects", Binary, bplist({ { 0xA1, 0x07 } }), "reference to object 7" },
        { "offset outside the objects", Binary, patched(okList, 32 + 4, 0xFFFFFFF0, 4), "offset" },
        { "offset inside the header", Binary, patched(okList, 32 + 8, 2, 4), "offset" },
        { "huge array count", Binary, bplist({ { 0xAF, 0x13, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } }),
            "count" },
        { "huge dictionary count", Binary, bplist({ { 0xDF, 0x12, 0x7F, 0xFF, 0xFF, 0xFF } }), "count" },
        { "huge string length", Binary, bplist({ { 0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } }),
            "length" },
        { "huge UTF-16 length", Binary, bplist({ { 0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } }),
            "length" },
        { "huge data length", Binary, bplist({ { 0x4F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF } }), "length" },
        { "bad count marker", Binary, bplist({ { 0xAF, 0x55 } }), "bad count" },
        { "integer of 32 bytes", Binary, bplist({ { 0x15, 0x00 } }), "integer" },
        { "integer beyond 64 bits", Binary, bplist({ { 0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } }),
            "beyond 64 bits" },
        { "integer cut short", Binary, bplist({ { 0x13, 0x01 } }), "runs past" },
        { "NaN date", Binary, bplist({ { 0x33, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0 } }), "finite" },
        { "infinite date", Binary, bplist({ { 0x33, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0 } }), "finite" },
        { "real of 2 bytes", Binary, bplist({ { 0x21, 0x00, 0x00 } }), "real" },
        { "unknown object type", Binary, bplist({ { 0x90 } }), "unknown object type" },
        { "null object", Binary, bplist({ { 0x00 } }), "null" },
        { "key not a string", Binary, bplist({ { 0xD1, 0x01, 0x01 }, { 0x10, 0x05 } }), "key is not a string" },
        { "nested too deep", Binary, bplist(chain, 2), "nested" },
        { "strings repeated into gigabytes", Binary, bplist({ manyRefs, bigString }), "expand" },
        { "trailer offset size 0", Binary, patched(okList, 26, 0, 1), "offset size" },
        { "trailer reference size 9", Binary, patched(okList, 25, 9, 1), "reference size" },
        { "trailer without objects", Binary, patched(okList, 24, 0, 8), "no objects" },
        { "trailer with huge object count", Binary, patched(okList, 24, huge, 8), "do not fit" },
        { "trailer top object past the end", Binary, patched(okList, 16, 2, 8), "top object" },
        { "trailer table past the end", Binary, patched(okList, 8, huge, 8), "offset table" },
        { "trailer table at zero", Binary, patched(okList, 8, 0, 8), "offset table" },
        // The old text form
        { "empty text", Text, {}, "no value" },
        { "unterminated string", Text, vec("{ a = \"abc; }"), "unterminated quoted string (line 1)" },
        { "unterminated dictionary", Text, vec("{ a = b;\n c = d;\n"), "unterminated dictionary" },
        { "unterminated array", Text, vec("(a, b"), "unterminated array" },
        { "missing semicolon", Text, vec("{\n a = b\n c = d; }"), "missing ';' after the value for \"a\" (line 3)" },
        { "missing equals", Text, vec("{ a b; }"), "expected '='" },
        { "missing comma", Text, vec("(a b)"), "expected ','" },
        { "odd hex digits", Text, vec("<0a1>"), "odd number of hex digits" },
        { "bad hex digit", Text, vec("<0g>"), "invalid character in data" },
        { "unterminated data", Text, vec("<0a0b"), "unterminated data" },
        { "unterminated comment", Text, vec("( a /* b"), "unterminated comment" },
        { "junk after value", Text, vec("(a) b"), "unexpected text after the value" },
        { "stray character", Text, vec("{ a = ; }"), "unexpected character ';'" },
        { "text nested too deep", Text, vec(std::string(100000, '(')), "nested" },
        { "invalid UTF-8 text", Text, vec("{ a = \"\xFF\"; }"), "not valid UTF-8" },
        { "odd UTF-16 length", Text, { 0xFF, 0xFE, 'a', 0, 'b' }, "odd number of bytes" },
        // Strings tables
        { "table missing semicolon", Strings, vec("\"a\" = \"b\"\n\"c\" = \"d\";"), "missing ';'" },
        { "table value not a string", Strings, vec("\"a\" = (\"b\");"), "not a string" },
        { "table unterminated", Strings, vec("\"a\" = \"b;"), "unterminated quoted string" },
        { "table without key", Strings, vec("= \"b\";"), "expected a key" },
        { "table as XML array", Strings, vec("<plist><array/></plist>"), "not a dictionary" },
        { "table as binary with a number", Strings, bplist({ { 0xD1, 0x01, 0x02 }, { 0x51, 'k' }, { 0x10, 0x01 } }),
            "not a string" },
        { "table truncated UTF-16", Strings, { 0xFE, 0xFF, 0, '"', 0 }, "odd number of bytes" },
        // Found from the bytes
        { "garbage", Any, vec("\x01\x02\x03"), "unexpected character" },
        { "XML deep nesting", Any,
            [] {
                std::string s = "<plist>";
                // The tags are never closed, so the input is malformed as well as deep. A reader
                // that recursed for each level before noticing could run out of stack.
                for (int i = 0; i < 100000; ++i) s += "<array>";
                return vec(s);
            }(),
            "malformed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const uint8_t> b(c.bytes);
        // A fresh error for each case, so that a message left by the previous one cannot satisfy
        // the check.
        Error error;
        Value v;
        switch (c.reader) {
        case XML:
            v = PropertyList::readXML(b, &error);
            break;
        case Binary:
            v = PropertyList::readBinary(b, &error);
            break;
        case Text:
            v = PropertyList::readOpenStep(b, &error);
            break;
        case Strings:
            v = PropertyList::readStringsTable(b, &error);
            break;
        case Any:
            v = PropertyList::read(b, nullptr, &error);
            break;
        }
        EXPECT_TRUE(v.isNull());
        expectReadError(error, c.mentions);
        // The generic reader finds the form and fails the same way (strings tables aside).
        if (c.reader != Strings && !c.bytes.empty()) {
            // Strings tables are left out because their inputs can be good lists in general:
            // <plist><array/></plist> is refused only as a table.
            EXPECT_TRUE(PropertyList::read(b).isNull());
        }
    }

    // A binary list cut inside its eight-byte header is a short file, whichever letters remain.
    for (size_t n = 1; n < 8; ++n) {
        // The lengths run from 1 to 7, from "b" to "bplist0".
        std::string_view head = std::string_view("bplist00").substr(0, n);
        SCOPED_TRACE(std::string(head));
        // Starts as a different form, so the check below shows that read() sets it even when
        // reading fails.
        PropertyListFormat format = PropertyListFormat::OpenStep;
        Error error;
        EXPECT_TRUE(PropertyList::read(bytesOf(head), &format, &error).isNull());
        EXPECT_EQ(format, PropertyListFormat::Binary);
        expectReadError(error, "too short");
    }

    // Deep, well-formed XML is refused by our own depth limit.
    std::string deep = "<plist>";
    // 600 levels exceed the limit of 512 while every tag is closed, so the XML itself gives no
    // reason to refuse it.
    for (int i = 0; i < 600; ++i) deep += "<array>";
    for (int i = 0; i < 600; ++i) deep += "</array>";
    deep += "</plist>";
    Error error;
    EXPECT_TRUE(PropertyList::readXML(bytesOf(deep), &error).isNull());
    // The message contains the limit, so changing the limit means changing this text too.
    expectReadError(error, "nested more than 512");
}

TEST(PropertyList, EveryPrefixAndByteFlipOfABinaryListIsSafe)
{
    Data bin = PropertyList::writeBinary(sampleValue());
    std::vector<uint8_t> b(bin.span().begin(), bin.span().end());
    // The range starts with the empty prefix and stops one byte short of the full list, which
    // would be valid. The trailer is at the very end, so any cut damages or removes it.
    for (size_t n = 0; n < b.size(); ++n)
        EXPECT_TRUE(PropertyList::readBinary(std::span(b.data(), n)).isNull()) << "prefix of " << n << " bytes";
    std::string xml(PropertyList::writeXML(sampleValue()).view());
    // The bound leaves out the prefix that lacks only the final line end, which would still be a
    // complete document. Steps of 7 keep the number of parses down.
    for (size_t n = 0; n + 1 < xml.size(); n += 7)
        EXPECT_TRUE(PropertyList::readXML(bytesOf(std::string_view(xml).substr(0, n))).isNull()) << "prefix of " << n;
    // Changed bytes may still make a valid list; they must never make a crash.
    for (size_t i = 0; i < b.size(); ++i) {
        // The masks change the lowest bit, the low half that holds an object's count, the highest
        // bit, and the whole byte.
        for (uint8_t flip : { 0x01, 0x0F, 0x80, 0xFF }) {
            auto copy = b;
            copy[i] ^= flip;
            Error error;
            Value v = PropertyList::readBinary(copy, &error);
            // Either outcome is accepted, but a refusal must carry the read error's code.
            if (v.isNull()) {
                EXPECT_EQ(error.code, PropertyListReadCorruptError);
            }
        }
    }
}

TEST(PropertyList, SharedBinaryObjectsDoNotExpand)
{
    // Sixty-four levels of arrays each holding the level below twice: 2^64 leaves as a tree,
    // 65 objects in the file.
    std::vector<std::vector<uint8_t>> objects;
    // Object i is an array with object i + 1 in both places, and object 63 points at the string,
    // object 64. With 65 objects, one-byte references are enough.
    for (int i = 0; i < 64; ++i) objects.push_back({ 0xA2, uint8_t(i + 1), uint8_t(i + 1) });
    objects.push_back({ 0x51, 'x' });
    Error error;
    // This finishes only if the reader builds an object once and shares it between its parents.
    // For the same reason the result must not be passed to canonical(), which would visit the
    // leaves one by one.
    Value v = PropertyList::readBinary(bplist(objects), &error);
    ASSERT_TRUE(v.isArray()) << error.description();
    Value leaf = v;
    // Follows the second reference down all 64 levels. One path is enough, and walking the whole
    // tree would not end in practice.
    for (int i = 0; i < 64; ++i) leaf = leaf[1];
    EXPECT_EQ(leaf.asString(), "x");
}

// MARK: Files

TEST(PropertyList, AFileCutShortWhileMappedIsAReadErrorNotACrash)
{
    testsupport::TemporaryFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // Larger than the bytes read before the rest is mapped.
    Array items;
    // The strings differ, so the writer cannot share them and the file really grows large.
    for (int i = 0; i < 20000; ++i) items.push_back("string number " + std::to_string(i));
    fs::path file = dir.path / "large.plist";
    ASSERT_TRUE(PropertyList::writeFile(Value(items), file.string(), PropertyListFormat::Binary));
    EXPECT_EQ(PropertyList::readFile(file.string()).count(), items.size());

    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The mapping is made directly here, so that the test can shorten the file between mapping and
    // reading. PropertyList::readFile() offers no such moment.
    auto mapped = plist_detail::MappedFile::map(fd, size_t(fs::file_size(file)));
    ASSERT_TRUE(mapped);
    // Reading once before the cut shows that the mapping works, so the failure below comes from
    // the truncation.
    EXPECT_EQ(PropertyList::readBinary(mapped->bytes()).count(), items.size());
    EXPECT_FALSE(mapped->lost());
    // Another program empties the file in place: its pages vanish from the mapping.
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    // Touching a mapped page beyond the end of its file normally raises SIGBUS and ends the
    // process. The mapping has to absorb that and report it through lost(), while the reader sees
    // bytes that are not a list.
    Error error;
    EXPECT_TRUE(PropertyList::readBinary(mapped->bytes(), &error).isNull());
    EXPECT_TRUE(mapped->lost());
    // The mapping is dropped first; the descriptor was opened by this test, so the test closes it.
    mapped.reset();
    ::close(fd);
}

// MARK: Dates

TEST(PropertyList, DatesHaveATextThatReadsBackOrNone)
{
    // Texts computed without the C library's calendar, from before year 1 to far beyond 9999.
    const double limit = 9007199254740992.0; // 2^53 seconds, the farthest dates with a text
    // A null text means that the exact wording is not pinned and only the round trip is checked.
    struct {
        double seconds;
        const char* text;
    } texts[] = {
        { 0, "2001-01-01T00:00:00Z" },
        { -0.25, "2000-12-31T23:59:59Z" },
        { -31622401, "1999-12-31T23:59:59Z" },
        { 252423993600, "10000-01-01T00:00:00Z" },
        { -64527624000, "-0044-03-15T12:00:00Z" },
        { limit, nullptr },
        { -limit, nullptr },
    };
    for (const auto& t : texts) {
        Date date { t.seconds };
        SCOPED_TRACE(date.iso8601());
        ASSERT_TRUE(date.hasISO8601());
        if (t.text) {
            EXPECT_EQ(date.iso8601(), t.text);
        }
        Date read;
        ASSERT_TRUE(Date::parseISO8601(date.iso8601(), read));
        // The text holds whole seconds, rounded down and not toward zero: -0.25 is written as
        // 23:59:59 of the day before and reads back as -1.
        EXPECT_EQ(read.sinceReferenceDate, std::floor(t.seconds));
        Error error;
        Value back = PropertyList::readXML(PropertyList::writeXML(Value(date), &error).span(), &error);
        EXPECT_EQ(back.asDate().sinceReferenceDate, std::floor(t.seconds)) << error.description();
    }

    // Farther dates (and NaN or infinities built in memory) keep their exact value in the binary
    // form; the text forms refuse them rather than write a year that no reader takes back.
    for (double far : { std::nextafter(limit, HUGE_VAL), -limit - 2, 7e16, 1e300, -1e300, HUGE_VAL, std::nan("") }) {
        // The nearest of these are 2^53 + 2 and its negative. Doubles are two apart at that size,
        // so they are the first values past the limit on either side.
        Date date { far };
        SCOPED_TRACE(far);
        EXPECT_FALSE(date.hasISO8601());
        // iso8601() still gives a readable text for such a date, so messages can show it, but
        // hasISO8601() tells that it is not a form to be stored.
        EXPECT_NE(date.iso8601().find("seconds from 2001-01-01T00:00:00Z"), std::string::npos) << date.iso8601();
        EXPECT_NE(Value(date).description().find("seconds from"), std::string::npos);
        // Wrapped in an array, so the writers must find the date while walking the list and refuse
        // the whole of it.
        Value v = Value::array({ date });
        Error xmlError, textError;
        EXPECT_TRUE(PropertyList::writeXML(v, &xmlError).empty());
        EXPECT_EQ(xmlError.code, PropertyListWriteInvalidError);
        EXPECT_TRUE(PropertyList::writeOpenStep(v, &textError).empty());
        EXPECT_EQ(textError.code, PropertyListWriteInvalidError);
        // isValid() must agree with what the writers do for the same value and form.
        EXPECT_FALSE(PropertyList::isValid(v, PropertyListFormat::XML));
        EXPECT_TRUE(PropertyList::isValid(v, PropertyListFormat::Binary));
        // The binary reader refuses dates that are not finite, so only finite ones can be read
        // back.
        if (std::isfinite(far)) {
            EXPECT_EQ(
                PropertyList::readBinary(PropertyList::writeBinary(v).span())[0].asDate().sinceReferenceDate, far);
        }
    }

    // Texts beyond those dates are not dates.
    for (const char* text : { "300000000-01-01T00:00:00Z", "-300000000-01-01T00:00:00Z", "999999999-12-31T23:59:60Z",
             "1000000000-01-01T00:00:00Z" }) {
        Date d;
        // Three hundred million years are about 9.5e15 seconds, just over the limit of about
        // 9.0e15, so the year's magnitude alone must be enough to refuse the text.
        EXPECT_FALSE(Date::parseISO8601(text, d)) << text;
        EXPECT_TRUE(PropertyList::readXML(bytesOf(std::string("<plist><date>") + text + "</date></plist>")).isNull());
    }
}

// MARK: Writers

TEST(PropertyList, WritersRefuseWhatTheFormCannotCarry)
{
    struct Case {
        const char* name;
        Value value;
        // Says whether the binary form can hold the value. XML and the old text refuse every case
        // in this table, so they need no such field.
        bool binaryOK;
    } cases[] = {
        { "null", Value(), false },
        { "null in an array", Value::array({ 1, Value() }), false },
        { "point", Value(Point { 1, 2 }), false },
        { "rect in a dictionary", Value::dict({ { "r", Rect(0, 0, 1, 1) } }), false },
        { "object", Value(make<Object>()), false },
        { "UID", Value::dict({ { "u", Uid { 1 } } }), true },
        { "invalid UTF-8", Value::array({ std::string("\xC0\xAF") }), false },
        { "invalid UTF-8 key", Value::dict({ { std::string("\xFF"), 1 } }), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three separate errors, so that one writer's message cannot stand in for another's.
        Error e1, e2, e3;
        EXPECT_TRUE(PropertyList::writeXML(c.value, &e1).empty());
        // The writers report failure by empty data, so emptiness must be the opposite of binaryOK.
        EXPECT_EQ(PropertyList::writeBinary(c.value, &e2).empty(), !c.binaryOK);
        EXPECT_TRUE(PropertyList::writeOpenStep(c.value, &e3).empty());
        // The binary error is left out because the UID case succeeds in that form.
        for (const Error* e : { &e1, &e3 }) {
            EXPECT_EQ(e->domain, CocoaErrorDomain);
            EXPECT_EQ(e->code, PropertyListWriteInvalidError);
            EXPECT_FALSE(e->description().empty());
        }
        EXPECT_FALSE(PropertyList::isValid(c.value, PropertyListFormat::XML));
        EXPECT_EQ(PropertyList::isValid(c.value, PropertyListFormat::Binary), c.binaryOK);
    }
    // XML cannot hold NUL; the binary form can.
    Value nul = Value(std::string("a\0b", 3));
    Error error;
    EXPECT_TRUE(PropertyList::writeXML(nul, &error).empty());
    // The description has to name the cause, since a NUL is hard to see in a string.
    EXPECT_NE(error.description().find("NUL"), std::string::npos);
    // The explicit length keeps the NUL and the "b" after it; built from the bare literal, the
    // expected string would be just "a".
    EXPECT_EQ(PropertyList::readBinary(PropertyList::writeBinary(nul).span()).asString(), std::string("a\0b", 3));
}

TEST(PropertyList, FilesAreWrittenAtomicallyAndReadInAnyForm)
{
    testsupport::TemporaryFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // Contains only strings, an array and a dictionary, which the old text form keeps exactly, so
    // one comparison serves the three forms.
    Value v = Value::dict({ { "name", "x" }, { "list", Value::array({ "a", "b" }) } });
    for (PropertyListFormat format :
        { PropertyListFormat::XML, PropertyListFormat::Binary, PropertyListFormat::OpenStep }) {
        // The path is the same for each form, so the second and third writes replace an existing
        // file and the extension gives the reader no hint of the form.
        std::string path = (dir.path / "file.plist").string();
        Error error;
        ASSERT_TRUE(PropertyList::writeFile(v, path, format, &error)) << error.description();
        PropertyListFormat found;
        EXPECT_EQ(canonical(PropertyList::readFile(path, &found, &error)), canonical(v));
        EXPECT_EQ(found, format);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1); // no temporary left
    }
    // A failed write leaves the old file alone.
    std::string path = (dir.path / "file.plist").string();
    Error error;
    // A null has no form in XML, so the write fails, and the list from the last pass of the loop
    // must still be there to read.
    EXPECT_FALSE(PropertyList::writeFile(Value(), path, PropertyListFormat::XML, &error));
    EXPECT_EQ(error.code, PropertyListWriteInvalidError);
    EXPECT_FALSE(PropertyList::readFile(path).isNull());

    EXPECT_TRUE(PropertyList::readFile((dir.path / "missing.plist").string(), nullptr, &error).isNull());
    EXPECT_EQ(error.code, FileNoSuchFileError);
    // The path travels in the error's userInfo, where a caller can find which file was meant.
    EXPECT_EQ(error.userInfo[FilePathErrorKey].asString(), (dir.path / "missing.plist").string());
    // The folder does not exist, so the value is fine and the failure comes from the file system.
    // It gets a different code from a value that cannot be written.
    EXPECT_FALSE(PropertyList::writeFile(
        v, (dir.path / "no-such-folder" / "x.plist").string(), PropertyListFormat::XML, &error));
    EXPECT_EQ(error.code, FileWriteUnknownError);

    // A new file gets what the umask of the moment leaves of 0666; a replaced one keeps its mode.
    auto modeOf = [](const fs::path& p) {
        // The mask drops the file type and keeps the permission bits. A file that cannot be
        // examined gives 0, which none of the expected modes equals.
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // The umask belongs to the whole process, so it is put back right after the two writes. These
    // use EXPECT because a failing ASSERT would return with the changed mask still in force.
    mode_t saved = ::umask(027);
    EXPECT_TRUE(PropertyList::writeFile(v, (dir.path / "a.plist").string(), PropertyListFormat::Binary));
    ::umask(077);
    EXPECT_TRUE(PropertyList::writeFile(v, (dir.path / "b.plist").string(), PropertyListFormat::Binary));
    ::umask(saved);
    // 0666 without the bits of 027 is 0640, and without those of 077 it is 0600. The second file
    // also shows that the umask is not remembered from the first write.
    EXPECT_EQ(modeOf(dir.path / "a.plist"), 0640u);
    EXPECT_EQ(modeOf(dir.path / "b.plist"), 0600u);
    // Neither umask above would produce 0604, so finding it after the next write means that it was
    // taken from the replaced file.
    ASSERT_EQ(::chmod((dir.path / "a.plist").c_str(), 0604), 0);
    EXPECT_TRUE(PropertyList::writeFile(v, (dir.path / "a.plist").string(), PropertyListFormat::XML));
    EXPECT_EQ(modeOf(dir.path / "a.plist"), 0604u);

    ASSERT_TRUE(writeBytes(dir.path / "bad.plist", "<plist><integer>x</integer></plist>"));
    // The file opens and reads well but its content is wrong: the code is that of a corrupt list,
    // and the error still names the path.
    EXPECT_TRUE(PropertyList::readFile((dir.path / "bad.plist").string(), nullptr, &error).isNull());
    EXPECT_EQ(error.code, PropertyListReadCorruptError);
    EXPECT_EQ(error.userInfo[FilePathErrorKey].asString(), (dir.path / "bad.plist").string());
}

TEST(PropertyList, TextWrittenInTheOldFormIsFoundInThatFormAgain)
{
    // A bare string that begins like a binary list must not read back as a (broken) binary one.
    for (const char* s : { "bplist", "bplist00", "bplist-and-more", "b", "plist" }) {
        SCOPED_TRACE(s);
        // Even a lone "b" counts as the start of a cut binary header, so the writer has to make
        // such strings begin with something else, such as a quote. "plist" does not begin that way
        // and serves as the ordinary case.
        std::string written = PropertyList::writeOpenStep(Value(s));
        // Starts as XML, so the check below passes only if read() really reports the old text
        // form.
        PropertyListFormat format = PropertyListFormat::XML;
        Error error;
        Value read = PropertyList::read(bytesOf(written), &format, &error);
        EXPECT_EQ(format, PropertyListFormat::OpenStep);
        EXPECT_EQ(read, Value(s)) << written << error.description();
    }
}
