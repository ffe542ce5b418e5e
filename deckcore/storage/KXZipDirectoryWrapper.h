// A folder of an archive's tree (and of a package being saved) that can also write itself out
// as a plain folder. Writing goes through the platform's folder writing, which makes every item
// by name inside a folder it made itself and, when asked to write atomically, swaps the whole
// folder into place at the end.
#pragma once

#include "platform/foundation/FileWrapper.h"

class KXZipDirectoryWrapper : public plat::FileWrapper {
    QUOR_OBJECT(KXZipDirectoryWrapper, plat::FileWrapper)
public:
    KXZipDirectoryWrapper()
        : plat::FileWrapper(Kind::Directory)
    {
    }
    static plat::Ref<KXZipDirectoryWrapper> directoryWrapper(const std::string& preferredFilename = {});

    // Writes the folder and its children at `path`; `updateFilenames` sets each child's file
    // name to the name it was written under.
    [[nodiscard]] bool writeToFile(
        const std::string& path, bool atomically, bool updateFilenames, plat::Error* error = nullptr);

protected:
    ~KXZipDirectoryWrapper() override;
};
