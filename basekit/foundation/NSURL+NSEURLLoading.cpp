/*
 * Edits the path inside URL text and leaves the rest of the text alone. parse finds the offsets of
 * the path, escapedPathOf cuts it out, and withPath puts a changed path back between the untouched
 * ends. Appending and deleting work on the escaped text itself, so existing escapes stay as
 * written; standardizing and link resolving go through rewrittenPath, which unescapes the path,
 * transforms it and escapes it again. Nothing is kept between calls, though HOME, the current
 * folder and the file system can affect some results.
 */
#include "basekit/foundation/NSURL+NSEURLLoading.h"
#include "platform/foundation/FilePath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Where the path component of a URL lies: after the scheme and authority, before the query
// and fragment.
struct URLParts {
    std::string scheme; // lower case; empty for a relative URL
    // The path is the half-open range [pathStart, pathEnd) of the URL text; equal offsets mean
    // there is no path.
    size_t pathStart = 0;
    size_t pathEnd = 0;
    bool hasAuthority = false;
};

URLParts parse(const std::string& url)
{
    URLParts parts;
    size_t i = 0;
    if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
        size_t j = 1;
        while (j < url.size()
            && (std::isalnum(static_cast<unsigned char>(url[j])) || url[j] == '+' || url[j] == '-' || url[j] == '.'))
            ++j;
        // Without a ":" right after the scheme characters the text is relative and i stays 0:
        // "a/b:c" stops at "/" and has no scheme.
        if (j < url.size() && url[j] == ':') {
            for (size_t k = 0; k < j; ++k) parts.scheme += char(std::tolower(static_cast<unsigned char>(url[k])));
            i = j + 1;
        }
    }
    // Tested even without a scheme, so "//host/p" has an authority too. An authority with nothing
    // after it leaves an empty path at the end of the text.
    if (url.compare(i, 2, "//") == 0) {
        parts.hasAuthority = true;
        i = url.find_first_of("/?#", i + 2);
        if (i == std::string::npos) i = url.size();
    }
    parts.pathStart = i;
    size_t end = url.find_first_of("?#", i);
    parts.pathEnd = end == std::string::npos ? url.size() : end;
    return parts;
}

std::string escapedPathOf(const std::string& url, const URLParts& parts)
{
    return url.substr(parts.pathStart, parts.pathEnd - parts.pathStart);
}

std::string withPath(const std::string& url, const URLParts& parts, const std::string& escapedPath)
{
    return url.substr(0, parts.pathStart) + escapedPath + url.substr(parts.pathEnd);
}

std::string withoutTrailingSlash(std::string_view path) { return plat::filepath::trimmingTrailingSlashes(path); }

std::string expandTilde(const std::string& path)
{
    // Only "~" alone or "~/..." is expanded; "~name" stays as it is, as does everything when HOME
    // is unset or empty.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return path;
    return withoutTrailingSlash(home) + path.substr(1);
}

// "." and empty components out; ".." folded into its parent in absolute paths (a relative path
// keeps them, having no known parent).
std::string standardize(const std::string& input)
{
    std::string path = expandTilde(input);
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> kept;
    size_t start = 0;
    // The bound is inclusive so that the piece after the last "/" is visited too; start then
    // becomes size + 1 and ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        // Folding is by text alone, without looking at links. "/a/./b/../c" keeps a, then a and b,
        // drops b and ends as "/a/c"; a ".." at the root has nothing to drop and vanishes.
        if (name == ".." && absolute) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(name));
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
    // A relative path whose pieces all dropped out becomes ".", so the result is never empty.
    return out.empty() ? std::string(absolute ? "/" : ".") : out;
}

std::string resolveLinks(const std::string& input)
{
    std::string path = expandTilde(input);
    // A relative path is not resolved against the current folder; it comes back with at most its
    // tilde expanded.
    if (path.empty() || path[0] != '/') return path;
    std::error_code error;
    // The weak form accepts a path whose tail does not exist: the existing front part has its
    // links resolved and the rest is normalized as text. If even that fails, the purely textual
    // form is the answer.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return standardize(path);
    return withoutTrailingSlash(resolved.string());
}

// The last component of an escaped path (without a trailing "/"), and where it starts.
std::string lastComponent(const std::string& escapedPath, size_t* startOut = nullptr)
{
    std::string path = withoutTrailingSlash(escapedPath);
    if (path == "/") {
        if (startOut) *startOut = 0;
        return path;
    }
    // The search runs on escaped text, so a "%2F" within a name does not split it. Trimming takes
    // characters from the end only, which keeps the start offset valid in the caller's untrimmed
    // path.
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (startOut) *startOut = start;
    return path.substr(start);
}

// Any path that cannot be decoded, such as one with a malformed escape, leaves the URL as it was.
// The path handed to the transform has lost its trailing "/", so a folder URL comes back without
// one.
std::string rewrittenPath(const std::string& url, std::string (*transform)(const std::string&))
{
    if (!NSEURLIsFileURL(url)) return url;
    URLParts parts = parse(url);
    if (parts.pathEnd == parts.pathStart) return url;
    std::optional<std::string> path = NSEURLPath(url);
    if (!path) return url;
    return withPath(url, parts, NSEURLEscapePath(transform(*path)));
}

} // namespace

std::string NSEURLEscapePath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    // The byte must be unsigned for the shift and the table index below. "%", "?" and "#" are
    // escaped, so a name cannot end the path early; text that is already escaped gets escaped
    // again, "%20" becoming "%2520".
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> NSEURLUnescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits are checked before std::stoi, which therefore cannot throw here. "%4" at the
        // end of the text is malformed, while "%41" gives "A".
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

bool NSEURLIsFileURL(const std::string& url) { return parse(url).scheme == "file"; }

std::optional<std::string> NSEFileURLWithPath(const std::string& path, bool isDirectory)
{
    if (path.empty()) return std::nullopt;
    std::string absolute = path;
    // A relative path is only joined to the current folder; "." and ".." in it are kept. The call
    // fails if that folder cannot be read.
    if (absolute[0] != '/') {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        if (error) return std::nullopt;
        absolute = (current / path).string();
    }
    std::string url = "file://" + NSEURLEscapePath(absolute);
    if (isDirectory && url.back() != '/') url += '/';
    return url;
}

std::optional<std::string> NSEFileURLWithPathComponents(const std::vector<std::string>& components)
{
    std::string path;
    for (const std::string& component : components) {
        if (component.empty()) continue;
        if (path.empty())
            path = component;
        else
            path += (path.back() == '/' || component.front() == '/' ? "" : "/") + component;
    }
    // Slashes are added only where neither side has one: "/", "tmp", "a" grow to "/", "/tmp",
    // "/tmp/a". Empty components are skipped, and a list with nothing else gives nullopt.
    if (path.empty()) return std::nullopt;
    return NSEFileURLWithPath(withoutTrailingSlash(path));
}

std::optional<std::string> NSEURLPath(const std::string& url)
{
    if (!NSEURLIsFileURL(url)) return std::nullopt;
    URLParts parts = parse(url);
    std::optional<std::string> path = NSEURLUnescape(escapedPathOf(url, parts));
    if (!path || path->empty()) return std::nullopt;
    return withoutTrailingSlash(*path);
}

std::optional<std::vector<std::string>> NSEURLPathComponents(const std::string& url)
{
    std::optional<std::string> path = NSEURLPath(url);
    if (!path) return std::nullopt;
    return plat::filepath::components(*path);
}

std::string NSEURLLastPathComponent(const std::string& url)
{
    URLParts parts = parse(url);
    std::string path = escapedPathOf(url, parts);
    if (path.empty()) return {};
    // The component is cut out before unescaping, so "/x/a%2Fb" answers "a/b" rather than "b". A
    // malformed escape gives "".
    return NSEURLUnescape(lastComponent(path)).value_or(std::string());
}

std::string NSEURLPathExtension(const std::string& url)
{
    return plat::filepath::extension(NSEURLLastPathComponent(url));
}

std::optional<std::string> NSEURLByAppendingPathComponent(
    const std::string& url, const std::string& component, bool isDirectory)
{
    URLParts parts = parse(url);
    std::string path = escapedPathOf(url, parts);
    if (path.empty() && !parts.hasAuthority) return std::nullopt;
    if (path.empty() || path.back() != '/') path += '/';
    // A "/" inside the component is not escaped, so "a/b" adds two levels.
    path += NSEURLEscapePath(component);
    if (isDirectory && path.back() != '/') path += '/';
    return withPath(url, parts, path);
}

std::optional<std::string> NSEURLByDeletingLastPathComponent(const std::string& url)
{
    URLParts parts = parse(url);
    std::string path = escapedPathOf(url, parts);
    if (path.empty()) return std::nullopt;
    // The root has no parent and is returned unchanged. Otherwise the parent keeps its "/", "/a/b"
    // giving "/a/", and a single relative name gives "./".
    if (withoutTrailingSlash(path) == "/") return url;
    size_t start = 0;
    lastComponent(path, &start);
    return withPath(url, parts, start == 0 ? std::string("./") : path.substr(0, start));
}

std::optional<std::string> NSEURLByAppendingPathExtension(const std::string& url, const std::string& extension)
{
    URLParts parts = parse(url);
    std::string path = escapedPathOf(url, parts);
    std::string core = withoutTrailingSlash(path);
    if (core.empty() || core == "/") return std::nullopt;
    // The folder mark is taken off and put back after the extension: "/a/" with "txt" becomes
    // "/a.txt/".
    bool directory = path.back() == '/';
    return withPath(url, parts, core + "." + NSEURLEscapePath(extension) + (directory ? "/" : ""));
}

std::optional<std::string> NSEURLByDeletingPathExtension(const std::string& url)
{
    URLParts parts = parse(url);
    std::string path = escapedPathOf(url, parts);
    if (path.empty()) return std::nullopt;
    bool directory = path.size() > 1 && path.back() == '/';
    std::string core = withoutTrailingSlash(path);
    size_t start = 0;
    std::string last = lastComponent(core, &start);
    // Without an extension the original text is returned, not a rebuilt one. Otherwise the
    // extension is cut from the escaped name, which needs no second escaping, and a folder's "/"
    // is put back.
    if (plat::filepath::extension(last).empty()) return url;
    return withPath(
        url, parts, core.substr(0, start) + plat::filepath::deletingExtension(last) + (directory ? "/" : ""));
}

std::string NSEURLByStandardizingPath(const std::string& url) { return rewrittenPath(url, standardize); }

std::string NSEURLByResolvingSymlinksInPath(const std::string& url) { return rewrittenPath(url, resolveLinks); }
