// The old text form of property lists ("{ key = value; }", "( a, b )", "<0fbd77>", quoted and
// plain strings) and ".strings" tables, which are the same form's dictionary contents without
// the braces, where a lone "key"; maps the key to itself.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListInternal.h"

#include <cstring>

namespace plat {

using namespace plist_detail;

namespace {

// Characters a string may hold without quotes.
inline bool isPlainChar(unsigned char c)
{
    // The set includes '/' and ':' so that paths need no quotes. A comment mark inside a plain
    // string is therefore text: a//b reads as one string, since comments are skipped only between
    // tokens.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
        || c == '/' || c == ':' || c == '.' || c == '-';
}

// The negative answer for other characters is what ends a run of digits in quoted() and what makes
// data() fail.
inline int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks that a value read as a strings table is a dictionary of strings.
Value asStringsTable(Value v, Error* error)
{
    // A null value means that the read before this one failed and has already filled the error, so
    // it passes through with that message intact.
    if (v.isNull()) return v;
    if (!v.isDictionary())
        return readFailed(error,
            std::string("Strings table: the property list holds a value of kind ") + v.kindName()
                + ", not a dictionary");
    // One value of another kind refuses the whole table; nothing is dropped or converted.
    for (const auto& [k, e] : v.asDictionary())
        if (!e.isString()) return readFailed(error, "Strings table: the value for \"" + k + "\" is not a string");
    return v;
}

// MARK: Reader

class TextReader {
public:
    // The reader keeps a view of the text, so the caller's string must outlive it. `what` opens
    // each error message. With `stringsTable` set, entries() accepts lone keys and insists on
    // string values.
    TextReader(std::string_view text, Error* error, bool stringsTable, const char* what)
        : s_(text)
        , error_(error)
        , stringsTable_(stringsTable)
        , what_(what)
    {
    }

    // A whole property list: one value, or dictionary contents without braces (the form of
    // strings tables, which the platform's reader also accepts here).
    Value document()
    {
        // skip() has already reported the fault when it answers false, so an empty Value is enough
        // here and at its other calls.
        if (!skip()) return Value();
        if (i_ >= s_.size()) return fail("no value in the text");
        // startsEntries() only looks ahead and puts the position back, so entries() reads the
        // first key again. For example, a = 1; goes to entries(), while a lone abc goes on to
        // value().
        if (startsEntries()) return entries(true);
        Value v = value(0);
        if (failed_) return Value();
        if (!skip()) return Value();
        if (i_ < s_.size()) return fail("unexpected text after the value");
        return v;
    }

    // A strings table: dictionary contents (or a braced dictionary) whose values are strings.
    Value table()
    {
        if (!skip()) return Value();
        // A table with nothing but white space and comments is an empty dictionary, whereas
        // document() treats such text as an error.
        if (i_ >= s_.size()) return Value(Dictionary());
        if (s_[i_] == '{') {
            // value() turns the strings-table rules off inside braces, so the kinds of the values
            // are checked afterwards by asStringsTable().
            Value v = value(0);
            if (failed_) return Value();
            if (!skip()) return Value();
            if (i_ < s_.size()) return fail("unexpected text after the dictionary");
            return asStringsTable(std::move(v), error_);
        }
        return entries(true);
    }

private:
    Value fail(const std::string& why) { return failAt(why, i_); }
    Value failAt(const std::string& why, size_t at)
    {
        // Only the first failure fills the error. Callers that fail again while the recursion
        // unwinds can't replace the message that names the real spot.
        if (!failed_) {
            failed_ = true;
            readFailed(error_, std::string(what_) + ": " + why + " (line " + std::to_string(lineAt(s_, at)) + ")");
        }
        return Value();
    }

    // Skips white space and comments; false after an unterminated comment.
    bool skip()
    {
        while (i_ < s_.size()) {
            // A '/' that is followed by neither '/' nor '*' ends the skipping, because it can
            // begin a plain string such as /usr/lib.
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                // A line comment may end with the text itself, without a newline.
                size_t e = s_.find('\n', i_ + 2);
                i_ = e == std::string_view::npos ? s_.size() : e + 1;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                size_t e = s_.find("*/", i_ + 2);
                if (e == std::string_view::npos) {
                    fail("unterminated comment");
                    return false;
                }
                i_ = e + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Whether the text starts with a string followed by '=' or ';', i.e. dictionary contents
    // without braces.
    bool startsEntries()
    {
        // This is a trial read: the key is parsed into a scratch string and the position restored
        // whatever the outcome. The cost is that the first string of a document is parsed twice.
        size_t save = i_;
        std::string key;
        bool result = false;
        if (string(key) && !failed_ && skip() && i_ < s_.size()) result = s_[i_] == '=' || s_[i_] == ';';
        i_ = save;
        // The trial may already have filled the error. With the flag cleared, the real parse runs
        // into the same fault and reports it again; were it left set, document() would give up
        // after value() even on a good parse.
        if (failed_ && !result) {
            // Let the ordinary parse report the fault.
            failed_ = false;
        }
        return result;
    }

    // Reads a quoted or plain string; false when none starts here (or after a failure).
    bool string(std::string& out)
    {
        // A false answer without failed_ set leaves the position where it was, and callers rely on
        // this to look at the offending character. They must test failed_ to tell that case from a
        // broken quoted string.
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '"' || c == '\'') return quoted(out);
        if (!isPlainChar(uint8_t(c))) return false;
        size_t start = i_;
        while (i_ < s_.size() && isPlainChar(uint8_t(s_[i_]))) ++i_;
        out.assign(s_.substr(start, i_ - start));
        return true;
    }

    bool quoted(std::string& out)
    {
        // The opening quote's offset is kept so that an unterminated string is reported at the
        // line where it begins, not at the end of the text. Either quote mark may open the string,
        // and the other one is then ordinary text inside it.
        size_t start = i_;
        char quote = s_[i_++];
        out.clear();
        // Zero can mean "none waiting" because high surrogates start at 0xD800.
        uint32_t pendingHigh = 0; // a high surrogate from a \U escape, waiting for its partner
        // Must run before anything else is appended, so that the replacement for an unpaired
        // surrogate lands at the place where the escape stood.
        auto flushHigh = [&] {
            if (pendingHigh) appendUTF8(out, 0xFFFD);
            pendingHigh = 0;
        };
        for (;;) {
            if (i_ >= s_.size()) {
                failAt("unterminated quoted string", start);
                return false;
            }
            char c = s_[i_];
            if (c == quote) {
                flushHigh();
                ++i_;
                return true;
            }
            if (c != '\\') {
                flushHigh();
                // Unescaped text is copied in whole runs, line breaks included. Stopping at single
                // bytes is sound in UTF-8, since the bytes of longer characters are all 0x80 or
                // above and can't match a quote or backslash.
                size_t end = i_;
                while (end < s_.size() && s_[end] != quote && s_[end] != '\\') ++end;
                out.append(s_.substr(i_, end - i_));
                i_ = end;
                continue;
            }
            // A backslash as the last character of the text has nothing to escape, so the string
            // counts as unterminated.
            ++i_;
            if (i_ >= s_.size()) {
                failAt("unterminated quoted string", start);
                return false;
            }
            char e = s_[i_++];
            if (e == 'U' || e == 'u') {
                uint32_t unit = 0;
                int digits = 0;
                // Takes one to four hex digits, stopping early at another character: \U41 before a
                // space gives 'A', and a fifth digit is ordinary text. Without any digit the
                // letter stands for itself.
                while (digits < 4 && i_ < s_.size() && hexValue(uint8_t(s_[i_])) >= 0) {
                    unit = unit << 4 | uint32_t(hexValue(uint8_t(s_[i_++])));
                    ++digits;
                }
                if (digits == 0) {
                    flushHigh();
                    out += e;
                    continue;
                }
                // A second high surrogate in a row turns the first into U+FFFD and then waits in
                // its place.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    flushHigh();
                    pendingHigh = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // Joins the two halves: \Ud83d\Ude00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. A low half with nothing waiting becomes U+FFFD.
                    if (pendingHigh)
                        appendUTF8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    else
                        appendUTF8(out, 0xFFFD);
                    pendingHigh = 0;
                } else {
                    flushHigh();
                    appendUTF8(out, unit);
                }
                continue;
            }
            // Any other escape also ends the wait for a low surrogate.
            flushHigh();
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // Up to three octal digits form a code point, not a raw byte: \351 is 3 * 64 + 5 *
                // 8 + 1 = 233, so U+00E9, which takes two bytes in the output. The largest, \777,
                // is U+01FF.
                uint32_t v = uint32_t(e - '0');
                for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                    v = v * 8 + uint32_t(s_[i_++] - '0');
                appendUTF8(out, v);
                break;
            }
            default:
                out += e; // \" \' \\ and any other character stand for themselves
            }
        }
    }

    // Reads hex digits between '<' and '>'. White space may stand anywhere, even between the two
    // digits of a byte, but comments aren't recognised here.
    Value data()
    {
        size_t start = i_++;
        std::vector<uint8_t> bytes;
        // Holds the first digit of a byte until the second arrives; -1 means that none is waiting.
        // For <0fbd>, 0 waits for f to give 0x0f, then b waits for d to give 0xbd.
        int high = -1;
        for (;;) {
            if (i_ >= s_.size()) return failAt("unterminated data", start);
            unsigned char c = uint8_t(s_[i_++]);
            if (c == '>') break;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            int h = hexValue(c);
            // The position has already moved past the character, hence the step back for the line
            // number.
            if (h < 0) return failAt("invalid character in data", i_ - 1);
            if (high < 0) {
                high = h;
            } else {
                bytes.push_back(uint8_t(high << 4 | h));
                high = -1;
            }
        }
        if (high >= 0) return failAt("odd number of hex digits in data", start);
        return Value(Data(std::move(bytes)));
    }

    // Expects the position at '('. Since the loop looks for ')' before each item, both () and a
    // trailing comma as in ( a, ) are accepted, while ( , ) fails in value().
    Value array(int depth)
    {
        size_t start = i_++;
        Array items;
        for (;;) {
            if (!skip()) return Value();
            if (i_ >= s_.size()) return failAt("unterminated array", start);
            if (s_[i_] == ')') {
                ++i_;
                return Value(std::move(items));
            }
            items.push_back(value(depth + 1));
            // A failed item was appended as null; returning here discards the whole array with it.
            if (failed_) return Value();
            if (!skip()) return Value();
            if (i_ >= s_.size()) return failAt("unterminated array", start);
            if (s_[i_] == ',') {
                ++i_;
            } else if (s_[i_] != ')') {
                return fail("expected ',' or ')' in an array");
            }
        }
    }

    // Dictionary entries up to '}' (braced) or the end of the text.
    Value entries(bool toEnd, size_t start = 0, int depth = 0)
    {
        // Entries are gathered in reading order, repeated keys included, and handed over together
        // at the end; what becomes of repeats is left to Dictionary::fromEntries.
        std::vector<Dictionary::Entry> list;
        for (;;) {
            if (!skip()) return Value();
            if (i_ >= s_.size()) {
                if (toEnd) break;
                return failAt("unterminated dictionary", start);
            }
            if (!toEnd && s_[i_] == '}') {
                ++i_;
                break;
            }
            std::string key;
            size_t keyAt = i_;
            if (!string(key)) {
                if (failed_) return Value();
                // Reading s_[i_] is within bounds: the end of the text was ruled out above, and
                // string() doesn't move when no string starts here.
                return fail(toEnd && s_[i_] == '}' ? "unexpected '}'" : "expected a key (a string)");
            }
            if (!skip()) return Value();
            if (i_ < s_.size() && s_[i_] == ';' && stringsTable_) {
                // A lone key stands for itself.
                ++i_;
                // The copy has to be made first, because the key itself is moved away in the next
                // statement.
                std::string value = key;
                list.emplace_back(std::move(key), Value(std::move(value)));
                continue;
            }
            // If the text ends after the key, the error points at the key, as there is no later
            // character to blame. Long keys are cut to 60 bytes in the messages.
            if (i_ >= s_.size() || s_[i_] != '=')
                return failAt("expected '=' after the key \"" + key.substr(0, 60) + "\"", i_ < s_.size() ? i_ : keyAt);
            ++i_;
            if (!skip()) return Value();
            size_t valueAt = i_;
            // The dictionary being read counts as a level even without braces, so its values start
            // at depth 1 in a brace-less document.
            Value v = value(depth + 1);
            if (failed_) return Value();
            // Checking here rather than after the read lets the message name the line of the bad
            // value.
            if (stringsTable_ && !v.isString())
                return failAt("the value for \"" + key.substr(0, 60) + "\" is not a string", valueAt);
            if (!skip()) return Value();
            // The ';' is required after every entry, the last one before '}' included.
            if (i_ >= s_.size() || s_[i_] != ';')
                return fail("missing ';' after the value for \"" + key.substr(0, 60) + "\"");
            ++i_;
            list.emplace_back(std::move(key), std::move(v));
        }
        return Value(Dictionary::fromEntries(std::move(list)));
    }

    // Reads one value of any form. It is the point where array() and entries() recurse, and it
    // yields only strings, data, arrays and dictionaries, since the form has no numbers, dates or
    // booleans.
    Value value(int depth)
    {
        if (!skip()) return Value();
        if (i_ >= s_.size()) return fail("unexpected end of text where a value was expected");
        char c = s_[i_];
        // Tested before descending, so hostile or broken nesting ends in an error rather than a
        // stack overflow. The outermost container is at depth 0, so depths 0 to 511 make up the
        // 512 levels allowed.
        if ((c == '{' || c == '(') && depth >= kMaxDepth)
            return fail("containers nested more than " + std::to_string(kMaxDepth) + " levels deep");
        switch (c) {
        case '{': {
            size_t start = i_++;
            // The flag is put back even after a failure, so the enclosing table carries on under
            // its own rules.
            bool table = stringsTable_;
            stringsTable_ = false; // nested dictionaries are ordinary ones
            Value v = entries(false, start, depth);
            stringsTable_ = table;
            return v;
        }
        case '(':
            return array(depth);
        case '<':
            return data();
        default: {
            std::string s;
            if (string(s)) return Value(std::move(s));
            if (failed_) return Value();
            unsigned char u = uint8_t(c);
            // Control characters and bytes outside ASCII are left out of the message: a single
            // byte of a longer UTF-8 character would make the message itself malformed.
            if (u < 0x20 || u >= 0x7F) return fail("unexpected character");
            return fail(std::string("unexpected character '") + c + "'");
        }
        }
    }

    std::string_view s_;
    // Byte offset of the next unread character, shared by all the parsing methods; it doesn't go
    // beyond the size of the text.
    size_t i_ = 0;
    Error* error_;
    bool stringsTable_;
    const char* what_;
    // Set by failAt() and tested after nested reads, because the empty Value they return carries
    // no reason of its own.
    bool failed_ = false;
};

// MARK: Writer

class TextWriter {
public:
    // Builds the text in memory through recursive write() calls. After a failure the text is
    // incomplete and must not be used.
    explicit TextWriter(Error* error)
        : error_(error)
    {
    }

    // `depth` is the number of containers around the value and sets both the indentation and the
    // nesting limit. A false answer means the error is filled, and each level passes it straight
    // up.
    bool write(const Value& v, int depth)
    {
        switch (v.kind()) {
        case Value::Kind::String:
            return string(v.asString(), "string");
        case Value::Kind::Integer:
            // Digits and '-' are plain characters, so integers need no quotes. Like reals,
            // booleans and dates, they read back as strings.
            out_ += v.isUnsignedBig() ? std::to_string(v.asUnsigned()) : std::to_string(v.asInt());
            return true;
        case Value::Kind::Real: {
            std::string t;
            appendReal(t, v.asDouble());
            // Goes through string() because some reals need quotes: 0.1 is plain, but the '+' in
            // 1e+100 is not.
            return string(t, "real");
        }
        case Value::Kind::Bool:
            out_ += v.asBool() ? "1" : "0";
            return true;
        case Value::Kind::Date:
            // Must come before iso8601(), which is called only for dates that have a text form.
            if (!v.asDate().hasISO8601()) return fail(dateWithoutText(v.asDate()));
            return string(v.asDate().iso8601(), "date");
        case Value::Kind::Data: {
            static const char hex[] = "0123456789abcdef";
            const Data& d = v.asData();
            out_ += '<';
            for (size_t i = 0; i < d.size(); ++i) {
                // Groups the digits by four bytes, with no space in front: six bytes 0 to 5 give
                // <00010203 0405>. data() skips the spaces when reading.
                if (i && i % 4 == 0) out_ += ' ';
                out_ += hex[d.bytes()[i] >> 4];
                out_ += hex[d.bytes()[i] & 15];
            }
            out_ += '>';
            return true;
        }
        case Value::Kind::Array: {
            const Array& a = v.asArray();
            if (a.empty()) {
                out_ += "()";
                return true;
            }
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            out_ += "(\n";
            for (size_t i = 0; i < a.size(); ++i) {
                pad(depth + 1);
                if (!write(a[i], depth + 1)) return false;
                // Commas go between items only, so the last one is followed by just a newline.
                out_ += i + 1 < a.size() ? ",\n" : "\n";
            }
            pad(depth);
            out_ += ')';
            return true;
        }
        case Value::Kind::Dictionary: {
            const Dictionary& d = v.asDictionary();
            if (d.empty()) {
                out_ += "{}";
                return true;
            }
            if (depth >= kMaxDepth) return fail(nestedTooDeep());
            out_ += "{\n";
            for (const auto& [k, e] : d) {
                pad(depth + 1);
                if (!string(k, "dictionary key")) return false;
                out_ += " = ";
                if (!write(e, depth + 1)) return false;
                // Unlike the commas of an array, the ';' also follows the last entry, as entries()
                // demands it.
                out_ += ";\n";
            }
            pad(depth);
            out_ += '}';
            return true;
        }
        default:
            return fail(unwritableReason(v));
        }
    }

    // Gives out the buffer itself, so that the caller can adjust the finished text and move it out
    // without a copy.
    std::string& text() { return out_; }

private:
    bool fail(std::string why)
    {
        writeFailed(error_, "Cannot write a text property list: " + why);
        return false;
    }

    void pad(int depth) { out_.append(size_t(depth) * 4, ' '); }

    // Writes a string bare if the reader would take it back unchanged, otherwise in double quotes
    // with escapes. The empty string needs quotes, as without them there would be nothing to read.
    // `what` names the string's role in the error.
    bool string(std::string_view s, const char* what)
    {
        if (!isValidUTF8(s)) return fail(std::string("a ") + what + " is not valid UTF-8");
        // A plain string that starts like a comment would read back as one.
        bool plain = !s.empty() && !s.starts_with("//") && !s.starts_with("/*");
        for (unsigned char c : s)
            if (!isPlainChar(c)) {
                plain = false;
                break;
            }
        if (plain) {
            out_ += s;
            return true;
        }
        out_ += '"';
        // The bytes are taken as unsigned so that those of 0x80 and above fail the
        // control-character test and are copied as they are. A single quote needs no escape
        // between double quotes.
        for (unsigned char c : s) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    // Always three digits, so that a digit following in the string isn't drawn
                    // into the escape: byte 1 before the character 2 becomes \0012, which reads
                    // back as \001 and then 2.
                    snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
                    out_ += buf;
                } else {
                    out_ += char(c);
                }
            }
        }
        out_ += '"';
        return true;
    }

    Error* error_;
    std::string out_;
};

} // namespace

Value PropertyList::readOpenStep(std::span<const uint8_t> bytes, Error* error)
{
    std::string text;
    std::string why;
    if (!decodeText(bytes, text, why)) return readFailed(error, "Text property list: " + why);
    // The strings-table rules are off, so a key without '=' is an error here.
    TextReader reader(text, error, false, "Text property list");
    return reader.document();
}

Value PropertyList::readStringsTable(std::span<const uint8_t> bytes, Error* error)
{
    // The binary form is recognised from the raw bytes, before any attempt to decode them as text.
    // The size test keeps the comparison within the input.
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)
        return asStringsTable(readBinary(bytes, error), error);
    std::string text;
    std::string why;
    if (!decodeText(bytes, text, why)) return readFailed(error, "Strings table: " + why);
    // The test uses the decoded text, so it also recognises XML stored as UTF-16, but readXML() is
    // given the original bytes.
    if (looksLikeXML(text)) return asStringsTable(readXML(bytes, error), error);
    TextReader reader(text, error, true, "Strings table");
    return reader.table();
}

std::string PropertyList::writeOpenStep(const Value& plist, Error* error)
{
    TextWriter writer(error);
    // An empty result signals failure without ambiguity, because successful output ends with a
    // newline.
    if (!writer.write(plist, 0)) return {};
    // A bare string that begins like a binary list would be read back as one by the reader that
    // finds the form from the bytes (files, stored nodes): quoted, it reads back as itself.
    if (writer.text().starts_with("bplist")) writer.text() = '"' + writer.text() + '"';
    // Added after the quoting above, so that the newline stays outside the quotes and doesn't
    // become part of the string.
    writer.text() += '\n';
    return std::move(writer.text());
}

} // namespace plat
