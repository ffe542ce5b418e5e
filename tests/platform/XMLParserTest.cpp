// The event-driven XML reader: names as written, entities replaced, encodings detected, and
// hostile documents (entity bombs, external entities, deep nesting, oversized files) refused
// without reading anything outside the document.
#include "platform/xml/XMLParser.h"

#include "tests/support/HostileXML.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using plat::Data;
using plat::Dictionary;
using plat::XMLParser;

namespace {

// Writes every event as one line: "<name a=v ...", ">name", "'text", "!code".
class EventLog : public plat::XMLParserDelegate {
public:
    std::vector<std::string> events;
    std::vector<plat::Error> errors;
    int starts = 0, ends = 0;
    // Counts down to the abort; the default is too large to reach zero in these tests, so a log
    // aborts only when a test sets a number.
    size_t abortAfterElements = SIZE_MAX;

    void parserDidStartDocument(XMLParser&) override { ++starts; }
    void parserDidEndDocument(XMLParser&) override { ++ends; }
    void didStartElement(XMLParser& parser, const std::string& name, const Dictionary& attributes) override
    {
        std::string line = "<" + name;
        // Attributes appear in the dictionary's own order, not in the order the document wrote
        // them.
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value.asString();
        events.push_back(line);
        // Decrements before comparing, so a value of 2 aborts inside the second start event, after
        // that event has been logged.
        if (--abortAfterElements == 0) parser.abortParsing();
    }
    void didEndElement(XMLParser&, const std::string& name) override { events.push_back(">" + name); }
    void foundCharacters(XMLParser&, std::string_view characters) override
    {
        // A parser may hand over one run of text in pieces, for example around a CDATA section, so
        // neighbouring pieces are joined and the expected logs do not depend on the split. Element
        // lines begin with "<" or ">", so the leading quote marks text without ambiguity.
        if (!events.empty() && events.back().starts_with("'"))
            events.back() += characters;
        else
            events.push_back("'" + std::string(characters));
    }
    void parseErrorOccurred(XMLParser&, const plat::Error& error) override { errors.push_back(error); }

    std::string all() const
    {
        std::string out;
        for (const auto& e : events) out += e + "\n";
        return out;
    }
};

// Runs one document through a new parser. A caller that needs the error or line number afterwards
// receives the parser through kept; it was given a pointer to the log, so callers declare the log
// first and the parser is released before it.
bool parse(const std::string& bytes, EventLog& log, plat::Ref<XMLParser>* kept = nullptr)
{
    auto parser = XMLParser::parserWithData(Data(bytes));
    parser->setDelegate(&log);
    bool ok = parser->parse();
    if (kept) *kept = parser;
    return ok;
}

std::string utf16(std::u16string_view text, bool bigEndian)
{
    // The byte order mark comes first, since it is what tells the reader which half of each unit
    // leads.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        char hi = char(c >> 8), lo = char(c & 0xFF);
        // For U+20AC the halves are 20 and AC, written AC 20 in little-endian order. The braces
        // build a string of exactly two characters, so the zero half of a plain letter is kept
        // instead of ending the string.
        out += bigEndian ? std::string { hi, lo } : std::string { lo, hi };
    }
    return out;
}

TEST(XMLParser, HandsOverQualifiedNamesAttributesAndText)
{
    EventLog log;
    plat::Ref<XMLParser> parser;
    ASSERT_TRUE(parse("<?xml version=\"1.0\"?>\n"
                      "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                      "<svg:rect x=\"1\" svg:y='2' title=\"a &amp; b &#x41;&lt;\"/>"
                      "text<![CDATA[<raw>]]></svg:svg>",
        log, &parser));
    // Prefixes stay part of the names and namespace declarations arrive as ordinary attributes.
    // The rectangle's attributes were written x, svg:y, title but are logged in key order, and the
    // CDATA content joins the text before it, with its angle brackets taken literally.
    EXPECT_EQ(log.all(),
        "<svg:svg xmlns:svg=http://www.w3.org/2000/svg xmlns:xlink=http://www.w3.org/1999/xlink\n"
        "<svg:rect svg:y=2 title=a & b A< x=1\n"
        ">svg:rect\n"
        "'text<raw>\n"
        ">svg:svg\n");
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.ends, 1);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_FALSE(parser->parserError());
    // The second call fails without announcing a new document, which is why the start count below
    // is still 1.
    EXPECT_FALSE(parser->parse()) << "a parser parses once";
    EXPECT_EQ(log.starts, 1);
}

TEST(XMLParser, ReplacesInternalEntitiesInAttributesAndContent)
{
    EventLog log;
    // Expansion is nested: "&inner;" becomes "&shape; Z", and that becomes "M 0 0 L 10 0 Z". The
    // replacement of "el" is markup, so it yields element events instead of text.
    ASSERT_TRUE(parse("<!DOCTYPE svg [ <!ENTITY shape \"M 0 0 L 10 0\"> <!ENTITY % p \"x\"> "
                      "<!ENTITY inner \"&shape; Z\"> <!ENTITY el \"<g id='e'/>\"> ]>"
                      "<svg><path d=\"&inner;\"/>&el;</svg>",
        log));
    EXPECT_EQ(log.all(), "<svg\n<path d=M 0 0 L 10 0 Z\n>path\n<g id=e\n>g\n>svg\n");
}

TEST(XMLParser, KeepsTheLibrarysComplaintsOffStandardError)
{
    EventLog log;
    testing::internal::CaptureStderr();
    // Declaring an entity twice is legal but a usual cause of library warnings. The result is kept
    // in a variable so that capturing ends before an expectation can print anything.
    bool ok = parse("<!DOCTYPE s [<!ENTITY lt \"x\"><!ENTITY a \"1\"><!ENTITY a \"2\">]><s a=\"&a;\"/>", log);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.all(), "<s a=1\n>s\n") << "the first declaration counts";
}

TEST(XMLParser, DetectsTheEncodingFromTheMarkOrTheDeclaration)
{
    // The two characters take two and three bytes in UTF-8, so a wrong guess at the encoding
    // cannot give the right log. Whatever the input encoding, the delegate receives UTF-8, hence
    // one expected text for all the cases.
    const std::u16string doc = u"<svg title=\"\u00e9\u20ac\"/>";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "UTF-8 with a mark", "\xEF\xBB\xBF<svg title=\"\xC3\xA9\xE2\x82\xAC\"/>" },
        { "UTF-16 little-endian", utf16(doc, false) },
        { "UTF-16 big-endian", utf16(doc, true) },
        { "UTF-16 declared", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + doc, false) },
    };
    for (const auto& c : cases) {
        EventLog log;
        EXPECT_TRUE(parse(c.bytes, log)) << c.name;
        EXPECT_EQ(log.all(), "<svg title=\xC3\xA9\xE2\x82\xAC\n>svg\n") << c.name;
    }
    EventLog latin;
    // The byte E9 is é in Latin-1 but incomplete as UTF-8, so this passes only if the declaration
    // is obeyed; the value comes out as C3 A9.
    EXPECT_TRUE(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg title=\"caf\xE9\"/>", latin));
    EXPECT_EQ(latin.all(), "<svg title=caf\xC3\xA9\n>svg\n");
}

TEST(XMLParser, ReportsTheFirstErrorWithItsLineAndStops)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<g>";
    // Such a document defines each entity as several copies of the one before, so a short text
    // would expand exponentially; it has to be refused instead of expanded.
    const std::string laughs = testsupport::billionLaughs("<svg title=\"&a19;\"/>");
    struct Case {
        const char* name;
        std::string bytes;
        int64_t line; // 0: any
    } cases[] = {
        { "mismatched end", "<svg>\n<g>\n</svg>", 3 },
        { "truncated", "<svg>\n<path d=\"M 0 0", 0 },
        { "empty", "", 0 },
        { "not XML", "\x89PNG\r\n\x1a\n", 0 },
        { "two roots", "<svg/><svg/>", 1 },
        { "undeclared entity", "<svg a=\"&nothing;\"/>", 1 },
        { "entity loop", "<!DOCTYPE s [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><s t=\"&a;\"/>", 0 },
        { "billion laughs", laughs, 0 },
        { "deep nesting", "<svg>" + deep, 0 },
    };
    for (const auto& c : cases) {
        EventLog log;
        plat::Ref<XMLParser> parser;
        EXPECT_FALSE(parse(c.bytes, log, &parser)) << c.name;
        // Exactly one error is expected even where a document has more than one thing wrong. It is
        // an assertion because the code below reads the first entry.
        ASSERT_EQ(log.errors.size(), 1u) << c.name;
        ASSERT_TRUE(parser->parserError()) << c.name;
        const plat::Error& e = *parser->parserError();
        EXPECT_EQ(e.domain, plat::XMLParserErrorDomain) << c.name;
        EXPECT_NE(e.code, 0) << c.name;
        EXPECT_EQ(e.code, log.errors[0].code) << c.name;
        EXPECT_FALSE(e.description().empty()) << c.name;
        if (c.line) {
            EXPECT_EQ(e.userInfo["line"].asInt(), c.line) << c.name;
            EXPECT_EQ(parser->lineNumber(), c.line) << c.name;
        }
        // The end of the document is not announced after a failure, so a delegate can take that
        // event as a sign of success.
        EXPECT_EQ(log.ends, 0) << c.name;
        // The deep document opens 10001 elements, so a log this short shows that parsing stopped
        // at a nesting limit and did not run on to the missing end tags.
        EXPECT_LT(log.events.size(), 300u) << c.name;
    }
}

TEST(XMLParser, NeverReadsOutsideTheDocument)
{
    testsupport::TemporaryFolder folder;
    // With an empty path the files below would land in the working directory, so the test stops
    // here.
    ASSERT_FALSE(folder.path.empty());
    const std::string secretPath = (folder.path / "secret.txt").string();
    const std::string dtdPath = (folder.path / "outside.dtd").string();
    std::ofstream(secretPath) << "SECRET-BYTES";
    // Reading this file would leave a trace either way: the entity puts the marker text into the
    // log, and the attribute default adds "leaked" to the svg element.
    std::ofstream(dtdPath) << "<!ENTITY leak \"SECRET-BYTES\"><!ATTLIST svg leaked CDATA \"SECRET-BYTES\">";
    struct Case {
        const char* name;
        std::string bytes;
        bool parses; // an external subset is not read, but does not make the document fail
    } cases[] = {
        { "external general entity", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + secretPath + "\">]><svg>&x;</svg>",
            false },
        { "external entity by file URL",
            "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><svg>&x;</svg>", false },
        { "external entity in an attribute",
            "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + secretPath + "\">]><svg a=\"&x;\"/>", false },
        { "external entity over http", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><svg>&x;</svg>",
            false },
        { "external parameter entity", "<!DOCTYPE svg [<!ENTITY % x SYSTEM \"" + dtdPath + "\"> %x;]><svg>&leak;</svg>",
            false },
        { "entity of the external subset", "<!DOCTYPE svg SYSTEM \"" + dtdPath + "\"><svg t=\"&leak;\"/>", false },
        { "external subset's attribute defaults", "<!DOCTYPE svg SYSTEM \"" + dtdPath + "\"><svg/>", true },
    };
    for (const auto& c : cases) {
        EventLog log;
        plat::Ref<XMLParser> parser;
        EXPECT_EQ(parse(c.bytes, log, &parser), c.parses) << c.name;
        // Checked for failing documents too, since events logged before the error could already
        // carry outside content.
        EXPECT_EQ(log.all().find("SECRET"), std::string::npos) << c.name << "\n" << log.all();
        EXPECT_EQ(log.all().find("leaked"), std::string::npos) << c.name;
        EXPECT_EQ(log.errors.size(), c.parses ? 0u : 1u) << c.name;
    }
    // The usual heading of SVG files: its DTD is not fetched, and the internal subset still counts.
    EventLog internal;
    EXPECT_TRUE(parse("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [<!ENTITY y \"in\">]><svg t=\"&y;\"/>",
        internal));
    EXPECT_EQ(internal.all(), "<svg t=in\n>svg\n");
}

TEST(XMLParser, ADelegateAbortsTheParse)
{
    EventLog log;
    // The root counts as the first element, so the abort falls on "<a>": the log ends there,
    // without even the matching end event.
    log.abortAfterElements = 2;
    plat::Ref<XMLParser> parser;
    EXPECT_FALSE(parse("<svg><a/><b/><c/></svg>", log, &parser));
    EXPECT_EQ(log.all(), "<svg\n<a\n");
    ASSERT_EQ(log.errors.size(), 1u);
    // An abort travels the same way as a syntax error, once to the delegate and once kept in the
    // parser, and is told apart by its code.
    EXPECT_EQ(log.errors[0].code, plat::XMLParserDelegateAbortedParseError);
    EXPECT_EQ(parser->parserError()->code, plat::XMLParserDelegateAbortedParseError);
    EXPECT_EQ(log.ends, 0);
}

TEST(XMLParser, ReadsRegularFilesUpToTheLimit)
{
    testsupport::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string good = (folder.path / "good.svg").string();
    std::ofstream(good) << "<svg><rect/></svg>";
    auto parser = XMLParser::withContentsOfFile(good);
    // Opening and reading problems surface here as a null result, before there is a parser to run.
    ASSERT_TRUE(parser);
    EventLog log;
    parser->setDelegate(&log);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(log.all(), "<svg\n<rect\n>rect\n>svg\n");

    // A sparse file just over the limit costs no disk.
    const std::string big = (folder.path / "big.svg").string();
    std::ofstream(big) << "<svg>";
    // Growing the file fills it with zeros, which are not XML, but the size is judged first, so
    // the error is about the limit and not the syntax.
    std::filesystem::resize_file(big, XMLParser::kMaxInputSize + 1);
    struct Case {
        std::string path;
        int64_t code;
    } cases[] = {
        { (folder.path / "missing.svg").string(), plat::FileNoSuchFileError },
        { folder.path.string(), plat::FileReadUnknownError },
        { big, plat::FileReadTooLargeError },
    };
    for (const auto& c : cases) {
        // A new error for each case, so a code left by the previous one cannot satisfy the checks.
        plat::Error error;
        EXPECT_FALSE(XMLParser::withContentsOfFile(c.path, &error)) << c.path;
        EXPECT_EQ(error.domain, plat::CocoaErrorDomain) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
        EXPECT_EQ(error.userInfo[plat::FilePathErrorKey].asString(), c.path);
    }
}

} // namespace
