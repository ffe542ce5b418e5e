// The file and folder operations that the document layer, the media library, the importers and
// the actions need beyond the platform's: folders with their parents, removing folder trees,
// readability and writability tests that report errors, the free-space test before reading a
// document, file kinds, the user's Trash, and copying files.
//
// Paths are POSIX path strings. Operations that can fail answer NO and fill an optional
// `plat::Error` (the POSIX domain with errno's code, or GIO's domain for the Trash, and the path
// under "NSFilePath"); the access tests answer the system's file errors (codes 257 and 20022)
// with their "Alerts" texts.
//
// Linux has no HFS file types, resource forks, aliases or Launch Services flags: file types
// come from extensions, a file's "resource fork" is its extended attributes in the user
// namespace (where copies from Mac volumes keep it), no file is an alias, and a file is
// invisible when its name begins with "." or its folder's ".hidden" list names it (the
// freedesktop convention).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>

// Codes of the file errors the access tests answer.
inline constexpr int64_t KXFileNotReadableErrorCode = 257;
inline constexpr int64_t KXNotEnoughFreeSpaceErrorCode = 20022;
// Reading a document needs at least this much free space in the temporary folder's volume.
inline constexpr uint64_t KXMinimumFreeSpaceForReading = 104857600; // 100 MiB

// MARK: Folders

// Without intermediates: makes the one folder (failing when something exists at the path).
// With them: makes every missing folder along the path and answers YES when at least one was
// made, NO when all existed already or one could not be made (a component that exists as
// anything but a folder fails). `attributes` may give "NSFilePosixPermissions" for the folders
// made (else 0777 less the process's umask).
[[nodiscard]] bool createDirectoryAtPathAttributesCreateIntermediate(
    const std::string& path, const plat::Dictionary* attributes, bool createIntermediate, plat::Error* error = nullptr);
// Removes the folder and everything in it; symbolic links inside are removed, never followed,
// and a link at `path` itself is refused (it is no folder). Stops at the first entry that
// cannot be removed and answers NO; an empty folder is removed at once.
[[nodiscard]] bool removeDirectoryAtPath(const std::string& path, plat::Error* error = nullptr);

// MARK: Access tests

// Whether the file or folder is readable; when it is not, the file error 257 for the path goes
// to `error` and, with `showAlert`, to the shared error manager (shown modally).
bool quorIsReadableFileAtPathShowAlertError(const std::string& path, bool showAlert, plat::Error* error = nullptr);
// NO for no path (empty), else the readability test.
bool quorIsFileReadableAtPath(const std::string& path);
// Whether a file can be written at `path`: the file must be writable when it exists, and its
// folder must exist as a folder and be writable (its writability goes to `directoryWritable`,
// NO when the folder does not exist: a file cannot be written there).
bool quorIsFileWritableAtPathDirectory(const std::string& path, bool* directoryWritable);
bool quorIsFileWritableAtPath(const std::string& path);
// Without `checkDirectory`: the file part only (writable, or absent).
bool quorIsFileWritableAtPathCheckDirectory(const std::string& path, bool checkDirectory);

// The folder for temporary files: $TMPDIR when it is an absolute path, else "/tmp".
std::string quorSystemTemporaryFolder();
// The bytes free for this user on the volume of `path`; nothing when it cannot be asked.
std::optional<uint64_t> quorFreeSpaceAtPath(const std::string& path);
// Whether that much free space is enough to read a document (100 MiB or more).
inline bool quorIsFreeSpaceEnoughForReading(uint64_t freeBytes) { return freeBytes >= KXMinimumFreeSpaceForReading; }
// YES when the temporary folder's volume has enough free space to read a document; otherwise
// (also when the volume cannot be asked) NO with the file error 20022 for `path`. `document` is
// not used.
bool quorIsFileAbleToReadFromPathDocumentError(
    const std::string& path, const plat::Object* document, plat::Error* error = nullptr);

// MARK: File kinds

// Nothing when the file does not exist or is not readable; else the path's extension in lower
// case ("" when it has none).
std::optional<std::string> quorFileTypeAtPath(const std::string& path);
// Whether the extension (or, without one, the file type) is one the text layer reads as text:
// txt, text, rtf, rtfd, html, htm, xhtml, xml, doc, docx, odt, wordml, webarchive.
bool quorIsTextForPath(const std::string& path);
// YES for a name beginning with "." (without looking at the disk), a name listed in its
// folder's ".hidden" file, and a path where there is no item at all (nothing to show).
bool quorIsFileInvisibleAtPath(const std::string& path);
// Linux has no alias files (symbolic links are no aliases here): always NO and nothing.
bool isQuorAliasAtPath(const std::string& path);
std::optional<std::string> quorResolveAliasAtPath(const std::string& path);

// MARK: Classic Mac files

// The data fork's size is the file's size; the resource fork's is the size of the resource
// fork a Mac copy left as the extended attribute "user.com.apple.ResourceFork" (0 without).
// NO for folders and for paths that cannot be read.
bool forkSizesAtPathDataLogicalSizeRsrcLogicalSize(
    const std::string& path, uint64_t* dataLogicalSize, uint64_t* rsrcLogicalSize);
// Resource types cannot be read without the Resource Manager: 0.
int resourceTypesCountAtPath(const std::string& path);
// Copies a regular file with its permission bits, modification time and user extended
// attributes (its "resource fork") into the destination's folder under the destination's last
// component (the source's name when `destination` ends with "/"). Never replaces an existing
// item nor writes through a link; a partial copy is removed. NO with `error` on failure.
[[nodiscard]] bool copyFileWithResForkToPath(
    const std::string& source, const std::string& destination, plat::Error* error = nullptr);

// MARK: The Trash

// The user's Trash folder (the freedesktop home trash, $XDG_DATA_HOME/Trash as GIO sees it),
// whether or not it exists yet.
std::optional<std::string> quorUserTrashFolder();
// Moves the item to the Trash through GIO (the home trash, or the trash of the item's volume),
// with its restore information. The name in the Trash is always unique (GIO numbers a repeated
// name, "Report.2.txt"), so nothing trashed before is ever removed; `createUniqueFileInTrash` is
// kept for callers and has no other effect. NO with `error` when the item could not be trashed.
[[nodiscard]] bool moveFileToUserTrashCreateUniqueFileInTrash(
    const std::string& path, bool createUniqueFileInTrash, plat::Error* error = nullptr);
