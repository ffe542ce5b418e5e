// What the web export's writers share: the file name under which a media item is written.
#pragma once

#include <string>

class KXNewMedia;

class KXHTML5ExporterHelper {
public:
    KXHTML5ExporterHelper() = delete;

    // The item's UID in lower case with the extension of its media type (a quoted four-character
    // type through the media type table; "aac" written "m4a"); the bare UID without a type; empty
    // without an item or UID.
    static std::string JSonCorrectFilenameForMedia(const KXNewMedia* media);
};
