// Unique file names for recordings.
#pragma once

#include <string>

// base + "." + extension (no dot for an empty extension) when no file is there; otherwise the
// base's last component gets " n" appended, n one more than a non-zero number it ends with, else
// 1, and the test starts again.
std::string audioCreateUniqueFilenameExtension(const std::string& base, const std::string& extension);
