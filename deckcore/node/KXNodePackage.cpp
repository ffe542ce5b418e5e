#include "deckcore/node/KXNodePackage.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/FileWrapper.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// A save that fails on the disk itself (a folder that cannot be read, an entry that cannot be
// removed...).
plat::Error diskError(int posixError, const std::string& path, const std::string& what)
{
    return plat::fileOperationError(plat::FileWriteUnknownError, posixError, path, what);
}

// Brings the disk in line with a wrapper tree, writing only what differs.
struct Synchronizer {
    KXNodePackage::Statistics statistics;
    plat::Error* error = nullptr;
    // The tree was last read from or saved to the place being written: unloaded subtrees
    // whose wrappers are known to match their place on disk as of that reading or save are
    // left alone.
    bool trustDiskPaths = false;
    uint64_t generation = 0;

    bool write(plat::FileWrapper* wrapper, const std::string& path)
    {
        ++statistics.itemsWritten;
        return wrapper->writeToPath(path, plat::FileWrapper::WritingAtomic, error);
    }

    bool item(KXNode* node, plat::FileWrapper* wrapper, const std::string& path)
    {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                plat::setError(error, diskError(errno, path, "examined"));
                return false;
            }
            return write(wrapper, path);
        }
        if (wrapper->isDirectory() && S_ISDIR(st.st_mode)) return folder(node, wrapper, path);
        ++statistics.itemsCompared;
        if (!wrapper->isDirectory() && wrapper->matchesContentsOfPath(path)) return true;
        return write(wrapper, path);
    }

    bool folder(KXNode* node, plat::FileWrapper* wrapper, const std::string& path)
    {
        std::unordered_map<const plat::FileWrapper*, KXNode*> nodes;
        if (node && node->areChildrenLoaded())
            for (const auto& child : node->quorLoadedNodeEnumerator())
                if (child->fileWrapper()) nodes.emplace(child->fileWrapper(), child.get());

        // What is new or changed first; what is gone last, so that an interruption loses
        // nothing that the tree still holds.
        for (const auto& [name, child] : wrapper->fileWrappers()) {
            const std::string childPath = path + "/" + name;
            auto found = nodes.find(child.get());
            KXNode* childNode = found == nodes.end() ? nullptr : found->second;
            if (trustDiskPaths && childNode && !childNode->areChildrenLoaded())
                if (KXNodeStorageRecord* record = childNode->storageRecordIfPresent();
                    record && record->diskPath == childPath && record->diskGeneration == generation) {
                    ++statistics.subtreesSkipped;
                    continue;
                }
            if (!item(childNode, child.get(), childPath)) return false;
        }

        plat::ScopedFd dirFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dirFd) {
            plat::setError(error, diskError(errno, path, "opened"));
            return false;
        }
        int listFd = ::dup(dirFd.fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0) ::close(listFd);
            plat::setError(error, diskError(errno, path, "read"));
            return false;
        }
        std::vector<std::string> gone;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != ".." && !wrapper->fileWrapperNamed(name)) gone.push_back(std::move(name));
        }
        ::closedir(dir);
        for (const std::string& name : gone) {
            plat::Error removal;
            if (!plat::filepath::removeTreeAt(
                    dirFd.fd, name, path + "/" + name, plat::filepath::TreeRemoval::Forced, &removal)) {
                plat::setError(error, diskError(int(removal.code), path + "/" + name, "removed"));
                return false;
            }
            ++statistics.entriesRemoved;
        }
        return true;
    }
};

// Each reading and save of a tree (main thread only).
uint64_t nextGeneration()
{
    static uint64_t generation = 0;
    return ++generation;
}

// After a save: every node reached through loaded nodes matches its place on disk.
void markDiskPaths(KXNode* node, const std::string& path, uint64_t generation)
{
    KXNodeStorageRecord* record = node->storageRecord();
    record->diskPath = path;
    record->diskGeneration = generation;
    if (!node->areChildrenLoaded() || !node->fileWrapper() || !node->fileWrapper()->isDirectory()) return;
    for (const auto& child : node->quorLoadedNodeEnumerator()) {
        if (!child->fileWrapper()) continue;
        std::string key = node->fileWrapper()->keyForFileWrapper(child->fileWrapper());
        if (!key.empty()) markDiskPaths(child.get(), path + "/" + key, generation);
    }
}

} // namespace

plat::Ref<KXNode> KXNodePackage::openRootNodeAtPath(
    const plat::Class& receiver, const std::string& path, plat::Object* provider, plat::Error* error)
{
    plat::Ref<plat::FileWrapper> wrapper = plat::FileWrapper::readFromPath(path, 0, error);
    if (!wrapper) return {};
    plat::Error problem;
    plat::Ref<KXNode> root
        = KXNode::rootNodeWithFileWrapperExplicitNodeDataProviderError(receiver, wrapper.get(), provider, &problem);
    if (!root) {
        // The problem names the file from the package down: name it from where it is.
        if (const plat::Value* file = problem.userInfo.find(plat::FilePathErrorKey); file && file->isString())
            problem.userInfo.set(plat::FilePathErrorKey,
                plat::Value(plat::filepath::appending(plat::filepath::parent(path), file->asString())));
        plat::setError(error, std::move(problem));
        return {};
    }
    root->storageRecord()->diskPath = path;
    root->storageRecord()->diskGeneration = nextGeneration();
    return root;
}

bool KXNodePackage::saveRootNodeToPath(
    KXNode* root, const std::string& path, plat::Error* error, Statistics* statistics)
{
    if (!root || path.empty()) {
        plat::setError(error, plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError, "nothing to save"));
        return false;
    }
    plat::Ref<KXNode> keep(root);
    KXNodeStorageRecord* record = root->storageRecordIfPresent();
    const std::string previous = record ? record->diskPath : std::string();
    const uint64_t previousGeneration = record ? record->diskGeneration : 0;
    // Saved somewhere else, the files never read would be copied from where they were read; they
    // are read now, so that the tree no longer depends on the old place.
    if (!previous.empty() && previous != path && root->fileWrapper()) KXLoadLazilyReadContents(root->fileWrapper());

    plat::Ref<plat::FileWrapper> wrapper(root->fileWrapperRepresentation());
    for (const auto& node : root->quorDeepLoadedNodeEnumerator())
        if (KXNodeStorageRecord* r = node->storageRecordIfPresent(); r && r->writingProblem && !node->isTemporary()) {
            plat::setError(error, *r->writingProblem);
            return false;
        }
    if (!wrapper) {
        plat::setError(error,
            plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError, "The node tree has nothing to store."));
        return false;
    }

    Synchronizer synchronizer;
    synchronizer.error = error;
    synchronizer.trustDiskPaths = !previous.empty() && previous == path;
    synchronizer.generation = previousGeneration;
    bool ok;
    KXNodeStorageRecord* after = root->storageRecordIfPresent();
    if (synchronizer.trustDiskPaths && !root->areChildrenLoaded() && after && after->diskPath == path) {
        // Nothing was loaded and nothing changed: the package stays as it is.
        ++synchronizer.statistics.subtreesSkipped;
        ok = true;
    } else {
        ok = synchronizer.item(root, wrapper.get(), path);
    }
    if (statistics) *statistics = synchronizer.statistics;
    if (ok) markDiskPaths(root, path, nextGeneration());
    return ok;
}

std::vector<plat::Error> KXNodePackage::readingProblemsInTree(KXNode* root)
{
    std::vector<plat::Error> problems;
    if (!root) return problems;
    for (const auto& node : root->quorDeepLoadedNodeEnumerator())
        if (KXNodeStorageRecord* record = node->storageRecordIfPresent())
            problems.insert(problems.end(), record->problems.begin(), record->problems.end());
    return problems;
}
