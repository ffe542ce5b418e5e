// Files for debugging displays: a unique, private file in the temporary folder named after the
// object it shows, and opening a finished file with the desktop's default application.
//
//   if (auto path = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, "CGPathRef", path)) {
//       ... write the document into *path ...
//       CFEOpenWithDefaultApplication(*path);
//   }
//
// The file is created here (mode 0600, never reused, never followed through a link), so the
// name cannot be taken over by another user of a shared temporary folder between naming and
// writing. The name still sorts by time and tells the process, the object and what it shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Type identifiers the debugging displays write.
namespace CFETypeIdentifier {
inline constexpr const char* PDF = "com.adobe.pdf";
inline constexpr const char* PNG = "public.png";
inline constexpr const char* JPEG = "public.jpeg";
inline constexpr const char* TIFF = "public.tiff";
inline constexpr const char* PlainText = "public.plain-text";
} // namespace CFETypeIdentifier

// The preferred file name extension of a type identifier ("pdf"), or nothing for a type this
// system does not write.
std::optional<std::string> CFECopyPreferredFilenameExtension(std::string_view typeIdentifier);

// Creates an empty file in $TMPDIR (or /tmp) named
// "2024-05-01 13-45-07.123 Stackrunner[4242] CGPathRef-0x1a2b3c4d-Ab12Cd.pdf" (time, process
// name and id, `name`, the low 32 bits of `object`'s address, six random characters, the
// type's extension) and answers its path; nothing when the type is unknown or the file cannot
// be made. Characters of `name` that would leave the folder ('/') are replaced.
std::optional<std::string> CFEURLCreateTemporaryFileURLForObject(
    std::string_view typeIdentifier, std::string_view name, const void* object);

// Writes `bytes` into a file made by CFEURLCreateTemporaryFileURLForObject (without following a
// link and only when it is an ordinary file). False when it cannot.
[[nodiscard]] bool CFEWriteTemporaryFile(const std::string& path, const void* bytes, size_t count);

// Opens the file with the desktop's default application ("gio open", else "xdg-open", started
// with an argument vector) when a desktop is present ($DISPLAY or $WAYLAND_DISPLAY); otherwise
// does nothing. Reports no errors.
void CFEOpenWithDefaultApplication(const std::string& path);

// Replaces what CFEOpenWithDefaultApplication does (tests record the path instead of starting a
// viewer); an empty function puts the default back. Answers the previous handler.
using CFEOpenHandler = std::function<void(const std::string& path)>;
CFEOpenHandler CFESetOpenWithDefaultApplicationHandler(CFEOpenHandler handler);
