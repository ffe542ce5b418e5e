// The URL path operations of NSURL(NSEURLLoading), over URL text. The platform layer has no URL
// class, so these take and answer URLs as strings ("file:///Users/x/a%20b.txt",
// "https://example.com/a/b?q#f") and keep every byte outside the path component as it was.
// File URLs are the ones that name a file-system path; their path component is
// percent-escaped UTF-8.
//
//   NSEFileURLWithPath("/tmp/a b.txt")                         // "file:///tmp/a%20b.txt"
//   NSEURLByAppendingPathComponent("file:///tmp/", "x", true)  // "file:///tmp/x/"
//   NSEURLByStandardizingPath("file:///a/./b/../c?q")          // "file:///a/c?q"
//
// Operations that cannot answer (not a file URL where one is needed, no path) answer nullopt,
// as the originals answer nil.
#pragma once

#include <optional>
#include <string>
#include <vector>

// fileURLWithPath:isDirectory: a file URL for `path`, made absolute against the current folder;
// a folder's URL ends with "/". Empty path: nullopt.
std::optional<std::string> NSEFileURLWithPath(const std::string& path, bool isDirectory = false);
// fileURLWithPathComponents: the path joined from components ("/" first for an absolute one).
std::optional<std::string> NSEFileURLWithPathComponents(const std::vector<std::string>& components);
// path: the file-system path of a file URL (unescaped, without a trailing "/" except for "/").
std::optional<std::string> NSEURLPath(const std::string& url);
// Whether `url` is a file URL ("file:" scheme, case-insensitively).
bool NSEURLIsFileURL(const std::string& url);

// pathComponents: "/" then each name of the file URL's path.
std::optional<std::vector<std::string>> NSEURLPathComponents(const std::string& url);
// lastPathComponent and pathExtension (unescaped): of any URL with a path; "" when none.
std::string NSEURLLastPathComponent(const std::string& url);
std::string NSEURLPathExtension(const std::string& url);

// The path-changing operations; any URL with a hierarchical path.
std::optional<std::string> NSEURLByAppendingPathComponent(
    const std::string& url, const std::string& component, bool isDirectory = false);
std::optional<std::string> NSEURLByDeletingLastPathComponent(const std::string& url);
std::optional<std::string> NSEURLByAppendingPathExtension(const std::string& url, const std::string& extension);
std::optional<std::string> NSEURLByDeletingPathExtension(const std::string& url);

// URLByStandardizingPath / URLByResolvingSymlinksInPath: a URL that is not a file URL, or has no
// path, comes back unchanged; otherwise its path is standardized ("." and ".." and repeated
// "/" taken out, a leading "~" expanded) or has its links resolved, and is put back in place of
// the old path, every other byte unchanged.
std::string NSEURLByStandardizingPath(const std::string& url);
std::string NSEURLByResolvingSymlinksInPath(const std::string& url);

// The text forms used above: percent-escaping of a path (UTF-8; "/" and the characters a path
// may hold stay) and its inverse (nullopt for a malformed escape).
std::string NSEURLEscapePath(const std::string& path);
std::optional<std::string> NSEURLUnescape(const std::string& text);
