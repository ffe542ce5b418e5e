// The response's fields read from its header lines, and the file name it suggests.
#include "platform/foundation/UTF8.h"
#include "platform/net/URLLoading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace plat {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because the walk over `b` has no end check of its own. The
    // casts matter: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Answers a view into the same characters, so the result lives no longer than the text it was
// given.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%xx" sequences decoded; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%" or "%4" is copied as it stands.
        // "%2F" gives 2 * 16 + 15 = 47, which is "/".
        if (s[i] == '%' && i + 2 < s.size()) {
            int high = hexDigit(s[i + 1]), low = hexDigit(s[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A name fit to save a file under, or nothing: what follows the last "/" or "\", control
// characters dropped, in valid UTF-8, neither empty nor "." nor "..".
std::optional<std::string> fileName(std::string_view candidate)
{
    if (!isValidUTF8(candidate)) return std::nullopt;
    // Searching by bytes is sound here: in valid UTF-8 neither separator occurs inside a longer
    // character. Callers decode before this step, so "..%2Fa.txt" arrives as "../a.txt" and leaves
    // "a.txt".
    size_t slash = candidate.find_last_of("/\\");
    if (slash != std::string_view::npos) candidate.remove_prefix(slash + 1);
    std::string name;
    for (char c : candidate)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    // Trimming follows the removal of control characters and precedes the checks, so ".. " is
    // refused just as ".." is.
    std::string_view kept = trimmed(name);
    if (kept.empty() || kept == "." || kept == "..") return std::nullopt;
    return std::string(kept);
}

// The parameters of a Content-Disposition value ("attachment; filename=\"a b.pdf\"; ..."):
// names lowered, quoted strings unquoted (backslash escapes taken).
std::vector<std::pair<std::string, std::string>> dispositionParameters(std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> parameters;
    // Starts at the first semicolon, which skips the disposition type; a value without one has no
    // parameters.
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i; // past ';'
        size_t equals = value.find_first_of("=;", i);
        // A part without "=" is passed over: `i` lands on its semicolon, or on npos, which ends
        // the loop.
        if (equals == std::string_view::npos || value[equals] == ';') {
            i = equals;
            continue;
        }
        std::string name(trimmed(value.substr(i, equals - i)));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        i = equals + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        std::string parameter;
        if (i < value.size() && value[i] == '"') {
            ++i;
            // Semicolons inside the quotes belong to the value: "a;b.pdf" stays whole. A missing
            // closing quote takes the rest of the text.
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                parameter += value[i++];
            }
            // Whatever stands between the closing quote and the next semicolon is dropped.
            i = value.find(';', i);
        } else {
            size_t end = value.find(';', i);
            parameter
                = std::string(trimmed(value.substr(i, end == std::string_view::npos ? value.size() - i : end - i)));
            i = end;
        }
        parameters.emplace_back(std::move(name), std::move(parameter));
    }
    return parameters;
}

// "filename*" in RFC 5987's form: charset'language'percent-encoded; UTF-8 only.
std::optional<std::string> extendedValue(std::string_view value)
{
    size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    if (!equalsIgnoringCase(value.substr(0, first), "UTF-8")) return std::nullopt;
    // The language between the two quotes is ignored: UTF-8'en'a%20b.txt gives "a b.txt".
    return percentDecoded(value.substr(second + 1));
}

// The last component of the address's path (without query and fragment), percent-decoded.
std::string lastPathComponent(std::string_view url)
{
    size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    size_t pathStart = scheme == std::string_view::npos ? 0 : rest.find('/');
    if (pathStart == std::string_view::npos) return {};
    std::string_view path = rest.substr(pathStart);
    size_t slash = path.rfind('/');
    return percentDecoded(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string URLResponse::suggestedFilename() const
{
    if (!contentDisposition.empty()) {
        std::optional<std::string> plain, extended;
        // The first usable value of each kind is kept; one that fails leaves its slot open for a
        // later duplicate. The choice waits until after the loop, so "filename*" wins even when it
        // comes second.
        for (const auto& [name, value] : dispositionParameters(contentDisposition)) {
            if (name == "filename*" && !extended) {
                if (auto decoded = extendedValue(value)) extended = fileName(*decoded);
            } else if (name == "filename" && !plain) {
                plain = fileName(value);
            }
        }
        if (extended) return *extended;
        if (plain) return *plain;
    }
    if (auto name = fileName(lastPathComponent(url))) return *name;
    return "Unknown";
}

URLResponse responseFromHeaderBlock(const std::string& url, std::string_view block)
{
    URLResponse response;
    response.url = url;
    // The lines of the block, folded continuations joined to the line before.
    std::vector<std::string> lines;
    // Each turn takes one line off the front; a last line without a newline is taken whole and
    // empties the block.
    while (!block.empty()) {
        size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank line is never continued, so an indented line after it stands alone instead of
        // joining the headers above.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty() && !lines.back().empty()) {
            // Appended piece by piece: GCC 12 falsely reports an overlapping copy (-Wrestrict)
            // for " " + string.
            lines.back() += ' ';
            lines.back() += trimmed(line);
        } else {
            lines.emplace_back(line);
        }
    }
    for (const std::string& line : lines) {
        std::string_view text(line);
        if (text.substr(0, 5) == "HTTP/") {
            // A new response begins (a redirect or an interim one came before): start again.
            response = URLResponse();
            response.url = url;
            size_t space = text.find(' ');
            if (space == std::string_view::npos) continue;
            // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives
            // 404. All three must be read as a number, so "20" and "2x0" leave the status 0, and
            // the range check refuses "-12" and "099".
            std::string_view code = text.substr(space + 1, 3);
            long status = 0;
            auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
            if (error == std::errc() && end == code.data() + 3 && status >= 100 && status <= 999)
                response.statusCode = status;
            continue;
        }
        size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = trimmed(text.substr(0, colon)), value = trimmed(text.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            int64_t length = -1;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be one number: "12, 12", a negative or one too large for 64
            // bits counts as not said. A repeated field replaces the earlier one, even with -1.
            response.expectedContentLength
                = error == std::errc() && end == value.data() + value.size() && length >= 0 ? length : -1;
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            // Without a semicolon, find answers npos and the whole value is taken; "text/html;
            // charset=utf-8" gives "text/html".
            response.mimeType = std::string(trimmed(value.substr(0, value.find(';'))));
        } else if (equalsIgnoringCase(name, "Content-Disposition")) {
            response.contentDisposition = std::string(value);
        }
    }
    return response;
}

} // namespace plat
