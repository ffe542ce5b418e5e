// The import's debug mode: switched on by a flag file of the user's own in the temporary folder,
// it leaves the parse's results beside the stack and the raw bodies of pictures, icons, sounds
// and plug-in actions in fixed folders of the temporary folder. The temporary folder is shared
// with other users, so nothing there is trusted: a flag of another user, a link, or a folder of
// another user or open to others is not used.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>

// The flag file and the dump folders of the debug mode.
inline constexpr const char* KXOldFormatDebugFlagPath = "/tmp/KXDebug.flag";

// Whether `flagPath` is a regular file (not a link) that belongs to the user running the import.
bool KXOldFormatDebugFlagIsSet(const std::string& flagPath = KXOldFormatDebugFlagPath);
// The dump folder `path`, made (mode 0700) when missing; nothing when it is a link, not a folder,
// or another user's. A folder of the user's own that others can reach is closed to them first.
std::optional<std::string> KXOldFormatDebugFolder(const std::string& path);
// A name from the stack (a resource's name) as a file name: every "/" made "_", and "." and ".."
// made "_", so that it names a file inside the folder.
std::string KXOldFormatDebugFileName(std::string name);
// Writes `bytes` as `name` (made a file name first) in the dump folder `folder`: a new file of the
// user's own (mode 0600), never through a link. False when the folder cannot be used or the write
// fails.
bool KXOldFormatWriteDebugFile(const std::string& folder, const std::string& name, const plat::Data& bytes);
