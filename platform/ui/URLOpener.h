// Opening a URL with the user's default application for it (a browser, a mail program).
//
// Only web and mail addresses and places ("geo:") are opened: URLs come from stored documents
// (object comments, hypertext links), and a `file:` URL or a scheme with a local handler would let
// a document start programs on the user's machine. Every URL passes `isOpenableURL` before any backend
// sees it, the one tests install included.
//
//   if (!plat::openURL("https://example.org/")) ...   // refused, or nothing could open it
#pragma once

#include <functional>
#include <string>

namespace plat {

// Whether `url` may be opened: non-empty UTF-8 without control characters or spaces, with a
// scheme of http, https or mailto (in any case), or a place "geo:LAT,LON" or "geo:LAT,LON,ALT"
// (decimal numbers, latitude -90..90, longitude -180..180, finite altitude; ";" parameters
// such as ";u=35" may follow).
bool isOpenableURL(const std::string& url);

// Opens `url` with the default application for its scheme (GIO's
// g_app_info_launch_default_for_uri). Answers false, without calling anything, for a URL that
// `isOpenableURL` refuses, and false when no application took it.
bool openURL(const std::string& url);

// Replaces the backend for tests: the function is called, with the URL unchanged, instead of GIO
// (after the same refusal rules). An empty function puts GIO back.
void setURLOpenerForTesting(std::function<bool(const std::string&)> opener);

} // namespace plat
