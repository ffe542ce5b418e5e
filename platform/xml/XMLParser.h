// An event-driven XML reader: the document is read once, start to end, and a delegate hears of
// each element start and end, each run of characters and the first error.
//
// Names are handed over as written ("svg:svg" stays that, "xmlns:xlink" is an ordinary
// attribute): there is no namespace processing, which is what the readers of SVG files want.
// Attribute values arrive with character and internal entity references replaced.
//
// The reader is safe on outside bytes:
// - nothing outside the document is ever read: no external entity, no external DTD subset, no
//   network; a reference to an external entity is an error and stops the parse, and so is a
//   reference to an entity that only an external subset could declare;
// - entity expansion is bounded (a "billion laughs" document is an error, not a memory blow-up),
//   and so is element nesting (256 levels);
// - the input is held whole and limited to `kMaxInputSize` bytes.
// Encodings are detected from a byte-order mark or the XML declaration (UTF-8, UTF-16 and
// Latin-1 among them); everything handed to the delegate is UTF-8.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class XMLParser;

// The domain of the parser's errors. Codes are those of the underlying reader (libxml2's
// numbers), except `XMLParserDelegateAbortedParseError` for a parse that `abortParsing` ended.
inline constexpr const char* XMLParserErrorDomain = "NSXMLParserErrorDomain";
inline constexpr int64_t XMLParserDelegateAbortedParseError = 512;
// User-info keys of the parser's errors besides the description: where the error was found.
inline constexpr const char* XMLParserErrorLineKey = "line";
inline constexpr const char* XMLParserErrorColumnKey = "column";

// What the parser tells as it reads. Every operation does nothing unless overridden.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartDocument(XMLParser& parser) { }
    // Only after a document that ended well.
    virtual void parserDidEndDocument(XMLParser& parser) { }
    virtual void didStartElement(XMLParser& parser, const std::string& name, const Dictionary& attributes) { }
    // The same event with the attributes as written, in their order. By default it hands them to
    // `didStartElement` as a dictionary; a delegate that needs the order overrides this one.
    virtual void didStartElementWithAttributeList(
        XMLParser& parser, const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes);
    virtual void didEndElement(XMLParser& parser, const std::string& name) { }
    // Text content, in as many pieces as the reader likes (CDATA sections included).
    virtual void foundCharacters(XMLParser& parser, std::string_view characters) { }
    // The first error; the parse stops after it.
    virtual void parseErrorOccurred(XMLParser& parser, const Error& error) { }
};

class XMLParser : public Object {
    QUOR_OBJECT(XMLParser, Object)
public:
    // Larger inputs are refused before parsing.
    static constexpr size_t kMaxInputSize = size_t(64) << 20;

    explicit XMLParser(Data data);
    static Ref<XMLParser> parserWithData(Data data) { return make<XMLParser>(std::move(data)); }
    // A parser on the contents of a regular file; null (and the error) when the file cannot be
    // read or is larger than `kMaxInputSize`.
    static Ref<XMLParser> withContentsOfFile(const std::string& path, Error* error = nullptr);

    // Whether a document type declaration is read (the default). Refused, a document that has one
    // fails the parse at it: no entity but the predefined ones can then occur, which is what
    // readers of formats that never declare any want.
    void setAcceptsDocumentTypeDeclaration(bool flag) { acceptsDocumentType_ = flag; }
    bool acceptsDocumentTypeDeclaration() const { return acceptsDocumentType_; }

    // Not retained.
    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    XMLParserDelegate* delegate() const { return delegate_; }

    // Reads the document, telling the delegate. Answers true when the document ended well;
    // false after an error or `abortParsing`. A parser parses once: later calls answer false.
    bool parse();
    // From a delegate operation: stops the parse, which then fails with
    // `XMLParserDelegateAbortedParseError`.
    void abortParsing();

    // The error that ended the parse, if any.
    const std::optional<Error>& parserError() const { return error_; }
    // Where the reader is (during a delegate operation) or stopped (after the parse); 1-based,
    // 0 before parsing.
    int64_t lineNumber() const;
    int64_t columnNumber() const;

protected:
    ~XMLParser() override;

private:
    struct Reader;
    friend struct Reader;
    void fail(Error error);

    Data data_;
    XMLParserDelegate* delegate_ = nullptr;
    std::optional<Error> error_;
    Reader* reader_ = nullptr; // only while parsing
    int64_t line_ = 0;
    int64_t column_ = 0;
    bool parsed_ = false;
    bool acceptsDocumentType_ = true;
};

} // namespace plat
