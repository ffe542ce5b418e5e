// The file types pictures are read from: the extensions of gdk-pixbuf's loaders (lower case,
// "jpg" and "jpeg" alike), with "pdf" (pages through Poppler). Read once per process.
#pragma once

#include <string>
#include <vector>

namespace plat {

const std::vector<std::string>& imageFileTypes();

} // namespace plat
