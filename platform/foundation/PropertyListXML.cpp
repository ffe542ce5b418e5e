// The XML form of property lists: read with pugixml, written by hand in the layout the
// platform's own writer uses (tab indentation, base64 lines of at most 76 columns counting
// the indentation).
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace plat {

using namespace plist_detail;

namespace {

// MARK: Base64

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64Table {
    // 0-63 a digit, 64 white space, 65 padding, 255 anything else.
    uint8_t v[256];
    constexpr Base64Table()
        : v()
    {
        for (auto& x : v) x = 255;
        for (int i = 0; i < 64; ++i) v[uint8_t(kBase64[i])] = uint8_t(i);
        v[uint8_t(' ')] = v[uint8_t('\t')] = v[uint8_t('\n')] = v[uint8_t('\r')] = v[uint8_t('\f')] = 64;
        v[uint8_t('=')] = 65;
    }
};
constexpr Base64Table kBase64Table;

// Decodes base64, skipping white space; answers false on a stray character.
bool decodeBase64(std::string_view text, std::vector<uint8_t>& out, size_t& badOffset)
{
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = kBase64Table.v[uint8_t(text[i])];
        if (c < 64) {
            if (padding) {
                badOffset = i;
                return false;
            }
            acc = (acc << 6) | c;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(uint8_t(acc >> bits));
            }
        } else if (c == 64) {
            continue;
        } else if (c == 65) {
            padding = true;
        } else {
            badOffset = i;
            return false;
        }
    }
    return true;
}

void appendBase64Lines(std::string& out, const Data& data, int indent)
{
    // As the platform writes it: lines of 76 columns less 8 per tab of indentation (at most 8
    // tabs), each line indented like the element.
    int tabs = indent > 8 ? 8 : indent;
    size_t lineChars = size_t(76 - 8 * tabs);
    size_t lineBytes = lineChars / 4 * 3;
    const uint8_t* p = data.bytes();
    size_t n = data.size();
    out.reserve(out.size() + n / 3 * 4 + (n / lineBytes + 1) * (size_t(tabs) + 1) + 8);
    for (size_t start = 0; start < n; start += lineBytes) {
        out.append(size_t(tabs), '\t');
        size_t end = std::min(n, start + lineBytes);
        size_t i = start;
        for (; i + 3 <= end; i += 3) {
            uint32_t w = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
            char q[4] = { kBase64[w >> 18], kBase64[(w >> 12) & 63], kBase64[(w >> 6) & 63], kBase64[w & 63] };
            out.append(q, 4);
        }
        if (i < end) {
            uint32_t w = uint32_t(p[i]) << 16 | (i + 1 < end ? uint32_t(p[i + 1]) << 8 : 0);
            out += kBase64[w >> 18];
            out += kBase64[(w >> 12) & 63];
            out += i + 1 < end ? kBase64[(w >> 6) & 63] : '=';
            out += '=';
        }
        out += '\n';
    }
}

// MARK: Numbers

std::string_view trimmed(std::string_view s)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal or "0x" hex, with a sign; anything beyond 64 bits (signed below zero, unsigned
// above) is refused.
bool parseInteger(std::string_view s, Value& out)
{
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t magnitude = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1) return false;
        out = Value(int64_t(0 - magnitude));
    } else {
        out = Value(magnitude);
    }
    return true;
}

bool parseReal(std::string_view s, double& out)
{
    s = trimmed(s);
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) return false;
    }
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec == std::errc::result_out_of_range && r.ptr == s.data() + s.size()) {
        // Beyond the range of a double: an infinity, or zero for a tiny magnitude, as strtod
        // would answer.
        size_t e = s.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        bool negative = s[0] == '-';
        out = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        return true;
    }
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// MARK: Reader

constexpr unsigned kParseOptions = pugi::parse_escapes | pugi::parse_eol | pugi::parse_cdata
    | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

bool isWhiteSpace(const char* s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

class XMLReader {
public:
    XMLReader(std::span<const uint8_t> bytes, Error* error)
        : bytes_(bytes)
        , error_(error)
    {
        // Offsets that pugixml reports are in its UTF-8 buffer, which is the input itself
        // unless the input was UTF-16.
        utf8_ = !(bytes.size() >= 2 && (bytes[0] == 0xFE || bytes[0] == 0xFF || bytes[0] == 0 || bytes[1] == 0));
    }

    Value run()
    {
        pugi::xml_document doc;
        pugi::xml_parse_result res = doc.load_buffer(bytes_.data(), bytes_.size(), kParseOptions, pugi::encoding_auto);
        if (!res) return fail(std::string("XML property list is malformed: ") + res.description(), res.offset);
        pugi::xml_node root = doc.document_element();
        if (!root) return fail("XML property list has no root element", 0);
        pugi::xml_node valueNode = root;
        if (std::strcmp(root.name(), "plist") == 0) {
            valueNode = pugi::xml_node();
            if (!isWhiteSpace(root.value())) return fail("text outside a value in <plist>", root);
            for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_element) {
                    if (valueNode) return fail("more than one value in <plist>", c);
                    valueNode = c;
                } else if (c.type() == pugi::node_pcdata && !isWhiteSpace(c.value())) {
                    return fail("text outside a value in <plist>", c);
                }
            }
            if (!valueNode) return fail("<plist> holds no value", root);
        }
        Value v = parse(valueNode, 0);
        if (failed_) return Value();
        return v;
    }

private:
    Value fail(std::string what, ptrdiff_t offset)
    {
        if (failed_) return Value();
        failed_ = true;
        std::string where;
        if (utf8_) {
            std::string_view text(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
            where = " (line " + std::to_string(lineAt(text, size_t(offset < 0 ? 0 : offset))) + ")";
        } else {
            where = " (character offset " + std::to_string(offset) + ")";
        }
        return readFailed(
            error_, what.starts_with("XML property list") ? what + where : "XML property list: " + what + where);
    }
    Value fail(std::string what, pugi::xml_node at) { return fail(std::move(what), at.offset_debug()); }

    // The text of a leaf element: pugixml keeps the first run in the element itself; CDATA
    // sections and further runs follow as children.
    bool text(pugi::xml_node n, std::string_view& out)
    {
        pugi::xml_node c = n.first_child();
        if (!c) {
            out = n.value();
            return true;
        }
        scratch_.assign(n.value());
        for (; c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                scratch_ += c.value();
            } else if (c.type() == pugi::node_element) {
                fail(std::string("unexpected <") + c.name() + "> inside <" + n.name() + ">", c);
                return false;
            }
        }
        out = scratch_;
        return true;
    }

    bool string(pugi::xml_node n, std::string& out)
    {
        std::string_view t;
        if (!text(n, t)) return false;
        size_t bad = 0;
        if (!isValidUTF8(t, &bad)) {
            fail(std::string("invalid UTF-8 in <") + n.name() + ">", n);
            return false;
        }
        out.assign(t);
        return true;
    }

    Value parse(pugi::xml_node n, int depth)
    {
        const char* name = n.name();
        switch (name[0]) {
        case 'd':
            if (std::strcmp(name, "dict") == 0) return parseDict(n, depth);
            if (std::strcmp(name, "data") == 0) {
                std::string_view t;
                if (!text(n, t)) return Value();
                std::vector<uint8_t> bytes;
                size_t bad = 0;
                if (!decodeBase64(t, bytes, bad)) return fail("invalid character in <data>", n);
                return Value(Data(std::move(bytes)));
            }
            if (std::strcmp(name, "date") == 0) {
                std::string_view t;
                if (!text(n, t)) return Value();
                Date d;
                if (!Date::parseISO8601(trimmed(t), d))
                    return fail("invalid date \"" + std::string(t.substr(0, 40)) + "\"", n);
                return Value(d);
            }
            break;
        case 's':
            if (std::strcmp(name, "string") == 0) {
                std::string s;
                if (!string(n, s)) return Value();
                return Value(std::move(s));
            }
            break;
        case 'i':
            if (std::strcmp(name, "integer") == 0) {
                std::string_view t;
                if (!text(n, t)) return Value();
                Value v;
                if (!parseInteger(t, v))
                    return fail("invalid or out-of-range integer \"" + std::string(t.substr(0, 40)) + "\"", n);
                return v;
            }
            break;
        case 'r':
            if (std::strcmp(name, "real") == 0) {
                std::string_view t;
                if (!text(n, t)) return Value();
                double d = 0;
                if (!parseReal(t, d)) return fail("invalid real \"" + std::string(t.substr(0, 40)) + "\"", n);
                return Value(d);
            }
            break;
        case 'a':
            if (std::strcmp(name, "array") == 0) return parseArray(n, depth);
            break;
        case 't':
            if (std::strcmp(name, "true") == 0) return Value(true);
            break;
        case 'f':
            if (std::strcmp(name, "false") == 0) return Value(false);
            break;
        case 'k':
            if (std::strcmp(name, "key") == 0) return fail("<key> outside a dictionary", n);
            break;
        }
        return fail(std::string("unknown tag <") + name + ">", n);
    }

    bool checkContainer(pugi::xml_node n, int depth)
    {
        if (depth >= kMaxDepth) {
            fail("containers nested more than " + std::to_string(kMaxDepth) + " levels deep", n);
            return false;
        }
        if (!isWhiteSpace(n.value())) {
            fail(std::string("text inside <") + n.name() + ">", n);
            return false;
        }
        return true;
    }

    // The next element child, skipping white space; false after a failure.
    bool nextElement(pugi::xml_node& c, pugi::xml_node parent)
    {
        while (c && c.type() != pugi::node_element) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                if (!isWhiteSpace(c.value())) {
                    fail(std::string("text inside <") + parent.name() + ">", c);
                    return false;
                }
            }
            c = c.next_sibling();
        }
        return true;
    }

    Value parseArray(pugi::xml_node n, int depth)
    {
        if (!checkContainer(n, depth)) return Value();
        Array items;
        size_t count = 0;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) count += c.type() == pugi::node_element;
        items.reserve(count);
        pugi::xml_node c = n.first_child();
        for (;;) {
            if (!nextElement(c, n)) return Value();
            if (!c) break;
            items.push_back(parse(c, depth + 1));
            if (failed_) return Value();
            c = c.next_sibling();
        }
        return Value(std::move(items));
    }

    Value parseDict(pugi::xml_node n, int depth)
    {
        if (!checkContainer(n, depth)) return Value();
        std::vector<Dictionary::Entry> entries;
        size_t count = 0;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) count += c.type() == pugi::node_element;
        entries.reserve(count / 2);
        pugi::xml_node c = n.first_child();
        for (;;) {
            if (!nextElement(c, n)) return Value();
            if (!c) break;
            if (std::strcmp(c.name(), "key") != 0)
                return fail(std::string("<") + c.name() + "> where a <key> was expected in <dict>", c);
            std::string key;
            if (!string(c, key)) return Value();
            pugi::xml_node keyNode = c;
            c = c.next_sibling();
            if (!nextElement(c, n)) return Value();
            if (!c) return fail("no value for key \"" + key + "\"", keyNode);
            if (std::strcmp(c.name(), "key") == 0) return fail("no value for key \"" + key + "\"", keyNode);
            entries.emplace_back(std::move(key), parse(c, depth + 1));
            if (failed_) return Value();
            c = c.next_sibling();
        }
        return Value(Dictionary::fromEntries(std::move(entries)));
    }

    std::span<const uint8_t> bytes_;
    Error* error_;
    bool utf8_ = true;
    bool failed_ = false;
    std::string scratch_;
};

// MARK: Writer

struct EscapeTable {
    bool v[256];
    constexpr EscapeTable()
        : v()
    {
        for (int c = 0; c < 32; ++c) v[c] = c != '\t' && c != '\n';
        v[uint8_t('<')] = v[uint8_t('>')] = v[uint8_t('&')] = true;
    }
};
constexpr EscapeTable kEscape;

class XMLWriter {
public:
    explicit XMLWriter(Error* error)
        : error_(error)
    {
    }

    bool run(const Value& v)
    {
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n";
        if (!write(v, 0)) return false;
        out_ += "</plist>\n";
        return true;
    }

    std::string& text() { return out_; }

private:
    bool fail(std::string why)
    {
        writeFailed(error_, "Cannot write an XML property list: " + why);
        return false;
    }

    void indent(int depth) { out_.append(size_t(depth), '\t'); }

    bool escaped(std::string_view s, const char* what)
    {
        size_t bad = 0;
        if (!isValidUTF8(s, &bad)) return fail(std::string("a ") + what + " is not valid UTF-8");
        size_t start = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = uint8_t(s[i]);
            if (!kEscape.v[c]) continue;
            out_.append(s.substr(start, i - start));
            start = i + 1;
            switch (c) {
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            case '&':
                out_ += "&amp;";
                break;
            case 0:
                return fail(std::string("a ") + what + " holds a NUL character, which XML cannot carry");
            default: {
                // Other control characters as references, so that a carriage return is not
                // folded into a line feed by the reader.
                char buf[8];
                int len = snprintf(buf, sizeof buf, "&#%d;", int(c));
                out_.append(buf, size_t(len));
            }
            }
        }
        out_.append(s.substr(start));
        return true;
    }

    void simple(const char* tag, std::string_view body)
    {
        out_ += '<';
        out_ += tag;
        out_ += '>';
        out_ += body;
        out_ += "</";
        out_ += tag;
        out_ += ">\n";
    }

    bool write(const Value& v, int depth)
    {
        indent(depth);
        switch (v.kind()) {
        case Value::Kind::String:
            out_ += "<string>";
            if (!escaped(v.asString(), "string")) return false;
            out_ += "</string>\n";
            return true;
        case Value::Kind::Integer: {
            char buf[24];
            auto r = v.isUnsignedBig() ? std::to_chars(buf, buf + sizeof buf, v.asUnsigned())
                                       : std::to_chars(buf, buf + sizeof buf, v.asInt());
            simple("integer", std::string_view(buf, size_t(r.ptr - buf)));
            return true;
        }
        case Value::Kind::Real: {
            std::string t;
            appendReal(t, v.asDouble());
            simple("real", t);
            return true;
        }
        case Value::Kind::Bool:
            out_ += v.asBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case Value::Kind::Date:
            simple("date", v.asDate().iso8601());
            return true;
        case Value::Kind::Data:
            out_ += "<data>\n";
            appendBase64Lines(out_, v.asData(), depth);
            indent(depth);
            out_ += "</data>\n";
            return true;
        case Value::Kind::Array: {
            const Array& a = v.asArray();
            if (a.empty()) {
                out_ += "<array/>\n";
                return true;
            }
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            out_ += "<array>\n";
            for (const Value& e : a)
                if (!write(e, depth + 1)) return false;
            indent(depth);
            out_ += "</array>\n";
            return true;
        }
        case Value::Kind::Dictionary: {
            const Dictionary& d = v.asDictionary();
            if (d.empty()) {
                out_ += "<dict/>\n";
                return true;
            }
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            out_ += "<dict>\n";
            for (const auto& [key, e] : d) {
                indent(depth + 1);
                out_ += "<key>";
                if (!escaped(key, "dictionary key")) return false;
                out_ += "</key>\n";
                if (!write(e, depth + 1)) return false;
            }
            indent(depth);
            out_ += "</dict>\n";
            return true;
        }
        default:
            return fail(unwritableReason(v));
        }
    }

    Error* error_;
    std::string out_;
};

} // namespace

Value PropertyList::readXML(std::span<const uint8_t> bytes, Error* error)
{
    XMLReader reader(bytes, error);
    return reader.run();
}

Data PropertyList::writeXML(const Value& plist, Error* error)
{
    XMLWriter writer(error);
    if (!writer.run(plist)) return Data();
    auto* text = new std::string(std::move(writer.text()));
    return Data::noCopy(text->data(), text->size(), [text](const void*) { delete text; });
}

} // namespace plat
