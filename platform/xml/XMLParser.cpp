// The XML reader over libxml2's first SAX interface, the one that hands element and attribute
// names over as written (the second one splits them by namespace).
//
// The handler's user data is our reader, never libxml2's context: libxml2 falls back on its own
// entity lookup (which fetches external entities) when the user data is the context and the
// handler found nothing. Declarations of the internal subset still go into libxml2's document
// (its default handlers are called with the context), so that internal entities can be looked
// up; the lookups themselves are ours and answer internal entities only.
#include "platform/xml/XMLParser.h"

#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(XMLParser, "NSXMLParser")

namespace {

std::string trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

Error makeError(int64_t code, std::string message, int64_t line, int64_t column)
{
    Error e(XMLParserErrorDomain, code, std::move(message));
    e.userInfo.set(XMLParserErrorLineKey, Value(line));
    e.userInfo.set(XMLParserErrorColumnKey, Value(column));
    return e;
}

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// libxml2 writes some complaints (a redeclared predefined entity) on standard error through its
// generic channel rather than through the parser's handler; the parse stays quiet. The channel
// is the thread's own.
class QuietGenericErrors {
public:
    QuietGenericErrors()
        : function_(xmlGenericError)
        , context_(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignore);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, function_); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    static void ignore(void*, const char*, ...) { }
    xmlGenericErrorFunc function_;
    void* context_;
};

} // namespace

struct XMLParser::Reader {
    XMLParser& parser;
    xmlParserCtxtPtr context = nullptr;

    static Reader& of(void* userData) { return *static_cast<Reader*>(userData); }
    XMLParserDelegate* delegate() const { return parser.error_ ? nullptr : parser.delegate_; }

    void refuse(const std::string& message)
    {
        parser.fail(makeError(XML_ERR_UNDECLARED_ENTITY, message, line(), column()));
    }
    int64_t line() const { return context && context->input ? context->input->line : 0; }
    int64_t column() const { return context && context->input ? context->input->col : 0; }

    // MARK: Handlers

    static void startDocument(void* userData)
    {
        Reader& r = of(userData);
        // libxml2's document holds the internal subset's declarations.
        xmlSAX2StartDocument(r.context);
        if (auto* d = r.delegate()) d->parserDidStartDocument(r.parser);
    }

    static void internalSubset(void* userData, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId)
    {
        Reader& r = of(userData);
        if (!r.parser.acceptsDocumentType_) {
            r.parser.fail(makeError(
                XML_ERR_NOT_STANDALONE, "a document type declaration is not accepted here", r.line(), r.column()));
            return;
        }
        xmlSAX2InternalSubset(of(userData).context, name, publicId, systemId);
    }

    static void entityDecl(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
        const xmlChar* systemId, xmlChar* content)
    {
        xmlSAX2EntityDecl(of(userData).context, name, type, publicId, systemId, content);
    }

    // Internal general entities only. An external one is refused and ends the parse, so its
    // contents are never fetched.
    static xmlEntityPtr getEntity(void* userData, const xmlChar* name)
    {
        Reader& r = of(userData);
        xmlParserCtxtPtr c = r.context;
        if (c->inSubset == 0)
            if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
        xmlEntityPtr entity = c->myDoc ? xmlGetDocEntity(c->myDoc, name) : nullptr;
        if (!entity || entity->etype == XML_INTERNAL_GENERAL_ENTITY || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
            return entity;
        r.refuse(std::string("the external entity \"") + text(name) + "\" is not read");
        return nullptr;
    }

    static xmlEntityPtr getParameterEntity(void* userData, const xmlChar* name)
    {
        Reader& r = of(userData);
        xmlParserCtxtPtr c = r.context;
        xmlEntityPtr entity = c->myDoc ? xmlGetParameterEntity(c->myDoc, name) : nullptr;
        if (!entity || entity->etype == XML_INTERNAL_PARAMETER_ENTITY) return entity;
        r.refuse(std::string("the external parameter entity \"") + text(name) + "\" is not read");
        return nullptr;
    }

    static xmlParserInputPtr resolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

    static void startElement(void* userData, const xmlChar* name, const xmlChar** attributes)
    {
        Reader& r = of(userData);
        auto* d = r.delegate();
        if (!d) return;
        std::vector<std::pair<std::string, std::string>> list;
        for (const xmlChar** a = attributes; a && a[0]; a += 2) list.emplace_back(text(a[0]), a[1] ? text(a[1]) : "");
        d->didStartElementWithAttributeList(r.parser, text(name), list);
    }

    static void endElement(void* userData, const xmlChar* name)
    {
        Reader& r = of(userData);
        if (auto* d = r.delegate()) d->didEndElement(r.parser, text(name));
    }

    static void characters(void* userData, const xmlChar* characters, int length)
    {
        Reader& r = of(userData);
        if (auto* d = r.delegate(); d && length > 0) d->foundCharacters(r.parser, { text(characters), size_t(length) });
    }

    // libxml2 reports errors and fatal errors through this one channel, after filling its last
    // error (the thread's: an entity's text is read by a context of its own). Every error ends
    // the parse, also those that libxml2 would read on after: the one met in practice is a
    // reference to an entity declared nowhere it may look (an external subset is never read),
    // whose text would be missing from what the delegate gets. Warnings go nowhere.
    static void error(void* userData, const char*, ...)
    {
        Reader& r = of(userData);
        const xmlError* last = xmlGetLastError();
        if (!last || last->level < XML_ERR_ERROR) return;
        r.parser.fail(makeError(last->code, trimmed(last->message), last->line, last->int2));
    }

    static void warning(void*, const char*, ...) { }

    static xmlSAXHandler handler()
    {
        // Every operation left empty stays empty: libxml2's defaults expect its own context as
        // user data. `initialized` 1 marks the first SAX interface.
        xmlSAXHandler h {};
        h.initialized = 1;
        h.startDocument = startDocument;
        h.internalSubset = internalSubset;
        h.entityDecl = entityDecl;
        h.getEntity = getEntity;
        h.getParameterEntity = getParameterEntity;
        h.resolveEntity = resolveEntity;
        h.startElement = startElement;
        h.endElement = endElement;
        h.characters = characters;
        h.cdataBlock = characters;
        h.ignorableWhitespace = characters;
        h.error = error;
        h.fatalError = error;
        h.warning = warning;
        return h;
    }
};

void XMLParserDelegate::didStartElementWithAttributeList(
    XMLParser& parser, const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::vector<Dictionary::Entry> entries;
    entries.reserve(attributes.size());
    for (const auto& [key, value] : attributes) entries.emplace_back(key, Value(value));
    didStartElement(parser, name, Dictionary::fromEntries(std::move(entries)));
}

XMLParser::XMLParser(Data data)
    : data_(std::move(data))
{
}

XMLParser::~XMLParser() = default;

Ref<XMLParser> XMLParser::withContentsOfFile(const std::string& path, Error* error)
{
    // Non-blocking, so that opening a pipe does not wait for a writer; only regular files are read.
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        int err = errno;
        setError(
            error, fileOperationError(err == ENOENT ? FileNoSuchFileError : FileReadUnknownError, err, path, "read"));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, fileOperationError(FileReadUnknownError, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, "read"));
        return nullptr;
    }
    if (uint64_t(st.st_size) > kMaxInputSize) {
        setError(error, fileOperationError(FileReadTooLargeError, EFBIG, path, "read"));
        return nullptr;
    }
    // The file may grow while it is read: never take more than the limit allows.
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > kMaxInputSize) {
                setError(error, fileOperationError(FileReadTooLargeError, EFBIG, path, "read"));
                return nullptr;
            }
            bytes.resize(std::min(bytes.size() * 2, kMaxInputSize + 1));
        }
        ssize_t n = ::read(fd.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
            return nullptr;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return make<XMLParser>(Data(std::move(bytes)));
}

void XMLParser::fail(Error error)
{
    if (error_) return;
    if (reader_) {
        line_ = reader_->line();
        column_ = reader_->column();
        xmlStopParser(reader_->context);
    }
    error_ = std::move(error);
    if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
}

void XMLParser::abortParsing()
{
    if (!reader_) return;
    fail(makeError(XMLParserDelegateAbortedParseError, "the parse was aborted", reader_->line(), reader_->column()));
}

int64_t XMLParser::lineNumber() const { return reader_ ? reader_->line() : line_; }
int64_t XMLParser::columnNumber() const { return reader_ ? reader_->column() : column_; }

bool XMLParser::parse()
{
    if (parsed_) return false;
    parsed_ = true;
    Ref<XMLParser> keep(this); // a delegate may let go of the parser while it runs
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    if (data_.empty() || data_.size() > kMaxInputSize) {
        fail(makeError(data_.empty() ? XML_ERR_DOCUMENT_EMPTY : XML_ERR_INTERNAL_ERROR,
            data_.empty() ? "the document is empty" : "the document is larger than 64 MiB", 0, 0));
        return false;
    }
    QuietGenericErrors quiet;
    xmlParserCtxtPtr context
        = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data_.bytes()), int(data_.size()));
    if (!context) {
        fail(makeError(XML_ERR_NO_MEMORY, "the reader could not be made", 0, 0));
        return false;
    }
    // Internal entities are replaced; nothing is fetched from the network; no DTD is loaded,
    // no default attributes are taken from one, and the usual size and depth limits hold (no
    // XML_PARSE_HUGE).
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
    context->loadsubset = 0;
    context->validate = 0;
    *context->sax = Reader::handler();
    Reader reader { *this, context };
    context->userData = &reader;
    reader_ = &reader;

    xmlParseDocument(context);
    if (!error_ && !context->wellFormed) {
        const xmlError* last = xmlCtxtGetLastError(context);
        fail(makeError(last ? last->code : XML_ERR_INTERNAL_ERROR,
            last ? trimmed(last->message) : "the document is not well formed", reader.line(), reader.column()));
    }
    line_ = reader.line();
    column_ = reader.column();
    reader_ = nullptr;
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);

    if (error_) return false;
    if (delegate_) delegate_->parserDidEndDocument(*this);
    return true;
}

} // namespace plat
