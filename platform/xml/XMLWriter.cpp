// The writer over libxml2's text writer into a memory buffer.
#include "platform/xml/XMLWriter.h"

#include <glib.h>
#include <libxml/xmlwriter.h>

namespace plat {

namespace {

// Characters XML 1.0 cannot carry (most C0 controls, U+FFFE, U+FFFF) and bytes that are no UTF-8
// become U+FFFD; everything else passes unchanged.
std::string xmlSafe(std::string_view text)
{
    // With an explicit length, a NUL inside the text also fails the validation, so it takes the
    // repair path below like a broken byte.
    bool clean = g_utf8_validate(text.data(), gssize(text.size()), nullptr);
    if (clean)
        for (unsigned char c : text)
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                clean = false;
                break;
            }
    // U+FFFE and U+FFFF are well-formed UTF-8 and pass the validation, so they are searched for by
    // their three bytes.
    if (clean && text.find("\xEF\xBF\xBE") == std::string_view::npos
        && text.find("\xEF\xBF\xBF") == std::string_view::npos)
        return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string out;
    for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // The repair has replaced broken bytes and NULs only. A character such as U+0001 is valid
        // UTF-8 and is exchanged here.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
        char buffer[6];
        // `g_unichar_to_utf8` writes no terminator, so the count it returns sets the length:
        // U+FFFD adds three bytes.
        out.append(buffer, size_t(g_unichar_to_utf8(c, buffer)));
    }
    g_free(valid);
    return out;
}

// The pointer lives only as long as `s`. A temporary passed here lasts to the end of the calling
// statement, which covers the libxml2 call around it.
const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

} // namespace

struct XMLWriter::Impl {
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    std::string result;
    bool finished = false;

    Impl()
    {
        buffer = xmlBufferCreate();
        writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterSetIndent(writer, 1);
        xmlTextWriterSetIndentString(writer, reinterpret_cast<const xmlChar*>("  "));
        xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    }
    ~Impl()
    {
        // The writer goes first, since freeing it flushes into the buffer. After `finish` it is
        // already null.
        if (writer) xmlFreeTextWriter(writer);
        if (buffer) xmlBufferFree(buffer);
    }
};

XMLWriter::XMLWriter()
    : impl_(std::make_unique<Impl>())
{
}

XMLWriter::~XMLWriter() = default;

void XMLWriter::startElement(std::string_view name)
{
    if (impl_->finished) return;
    xmlTextWriterStartElement(impl_->writer, x(xmlSafe(name)));
}

void XMLWriter::writeAttribute(std::string_view name, std::string_view value)
{
    if (impl_->finished) return;
    xmlTextWriterWriteAttribute(impl_->writer, x(xmlSafe(name)), x(xmlSafe(value)));
}

void XMLWriter::writeText(std::string_view text)
{
    // Writing an empty string would still close the start tag, and the element would end as
    // "<a></a>" instead of "<a/>".
    if (impl_->finished || text.empty()) return;
    xmlTextWriterWriteString(impl_->writer, x(xmlSafe(text)));
}

void XMLWriter::endElement()
{
    if (impl_->finished) return;
    xmlTextWriterEndElement(impl_->writer);
}

std::string XMLWriter::finish()
{
    if (!impl_->finished) {
        impl_->finished = true;
        xmlTextWriterEndDocument(impl_->writer);
        xmlFreeTextWriter(impl_->writer); // flushes into the buffer
        impl_->writer = nullptr;
        // Copied only now that the writer is freed: before that, part of the output may not have
        // reached the buffer.
        impl_->result.assign(
            reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)), size_t(xmlBufferLength(impl_->buffer)));
    }
    return impl_->result;
}

} // namespace plat
