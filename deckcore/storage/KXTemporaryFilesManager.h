// Names for the files the system makes for itself (bytes written out so a movie can be opened,
// flattened movies, copies taken while a package is written, files taken out of a zip package)
// in one folder of the process, and a use count per file: when the last holder unregisters a
// file, it is removed; at quit the whole folder goes.
//
// Counts are kept per canonical full path (the real path of the file's folder plus its name),
// not per file name: a user's own file that merely shares the name of a temporary one is never
// counted with it, so unregistering the temporary file can never remove the user's file.
//
// Every operation locks, so the save thread may register and unregister too.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class KXTemporaryFilesManager : public plat::Object {
    QUOR_OBJECT(KXTemporaryFilesManager, plat::Object)
public:
    // The one manager of the process, made on first use and never freed.
    static KXTemporaryFilesManager* sharedTemporaryFilesManager();

    // The process's folder: the system's temporary folder joined with a new UUID text, made
    // (private to the user) on first use. Nothing when it cannot be made; the next call tries
    // a new name.
    static std::optional<std::string> tempFolderPath();
    // A new UUID in its canonical text.
    static std::string generatedUID();
    // The folder joined with a new UUID text, plus "." and the extension when one is given
    // (not empty). The file is not made. Nothing without a folder.
    static std::optional<std::string> generatedTempFilePathWithExtension(std::string_view extension);
    static std::optional<std::string> generatedTempFilePath() { return generatedTempFilePathWithExtension({}); }

    // The counting operations are the shared manager's (a class and its instance cannot share
    // an operation's name here): sharedTemporaryFilesManager()->registerTempFileAtPath(path).

    // Registers the path once more when it is registered already (a second holder of a
    // temporary file); nothing for any other path.
    static void registerIfFileIsTemp(const std::string& path);
    // Removes the folder with everything in it and forgets it, so a later use makes a new one.
    // The counts stay.
    static void clean();

    // MARK: The counts

    // One more use of the file.
    void registerTempFileAtPath(const std::string& path);
    // One use less; the file is removed from the disk (errors ignored) when this was its last
    // registered use. A path never registered is left alone.
    void unregisterTempFileAtPath(const std::string& path);
    bool containsTempFileAtPath(const std::string& path) const;
    // A holder's file was moved: one use goes from the old path to the new one, and nothing is
    // removed (whatever now stands at the old path is someone else's).
    void moveTempFileRegistration(const std::string& from, const std::string& to);
    // The registered uses of the file (0 when none).
    uint64_t useCountOfTempFileAtPath(const std::string& path) const;

    // The key a path is counted under: its folder's real path (symbolic links and "." and ".."
    // worked out) joined with its name. A folder that cannot be resolved (it is gone) leaves the
    // path absolute and lexically normalized.
    static std::string canonicalPath(std::string_view path);

private:
    KXTemporaryFilesManager() = default;

    mutable std::mutex lock_;
    std::unordered_map<std::string, uint64_t> files_;
};
