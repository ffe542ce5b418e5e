/*
 * Turns values into text, fills printf-style templates with them and writes log lines to standard
 * error. The formatter scans a template once from left to right, converts each argument to the C
 * type its conversion letter calls for and leaves the digits to snprintf. For %@ and %s it calls
 * the describer, which recurses through containers and comes back to the formatter for points,
 * rectangles and other geometry. Output is appended to one growing string, and the only state
 * shared between calls is the mutex that guards the log.
 */
#include "platform/runtime/Format.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Whether a string can stand unquoted in the old text form.
bool isPlainToken(const std::string& s)
{
    // An empty string needs its quotes, or nothing would show where it stands.
    if (s.empty()) return false;
    // The bytes are read as unsigned because isalnum is undefined for negative values other than
    // EOF.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '$' || c == ':' || c == '.' || c == '/' || c == '-')) return false;
    return true;
}

void appendQuoted(std::string& out, const std::string& s)
{
    if (isPlainToken(s)) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    out += '"';
}

// `top` is true only for the outermost value: there a string is copied as it is and null reads
// "(null)". Inside a container strings are quoted when needed and null reads "<null>". `indent` is
// the depth of the line the value starts on, so entries are padded one level deeper and the
// closing bracket returns to it.
void describeInto(std::string& out, const Value& v, int indent, bool top)
{
    auto pad = [&](int n) { out.append(size_t(n) * 4, ' '); };
    switch (v.kind()) {
    case Value::Kind::Null:
        out += top ? "(null)" : "<null>";
        break;
    case Value::Kind::String:
        if (top)
            out += v.asString();
        else
            appendQuoted(out, v.asString());
        break;
    case Value::Kind::Array: {
        const Array& a = v.asArray();
        if (a.empty()) {
            out += "()";
            break;
        }
        out += "(\n";
        for (size_t i = 0; i < a.size(); ++i) {
            pad(indent + 1);
            describeInto(out, a[i], indent + 1, false);
            // Commas go only between elements, while a dictionary below ends every entry with a
            // semicolon.
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        pad(indent);
        out += ')';
        break;
    }
    case Value::Kind::Dictionary: {
        const Dictionary& d = v.asDictionary();
        if (d.empty()) {
            out += "{}";
            break;
        }
        out += "{\n";
        for (auto& [k, e] : d) {
            pad(indent + 1);
            appendQuoted(out, k);
            out += " = ";
            describeInto(out, e, indent + 1, false);
            out += ";\n";
        }
        pad(indent);
        out += '}';
        break;
    }
    case Value::Kind::Data: {
        static const char hex[] = "0123456789abcdef";
        out += '<';
        const Data& d = v.asData();
        for (size_t i = 0; i < d.size(); ++i) {
            // Bytes are grouped in fours, with no space before the first group: 01 02 03 04 05
            // prints as <01020304 05>.
            if (i && i % 4 == 0) out += ' ';
            out += hex[d.bytes()[i] >> 4];
            out += hex[d.bytes()[i] & 15];
        }
        out += '>';
        break;
    }
    case Value::Kind::Bool:
        out += v.asBool() ? "1" : "0";
        break;
    case Value::Kind::Integer:
        out += v.isUnsignedBig() ? std::to_string(v.asUnsigned()) : std::to_string(v.asInt());
        break;
    case Value::Kind::Real: {
        char buf[40];
        // 17 significant digits are enough to read the same double back, so 0.1 prints as
        // 0.10000000000000001.
        snprintf(buf, sizeof buf, "%.17g", v.asDouble());
        out += buf;
        break;
    }
    case Value::Kind::Date:
        out += v.asDate().iso8601();
        break;
    case Value::Kind::Uid:
        out += "<CFKeyedArchiverUID>{value = " + std::to_string(v.asUid().value) + "}";
        break;
    case Value::Kind::Point: {
        auto p = v.asPoint();
        out += format("{%g, %g}", { p.x, p.y });
        break;
    }
    case Value::Kind::Size: {
        auto s = v.asSize();
        out += format("{%g, %g}", { s.width, s.height });
        break;
    }
    case Value::Kind::Rect: {
        auto r = v.asRect();
        out += format("{{%g, %g}, {%g, %g}}", { r.origin.x, r.origin.y, r.size.width, r.size.height });
        break;
    }
    case Value::Kind::Range: {
        auto r = v.asRange();
        out += format("{%llu, %llu}", { r.location, r.length });
        break;
    }
    case Value::Kind::Transform: {
        auto t = v.asTransform();
        out += format("[%g, %g, %g, %g, %g, %g]", { t.a, t.b, t.c, t.d, t.tx, t.ty });
        break;
    }
    case Value::Kind::Object:
        out += v.asObject()->description();
        break;
    }
}

// One printf conversion of `value` appended whole, however long it prints (a width, a precision
// or a huge number can pass any fixed buffer).
template <class T> void appendPrintf(std::string& out, const std::string& spec, T value)
{
    char buf[256];
    const int length = std::snprintf(buf, sizeof buf, spec.c_str(), value);
    if (length < 0) return;
    // snprintf returns the length without the terminator, so 255 characters still fit the buffer
    // and 256 do not.
    if (size_t(length) < sizeof buf) {
        out.append(buf, size_t(length));
        return;
    }
    const size_t at = out.size();
    // The second pass also writes a terminator, so one byte more is reserved and then cut off: a
    // 300-character result grows the string by 301 and ends at 300.
    out.resize(at + size_t(length) + 1);
    std::snprintf(out.data() + at, size_t(length) + 1, spec.c_str(), value);
    out.resize(at + size_t(length));
}

} // namespace

std::string describeValue(const Value& value)
{
    std::string out;
    describeInto(out, value, 0, true);
    return out;
}

std::string format(std::string_view fmt, std::span<const Value> args)
{
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t next = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            size_t j = fmt.find('%', i);
            if (j == std::string_view::npos) j = fmt.size();
            out.append(fmt.substr(i, j - i));
            i = j;
            continue;
        }
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Positional argument "N$".
        size_t argIndex = next;
        // Digits after '%' may be an argument number or a width, so they are read ahead with `j`
        // and `i` moves only if '$' follows. "%2$@" picks args[1]; in "%5d" the 5 is read again
        // below as a width.
        size_t j = i;
        size_t num = 0;
        while (j < fmt.size() && std::isdigit((unsigned char)fmt[j])) num = num * 10 + size_t(fmt[j++] - '0');
        bool positional = j < fmt.size() && fmt[j] == '$' && num > 0;
        if (positional) {
            argIndex = num - 1;
            i = j + 1;
        }
        std::string directive = "%";
        while (i < fmt.size() && std::strchr("-+ #0'", fmt[i])) directive += fmt[i++];
        while (i < fmt.size() && (std::isdigit((unsigned char)fmt[i]) || fmt[i] == '.')) directive += fmt[i++];
        while (i < fmt.size() && std::strchr("hlqLzjt", fmt[i])) ++i; // sizes come from the value
        // A template that ends inside a conversion keeps that tail as written, so "50%" comes out
        // unchanged.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i++];
        const Value& arg = argIndex < args.size() ? args[argIndex] : Value::null();
        // Positional conversions leave the running index alone: in "%2$@ %@" the second one takes
        // args[0].
        if (!positional) ++next;
        switch (conv) {
        case '@':
        case 's': {
            std::string text = arg.isNull() ? "(null)" : describeValue(arg);
            // Only a flag, width or precision needs printf; otherwise the text is appended
            // directly.
            if (directive.size() > 1)
                appendPrintf(out, directive + "s", text.c_str());
            else
                out += text;
            break;
        }
        case 'd':
        case 'i':
            // The length modifier was dropped above and must match the cast here: "%05d" and
            // "%05ld" both become "%05lld".
            appendPrintf(out, directive + "lld", (long long)arg.asInt());
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            appendPrintf(out, directive + "ll" + conv, (unsigned long long)arg.asUnsigned());
            break;
        case 'c':
        case 'C':
            out += char(arg.asInt());
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            appendPrintf(out, directive + conv, arg.asDouble());
            break;
        case 'p':
            if (arg.isObject())
                appendPrintf(out, "%p", static_cast<void*>(arg.asObject()));
            else
                appendPrintf(out, "0x%llx", (unsigned long long)arg.asUnsigned());
            break;
        default:
            // An unknown conversion is copied through as written, though a non-positional one has
            // already used up an argument.
            out.append(fmt.substr(start, i - start));
        }
    }
    return out;
}

void log(std::string_view line)
{
    // Held across both writes, so that lines from different threads do not mix and each keeps its
    // newline.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

// The text is complete before `log` takes its lock, so an object's description may itself log
// without deadlocking.
void logFormat(std::string_view fmt, std::initializer_list<Value> args) { log(format(fmt, args)); }

} // namespace plat
