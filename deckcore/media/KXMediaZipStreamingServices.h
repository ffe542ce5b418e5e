// What writing a media item into a zip package asks of the layers beside and above the media
// library: whether the user may be asked for a replacement of a file that cannot be read (the
// document controller's answer), the file the user then chooses (the open panel's), and the
// self-contained copy of a movie that refers to other files (the media saver's flattening).
//
// The layers that own these install their services; until then the defaults stand for "no
// document is open" (so nobody is asked while writing), "the panel was cancelled", and
// flattening by copying: a Linux file carries no references to data outside it, so the copy is
// already self-contained. Tests install doubles. Main thread only, like the items.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXMediaZipStreamingServices {
public:
    // The save operation type of a document writing an autosave: nobody is asked then.
    static constexpr int AutosaveOperation = 3;

    virtual ~KXMediaZipStreamingServices() = default;

    // Whether the shared document controller has at least one document open.
    virtual bool hasOpenDocuments() { return false; }
    // `currentSaveOperationType` of the controller's first document.
    virtual int firstDocumentCurrentSaveOperationType() { return 0; }
    // Runs a single-selection open panel in `folder` with `fileName` preset, allowing files of
    // `mediaType` only: the chosen file, or nothing when the panel was cancelled.
    virtual std::optional<std::string> chooseReplacementFile(
        const std::string& folder, const std::string& fileName, const std::string& mediaType)
    {
        return std::nullopt;
    }
    // A new temporary file holding the movie at `path` with nothing left outside it (the same
    // extension); nothing when it cannot be made.
    virtual std::optional<std::string> pathToFlattenMediaAtPath(const std::string& path);
    // A new temporary movie file ("mov") of the bytes; nothing when it cannot be made.
    virtual std::optional<std::string> pathToFlattenMediaForData(const plat::Data& data);

    // The services in use (never null). `install` answers the previous ones; null puts the
    // defaults back.
    static KXMediaZipStreamingServices& current();
    static KXMediaZipStreamingServices* install(KXMediaZipStreamingServices* services);
};
