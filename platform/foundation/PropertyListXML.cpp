// The XML form of property lists: read in one pass by a tokenizer of our own, which checks the
// XML and builds values without a document tree (and reads a file in pieces), written by hand
// in the layout the platform's own writer uses (tab indentation, base64 lines of at most 76
// columns counting the indentation).
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListInternal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <unistd.h>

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

// Decodes base64, skipping white space, into exactly the bytes it holds; answers false on a
// stray character.
bool decodeBase64(std::string_view text, std::vector<uint8_t>& out)
{
    size_t digits = 0;
    bool padding = false;
    for (char ch : text) {
        uint8_t c = kBase64Table.v[uint8_t(ch)];
        if (c < 64) {
            if (padding) return false;
            ++digits;
        } else if (c == 65) {
            padding = true;
        } else if (c != 64) {
            return false;
        }
    }
    out.resize(digits * 6 / 8);
    uint8_t* o = out.data();
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        uint8_t c = kBase64Table.v[uint8_t(ch)];
        if (c >= 64) continue;
        acc = (acc << 6) | c;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = uint8_t(acc >> bits);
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

// The reader walks the XML once, without building a document tree: a tokenizer checks that
// the text is well-formed XML (elements, attributes, character data with the five predefined
// entities and character references, CDATA sections, comments, processing instructions, one
// DOCTYPE before the root) and hands its tokens to a recursive reader of values. Values come
// straight from the bytes: text is copied once, into the string that keeps it.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isWhiteSpace(std::string_view s)
{
    for (char c : s)
        if (!isSpace(c)) return false;
    return true;
}

struct CharClasses {
    // 1: ends a run of plain character data; 2: may start a name; 4: may continue a name.
    uint8_t v[256];
    constexpr CharClasses()
        : v()
    {
        v[uint8_t('<')] = v[uint8_t('&')] = v[uint8_t('\r')] = v[0] = 1;
        for (int c = 0; c < 256; ++c) {
            bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
            bool more = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
            v[c] |= uint8_t((start ? 2 : 0) | (more ? 4 : 0));
        }
    }
};
constexpr CharClasses kChars;

// The bytes the reader scans: all of a document in memory, or a window over a file read in
// pieces, so that reading a large file never holds all of it.
class XMLInput {
public:
    explicit XMLInput(std::string_view text)
        : begin_(text.data())
        , end_(text.data() + text.size())
        , whole_(text)
    {
    }

    // A file open at the byte after `head`, which holds what was read of it so far.
    XMLInput(int fd, std::vector<char> head)
        : fd_(fd)
        , window_(std::move(head))
    {
        size_t have = window_.size();
        window_.resize(std::max<size_t>(have, kWindow));
        begin_ = window_.data();
        end_ = begin_ + have;
    }

    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    size_t offsetOf(const char* p) const { return discarded_ + size_t(p - begin_); }
    int readError() const { return readError_; }
    // Whether all of the input is at hand from the start.
    bool whole() const { return fd_ < 0; }

    // Reads more of the file, keeping the bytes from `keep` on, which move to the front of the
    // window (grown when they fill it); `keep` follows them. False at the end of the input.
    bool more(const char*& keep)
    {
        if (fd_ < 0 || atEnd_) return false;
        size_t drop = size_t(keep - begin_);
        size_t live = size_t(end_ - keep);
        if (drop > 0) {
            std::memmove(window_.data(), keep, live);
            discarded_ += drop;
        } else if (live == window_.size()) {
            window_.resize(window_.size() * 2);
        }
        begin_ = window_.data();
        size_t got = 0;
        while (got == 0) {
            ssize_t n = ::read(fd_, window_.data() + live, window_.size() - live);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) readError_ = errno;
                atEnd_ = true;
                break;
            }
            got = size_t(n);
        }
        end_ = begin_ + live + got;
        keep = begin_;
        return got > 0;
    }

    // The 1-based line of a byte offset, for error messages (re-reading a file's start).
    size_t lineAt(size_t offset) const
    {
        if (fd_ < 0) return plist_detail::lineAt(whole_, offset);
        size_t line = 1;
        char buf[1 << 14];
        for (size_t at = 0; at < std::min(offset, discarded_);) {
            ssize_t n = ::pread(fd_, buf, std::min(sizeof buf, std::min(offset, discarded_) - at), off_t(at));
            if (n <= 0) break;
            line += size_t(std::count(buf, buf + n, '\n'));
            at += size_t(n);
        }
        if (offset > discarded_)
            line += size_t(std::count(begin_, begin_ + std::min(offset - discarded_, size_t(end_ - begin_)), '\n'));
        return line;
    }

private:
    static constexpr size_t kWindow = 64 * 1024;

    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    std::string_view whole_;
    int fd_ = -1;
    std::vector<char> window_;
    size_t discarded_ = 0;
    bool atEnd_ = false;
    int readError_ = 0;
};

struct Token {
    enum Kind : uint8_t { Start, End, Text, Eof };
    Kind kind = Eof;
    bool empty = false; // Start: <tag/>
    bool beforeEndTag = false; // Text: an end tag follows right away
    std::string_view name; // Start and End
    std::string_view text; // Text, references resolved and line ends made "\n"
    size_t offset = 0; // where the token starts in the document
};

enum class Tag : uint8_t { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False, Other };

Tag tagOf(std::string_view n)
{
    switch (n.size()) {
    case 3:
        if (n == "key") return Tag::Key;
        break;
    case 4:
        if (n == "dict") return Tag::Dict;
        if (n == "real") return Tag::Real;
        if (n == "date") return Tag::Date;
        if (n == "data") return Tag::Data;
        if (n == "true") return Tag::True;
        break;
    case 5:
        if (n == "array") return Tag::Array;
        if (n == "plist") return Tag::Plist;
        if (n == "false") return Tag::False;
        break;
    case 6:
        if (n == "string") return Tag::String;
        break;
    case 7:
        if (n == "integer") return Tag::Integer;
        break;
    }
    return Tag::Other;
}

const char* tagName(Tag tag)
{
    static const char* const names[]
        = { "plist", "dict", "array", "key", "string", "integer", "real", "date", "data", "true", "false", "?" };
    return names[size_t(tag)];
}

class XMLReader {
public:
    XMLReader(XMLInput& input, Error* error)
        : in_(input)
        , p_(input.begin())
        , error_(error)
        , atEnd_(input.whole())
    {
    }

    Value run()
    {
        Value v = document();
        if (!bad_ && invalid_) {
            // Whatever the values hold, a document that is not XML is reported as such: read
            // on to its end before reporting what was wrong with the values.
            Token t;
            while (!bad_ && next(t, depth_ == 0 ? Context::Outside : Context::Leaf) && t.kind != Token::Eof) { }
            if (!bad_) report("XML property list: " + pendingWhat_, pendingOffset_);
        }
        if (bad_ || invalid_) return Value();
        return v;
    }

    // Set when reading the file failed (an errno), as opposed to its contents.
    int readError() const { return in_.readError(); }

private:
    enum class Context : uint8_t { Outside, Container, Leaf };
    enum class Scan : uint8_t { Done, Skipped, Short, Bad };

    // MARK: Errors

    void report(const std::string& what, size_t offset)
    {
        readFailed(error_, what + " (line " + std::to_string(in_.lineAt(offset)) + ")");
    }
    // Not XML: reported at once.
    Scan malformed(const std::string& what, const char* at)
    {
        if (!bad_) {
            bad_ = true;
            if (in_.readError())
                readFailed(error_, std::string("XML property list: reading failed: ") + std::strerror(in_.readError()));
            else
                report("XML property list is malformed: " + what, in_.offsetOf(at));
        }
        return Scan::Bad;
    }
    // XML, but not a property list: reported once the rest is known to be XML.
    Value invalid(std::string what, size_t offset)
    {
        if (!invalid_) {
            invalid_ = true;
            pendingWhat_ = std::move(what);
            pendingOffset_ = offset;
        }
        return Value();
    }
    bool stopped() const { return bad_ || invalid_; }

    // MARK: Tokens

    // The next token; false (with the error reported or pending) when there is none.
    bool next(Token& t, Context context)
    {
        for (;;) {
            const char* start = p_;
            switch (scan(t, context)) {
            case Scan::Done:
                return true;
            case Scan::Skipped:
                continue;
            case Scan::Bad:
                return false;
            case Scan::Short:
                // The token runs past the bytes at hand: read on and scan it again.
                p_ = start;
                if (!in_.more(p_)) atEnd_ = true;
                continue;
            }
        }
    }

    // Whether `n` bytes from `q` are at hand; else the scan is short, or at the end of the
    // input the document is cut off.
    bool have(const char* q, size_t n, Scan& s)
    {
        if (size_t(in_.end() - q) >= n) return true;
        s = atEnd_ ? cutOff(q) : Scan::Short;
        return false;
    }
    Scan cutOff(const char* at)
    {
        if (depth_ > 0) return malformed("the document ends inside <" + open_[depth_ - 1] + ">", at);
        return malformed("the document ends inside markup", at);
    }

    Scan scan(Token& t, Context context)
    {
        const char* e = in_.end();
        if (context != Context::Leaf) {
            while (p_ < e && isSpace(*p_)) ++p_;
        }
        const char* q = p_;
        if (q == e) {
            if (!atEnd_) return Scan::Short;
            if (context != Context::Outside || depth_ > 0) return cutOff(q);
            if (!rootSeen_) return malformed("no root element", q);
            t.kind = Token::Eof;
            return Scan::Done;
        }
        t.offset = in_.offsetOf(q);
        if (*q != '<') {
            if (context == Context::Outside) return malformed("text outside the root element", q);
            return text(t, q);
        }
        Scan s;
        if (!have(q, 2, s)) return s;
        switch (q[1]) {
        case '/':
            return endTag(t, q);
        case '?':
            if (!nameEnd(q + 2, e)) return have(q, 3, s) ? malformed("'<?' that starts no instruction", q) : s;
            return skipPast(q + 2, "?>", "processing instruction", q);
        case '!':
            if (!have(q, atEnd_ ? 4 : 9, s)) return s;
            if (std::memcmp(q, "<!--", 4) == 0) return skipPast(q + 4, "-->", "comment", q);
            if (size_t(e - q) >= 9 && std::memcmp(q, "<![CDATA[", 9) == 0) {
                if (context == Context::Outside) return malformed("CDATA outside the root element", q);
                return cdata(t, q);
            }
            if (size_t(e - q) >= 9 && std::memcmp(q, "<!DOCTYPE", 9) == 0) {
                if (context != Context::Outside || rootSeen_ || doctypeSeen_)
                    return malformed("a DOCTYPE where none may be", q);
                return doctype(q);
            }
            return malformed("unknown markup \"<!\"", q);
        default:
            return startTag(t, q, context);
        }
    }

    Scan skipPast(const char* from, std::string_view terminator, const char* what, const char* start)
    {
        std::string_view rest(from, size_t(in_.end() - from));
        size_t at = rest.find(terminator);
        if (at == std::string_view::npos)
            return atEnd_ ? malformed(std::string("unterminated ") + what, start) : Scan::Short;
        p_ = from + at + terminator.size();
        return Scan::Skipped;
    }

    Scan doctype(const char* start)
    {
        const char* e = in_.end();
        bool subset = false;
        for (const char* q = start + 9; q < e; ++q) {
            char c = *q;
            if (c == '"' || c == '\'') {
                const char* close = static_cast<const char*>(std::memchr(q + 1, c, size_t(e - q - 1)));
                if (!close) break;
                q = close;
            } else if (c == '<' && size_t(e - q) >= 4 && std::memcmp(q, "<!--", 4) == 0) {
                std::string_view rest(q + 4, size_t(e - q - 4));
                size_t at = rest.find("-->");
                if (at == std::string_view::npos) break;
                q += 4 + at + 2;
            } else if (c == '[') {
                subset = true;
            } else if (c == ']') {
                subset = false;
            } else if (c == '>' && !subset) {
                p_ = q + 1;
                doctypeSeen_ = true;
                return Scan::Skipped;
            }
        }
        return atEnd_ ? malformed("unterminated DOCTYPE", start) : Scan::Short;
    }

    // A name at `q`; answers its end, or null when no name starts there.
    static const char* nameEnd(const char* q, const char* e)
    {
        if (q == e || !(kChars.v[uint8_t(*q)] & 2)) return nullptr;
        ++q;
        while (q < e && (kChars.v[uint8_t(*q)] & 4)) ++q;
        return q;
    }

    Scan startTag(Token& t, const char* start, Context context)
    {
        if (context == Context::Outside && rootSeen_) return malformed("content after the root element", start);
        const char* e = in_.end();
        const char* q = start + 1;
        const char* ne = nameEnd(q, e);
        if (!ne) return malformed("'<' that starts no tag", start);
        t.name = std::string_view(q, size_t(ne - q));
        q = ne;
        Scan s;
        for (;;) {
            bool spaced = false;
            while (q < e && isSpace(*q)) {
                ++q;
                spaced = true;
            }
            if (!have(q, 1, s)) return s;
            if (*q == '>') {
                ++q;
                t.empty = false;
                break;
            }
            if (*q == '/') {
                if (!have(q, 2, s)) return s;
                if (q[1] != '>') return malformed("'/' inside a tag", q);
                q += 2;
                t.empty = true;
                break;
            }
            // An attribute: name = "value" (or 'value'), after white space.
            const char* an = nameEnd(q, e);
            if (!spaced || !an) return malformed("a malformed attribute in <" + std::string(t.name) + ">", q);
            q = an;
            while (q < e && isSpace(*q)) ++q;
            if (!have(q, 1, s)) return s;
            if (*q != '=') return malformed("an attribute without a value", q);
            ++q;
            while (q < e && isSpace(*q)) ++q;
            if (!have(q, 1, s)) return s;
            char quote = *q;
            if (quote != '"' && quote != '\'') return malformed("an attribute value without quotes", q);
            ++q;
            while (q < e && *q != quote) {
                if (*q == '<' || *q == '\0') return malformed("'<' inside an attribute value", q);
                if (*q == '&') {
                    Scan r = reference(q, nullptr);
                    if (r != Scan::Done) return r;
                } else {
                    ++q;
                }
            }
            if (!have(q, 1, s)) return s;
            ++q;
        }
        if (!t.empty) {
            if (depth_ == open_.size()) open_.emplace_back();
            open_[depth_++].assign(t.name);
        }
        if (context == Context::Outside) rootSeen_ = true;
        t.kind = Token::Start;
        p_ = q;
        return Scan::Done;
    }

    Scan endTag(Token& t, const char* start)
    {
        const char* e = in_.end();
        const char* q = start + 2;
        const char* ne = nameEnd(q, e);
        Scan s;
        if (!ne) return have(q, 1, s) ? malformed("'</' that starts no end tag", start) : s;
        t.name = std::string_view(q, size_t(ne - q));
        q = ne;
        while (q < e && isSpace(*q)) ++q;
        if (!have(q, 1, s)) return s;
        if (*q != '>') return malformed("a malformed end tag </" + std::string(t.name) + ">", start);
        if (depth_ == 0) return malformed("</" + std::string(t.name) + "> closes nothing", start);
        if (open_[depth_ - 1] != t.name)
            return malformed("</" + std::string(t.name) + "> closes <" + open_[depth_ - 1] + ">", start);
        --depth_;
        t.kind = Token::End;
        p_ = q + 1;
        return Scan::Done;
    }

    // A reference at `q` ("&amp;", "&#233;", "&#xE9;"); appends the character to `out` when
    // given, and moves `q` past the reference.
    Scan reference(const char*& q, std::string* out)
    {
        const char* e = in_.end();
        const char* n = q + 1;
        const char* semi = n;
        while (semi < e && semi - n < 12 && (*semi == '#' || (kChars.v[uint8_t(*semi)] & 4))) ++semi;
        if (semi == e && !atEnd_) return Scan::Short;
        if (semi == e || *semi != ';' || semi == n) return malformed("'&' that starts no reference", q);
        std::string_view name(n, size_t(semi - n));
        char c = 0;
        if (name == "lt")
            c = '<';
        else if (name == "gt")
            c = '>';
        else if (name == "amp")
            c = '&';
        else if (name == "apos")
            c = '\'';
        else if (name == "quot")
            c = '"';
        if (c) {
            if (out) *out += c;
        } else if (name[0] == '#') {
            bool hex = name.size() > 1 && name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0
                || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return malformed("a reference to no character: &" + std::string(name) + ";", q);
            if (out) appendUTF8(*out, cp);
        } else {
            return malformed("undefined entity &" + std::string(name) + ";", q);
        }
        q = semi + 1;
        return Scan::Done;
    }

    // Character data up to the next markup.
    Scan text(Token& t, const char* start)
    {
        const char* e = in_.end();
        const char* q = start;
        while (q < e && !(kChars.v[uint8_t(*q)] & 1)) ++q;
        Scan s;
        if (q < e && *q == '<') {
            if (!have(q, 2, s)) return s;
            t.kind = Token::Text;
            t.text = std::string_view(start, size_t(q - start));
            t.beforeEndTag = q[1] == '/';
            p_ = q;
            return Scan::Done;
        }
        // References, carriage returns (line ends become "\n") or a NUL: decode into scratch.
        scratch_.assign(start, q);
        for (;;) {
            if (!have(q, 1, s)) return s;
            char c = *q;
            if (c == '<') {
                if (!have(q, 2, s)) return s;
                t.kind = Token::Text;
                t.text = scratch_;
                t.beforeEndTag = q[1] == '/';
                p_ = q;
                return Scan::Done;
            }
            if (c == '\0') return malformed("a NUL character", q);
            if (c == '\r') {
                if (!have(q, 2, s)) return s;
                scratch_ += '\n';
                q += q[1] == '\n' ? 2 : 1;
            } else if (c == '&') {
                Scan r = reference(q, &scratch_);
                if (r != Scan::Done) return r;
            } else {
                const char* run = q;
                while (q < e && !(kChars.v[uint8_t(*q)] & 1)) ++q;
                scratch_.append(run, q);
            }
        }
    }

    Scan cdata(Token& t, const char* start)
    {
        std::string_view rest(start + 9, size_t(in_.end() - start - 9));
        size_t at = rest.find("]]>");
        if (at == std::string_view::npos) return atEnd_ ? malformed("unterminated CDATA section", start) : Scan::Short;
        std::string_view body = rest.substr(0, at);
        // As in character data: a string holding a NUL could never be written as XML again.
        if (size_t nul = body.find('\0'); nul != std::string_view::npos)
            return malformed("a NUL character", start + 9 + nul);
        if (body.find('\r') != std::string_view::npos) {
            scratch_.clear();
            for (size_t i = 0; i < body.size(); ++i) {
                if (body[i] != '\r') {
                    scratch_ += body[i];
                } else {
                    scratch_ += '\n';
                    if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                }
            }
            body = scratch_;
        }
        t.kind = Token::Text;
        t.text = body;
        t.beforeEndTag = false;
        p_ = start + 9 + at + 3;
        return Scan::Done;
    }

    // MARK: Values

    Value document()
    {
        Token t;
        if (!next(t, Context::Outside)) return Value();
        Value v;
        if (tagOf(t.name) == Tag::Plist) {
            size_t plistOffset = t.offset;
            if (t.empty) return invalid("<plist> holds no value", plistOffset);
            if (!nextElement(t, "plist")) return Value();
            if (t.kind == Token::End) return invalid("<plist> holds no value", plistOffset);
            v = value(t, 0);
            if (stopped()) return Value();
            if (!nextElement(t, "plist")) return Value();
            if (t.kind != Token::End) return invalid("more than one value in <plist>", t.offset);
        } else {
            v = value(t, 0);
            if (stopped()) return Value();
        }
        if (!next(t, Context::Outside)) return Value();
        return v;
    }

    // The next element or end tag inside a container, past white space; text is an error.
    bool nextElement(Token& t, const char* container)
    {
        for (;;) {
            if (!next(t, Context::Container)) return false;
            if (t.kind != Token::Text) return true;
            if (!isWhiteSpace(t.text)) {
                invalid(std::string(container) == "plist" ? "text outside a value in <plist>"
                                                          : std::string("text inside <") + container + ">",
                    t.offset);
                return false;
            }
        }
    }

    // The text of a leaf element up to its end tag, which finishLeaf() then reads (text that
    // runs straight into the end tag is a view of the input, which the next token may move).
    bool leafText(const Token& start, const char* what, std::string_view& out)
    {
        pendingEnd_ = false;
        if (start.empty) {
            out = {};
            return true;
        }
        bool joined = false;
        Token t;
        for (;;) {
            if (!next(t, Context::Leaf)) return false;
            switch (t.kind) {
            case Token::Text:
                if (!joined && t.beforeEndTag) {
                    out = t.text;
                    pendingEnd_ = true;
                    return true;
                }
                if (!joined) joined_.clear();
                joined_ += t.text;
                joined = true;
                continue;
            case Token::End:
                out = joined ? std::string_view(joined_) : std::string_view();
                return true;
            case Token::Start:
                invalid("unexpected <" + std::string(t.name) + "> inside <" + what + ">", t.offset);
                return false;
            case Token::Eof:
                break;
            }
            return false;
        }
    }
    bool finishLeaf()
    {
        if (!pendingEnd_) return true;
        pendingEnd_ = false;
        Token t;
        return next(t, Context::Leaf);
    }

    // Skips the content of an element whose content does not matter (<true>...</true>).
    bool skipContent(const Token& start)
    {
        if (start.empty) return true;
        int level = 0;
        Token t;
        for (;;) {
            if (!next(t, Context::Leaf)) return false;
            if (t.kind == Token::Start && !t.empty) ++level;
            if (t.kind == Token::End && level-- == 0) return true;
        }
    }

    Value value(const Token& t, int depth)
    {
        Tag tag = tagOf(t.name);
        switch (tag) {
        case Tag::Dict:
            return dict(t, depth);
        case Tag::Array:
            return array(t, depth);
        case Tag::True:
        case Tag::False:
            if (!skipContent(t)) return Value();
            return Value(tag == Tag::True);
        case Tag::Key:
            return invalid("<key> outside a dictionary", t.offset);
        case Tag::Plist:
        case Tag::Other:
            return invalid("unknown tag <" + std::string(t.name) + ">", t.offset);
        default:
            break;
        }
        size_t offset = t.offset;
        std::string_view s;
        if (!leafText(t, tagName(tag), s)) return Value();
        Value v = leaf(tag, s, offset);
        if (stopped() || !finishLeaf()) return Value();
        return v;
    }

    Value leaf(Tag tag, std::string_view s, size_t offset)
    {
        switch (tag) {
        case Tag::String:
            if (!isValidUTF8(s)) return invalid("invalid UTF-8 in <string>", offset);
            return Value(std::string(s));
        case Tag::Integer: {
            Value v;
            if (!parseInteger(s, v))
                return invalid("invalid or out-of-range integer \"" + std::string(s.substr(0, 40)) + "\"", offset);
            return v;
        }
        case Tag::Real: {
            double d = 0;
            if (!parseReal(s, d)) return invalid("invalid real \"" + std::string(s.substr(0, 40)) + "\"", offset);
            return Value(d);
        }
        case Tag::Date: {
            Date d;
            if (!Date::parseISO8601(trimmed(s), d))
                return invalid("invalid date \"" + std::string(s.substr(0, 40)) + "\"", offset);
            return Value(d);
        }
        case Tag::Data:
            if (!decodeBase64(s, decoded_)) return invalid("invalid character in <data>", offset);
            // Small data is copied out of the reused buffer; large data takes the buffer.
            if (decoded_.size() > 4096) return Value(Data(std::exchange(decoded_, {})));
            return Value(Data(decoded_.data(), decoded_.size()));
        default:
            return Value();
        }
    }

    // Scratch storage for the elements of containers being read, one per level, reused from
    // one container to the next; a deque, so that deeper levels never move shallower ones.
    template <class T> std::vector<T>& scratch(std::deque<std::vector<T>>& levels, int depth)
    {
        while (levels.size() <= size_t(depth)) levels.emplace_back();
        return levels[size_t(depth)];
    }
    // The elements as a vector of their own: copied to its exact size when few, or the scratch
    // vector itself when many (copying a large one would hold it twice for a while).
    template <class T> static std::vector<T> take(std::vector<T>& items)
    {
        if (items.size() > 256) return std::move(items);
        std::vector<T> out(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items.clear();
        return out;
    }

    bool checkDepth(const Token& t, int depth)
    {
        if (depth < kMaxDepth) return true;
        invalid("containers nested more than " + std::to_string(kMaxDepth) + " levels deep", t.offset);
        return false;
    }

    Value array(const Token& start, int depth)
    {
        if (!checkDepth(start, depth)) return Value();
        if (start.empty) return Value(Array());
        std::vector<Value>& items = scratch(arrays_, depth);
        items.clear();
        Token t;
        for (;;) {
            if (!nextElement(t, "array")) return Value();
            if (t.kind == Token::End) break;
            items.push_back(value(t, depth + 1));
            if (stopped()) return Value();
        }
        return Value(take(items));
    }

    Value dict(const Token& start, int depth)
    {
        if (!checkDepth(start, depth)) return Value();
        if (start.empty) return Value(Dictionary());
        std::vector<Dictionary::Entry>& entries = scratch(dicts_, depth);
        entries.clear();
        Token t;
        for (;;) {
            if (!nextElement(t, "dict")) return Value();
            if (t.kind == Token::End) break;
            if (tagOf(t.name) != Tag::Key)
                return invalid("<" + std::string(t.name) + "> where a <key> was expected in <dict>", t.offset);
            size_t keyOffset = t.offset;
            std::string_view text;
            if (!leafText(t, "key", text)) return Value();
            if (!isValidUTF8(text)) return invalid("invalid UTF-8 in <key>", keyOffset);
            std::string key(text);
            if (!finishLeaf() || !nextElement(t, "dict")) return Value();
            if (t.kind == Token::End || tagOf(t.name) == Tag::Key)
                return invalid("no value for key \"" + key + "\"", keyOffset);
            Value v = value(t, depth + 1);
            if (stopped()) return Value();
            entries.emplace_back(std::move(key), std::move(v));
        }
        return Value(Dictionary::fromEntries(take(entries)));
    }

    XMLInput& in_;
    const char* p_;
    Error* error_;
    bool atEnd_;
    bool bad_ = false;
    bool invalid_ = false;
    bool rootSeen_ = false;
    bool doctypeSeen_ = false;
    bool pendingEnd_ = false;
    std::string pendingWhat_;
    size_t pendingOffset_ = 0;
    // The open elements, innermost last (only the first depth_ are open; the strings are
    // reused).
    std::vector<std::string> open_;
    size_t depth_ = 0;
    std::string scratch_;
    std::string joined_;
    std::vector<uint8_t> decoded_;
    std::deque<std::vector<Value>> arrays_;
    std::deque<std::vector<Dictionary::Entry>> dicts_;
};

// The encoding that an XML declaration names, lower-cased, or empty.
std::string declaredEncoding(std::string_view text)
{
    if (!text.starts_with("<?xml")) return {};
    std::string_view decl = text.substr(0, text.find("?>"));
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    size_t q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) return {};
    size_t close = decl.find(decl[q], q + 1);
    if (close == std::string_view::npos) return {};
    std::string name(decl.substr(q + 1, close - q - 1));
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    return name;
}

bool isLatin1(const std::string& encoding) { return encoding == "iso-8859-1" || encoding == "latin1"; }

Value readXMLText(std::string_view text, Error* error)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    XMLInput input(text);
    XMLReader reader(input, error);
    return reader.run();
}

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
    XMLWriter(std::string& out, Error* error)
        : error_(error)
        , out_(out)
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
            if (!v.asDate().hasISO8601()) return fail(dateWithoutText(v.asDate()));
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
    std::string& out_;
};

} // namespace

bool plist_detail::isPlainUTF8XML(std::span<const uint8_t> head)
{
    if (head.size() >= 2 && (head[0] == 0xFE || head[0] == 0xFF || head[0] == 0 || head[1] == 0)) return false;
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return !isLatin1(declaredEncoding(text));
}

Value PropertyList::readXML(std::span<const uint8_t> bytes, Error* error)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (isPlainUTF8XML(bytes)) return readXMLText(text, error);
    // UTF-16 (after a byte-order mark, or recognised by its NUL bytes) or a declared Latin-1:
    // read as the same text in UTF-8.
    std::string utf8;
    if (bytes.size() >= 2 && (bytes[0] == 0xFE || bytes[0] == 0xFF || bytes[0] == 0 || bytes[1] == 0)) {
        std::string why;
        if (!decodeText(bytes, utf8, why)) return readFailed(error, "XML property list: " + why);
    } else {
        for (unsigned char c : text) appendUTF8(utf8, c);
    }
    return readXMLText(utf8, error);
}

Value plist_detail::readXMLFile(int fd, std::vector<char> head, Error* error, int& readError)
{
    if (std::string_view(head.data(), head.size()).starts_with("\xEF\xBB\xBF"))
        head.erase(head.begin(), head.begin() + 3);
    XMLInput input(fd, std::move(head));
    XMLReader reader(input, error);
    Value v = reader.run();
    readError = input.readError();
    return v;
}

Data PropertyList::writeXML(const Value& plist, Error* error)
{
    auto* text = new std::string;
    if (!writeXML(plist, *text, error)) {
        delete text;
        return Data();
    }
    return Data::noCopy(text->data(), text->size(), [text](const void*) { delete text; });
}

bool PropertyList::writeXML(const Value& plist, std::string& text, Error* error)
{
    text.clear();
    XMLWriter writer(text, error);
    return writer.run(plist);
}

} // namespace plat
