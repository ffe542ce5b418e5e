// What the storage of a node (KXNode+Storage.cpp) remembers between reading and saving, beside
// the node's file wrapper: made when first needed, one per node.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// User-info keys of the problem of an entry kept because it gave no node: the entry's name in its
// folder ("Card_3.kxcard"), and the dictionary its file held when it held one (what it was named
// there is how the user knows the part).
inline constexpr const char* KXUnreadEntryNameKey = "KXUnreadEntryName";
inline constexpr const char* KXUnreadEntryStoredDictionaryKey = "KXUnreadEntryStoredDictionary";

class KXNodeStorageRecord : public plat::Object {
    QUOR_OBJECT(KXNodeStorageRecord, plat::Object)
public:
    KXNodeStorageRecord() = default;

    // The node's dictionary as it was read (or last written). An inner node whose children were
    // never loaded rewrites its own file at the next save only when its dictionary has changed
    // since, and otherwise leaves its whole folder as it was read.
    std::optional<plat::Value> dictionaryAsStored;

    // The file a leaf wrote at its last save (in memory). While it is still the leaf's wrapper
    // and holds the bytes that the leaf writes now, the next save keeps it.
    plat::Ref<plat::FileWrapper> leafFileAsWritten;

    // Entries of the node's folder that have the children's extension but gave no node (not
    // readable, not a dictionary, a class that is unknown here...): they are kept in the folder
    // exactly as read and written back with it.
    std::set<std::string> keptEntryNames;

    // The problems met reading the children: one error (NSCocoaErrorDomain, code 259) per entry
    // that was kept (marked with KXUnreadEntryNameKey) or whose order weight could not be used,
    // naming the file.
    std::vector<plat::Error> problems;

    // The item on disk that the node's wrapper is known to match (set where the tree was read
    // or last saved; cleared when the wrapper changes), and the reading or save that said so.
    // Saving skips an unloaded subtree only when both still hold: a node that was out of the
    // tree at the last save (a removed card brought back by undo) may have lost its files.
    std::string diskPath;
    uint64_t diskGeneration = 0;

    // Why the node's dictionary could not be written at the last save (it kept its wrapper).
    std::optional<plat::Error> writingProblem;
};

// Reads every byte that a wrapper tree still reads lazily from disk, so that it no longer
// depends on its files: before they are removed (a removed card that undo may bring back after
// a save) or when the tree is saved somewhere else.
void KXLoadLazilyReadContents(const plat::FileWrapper* wrapper);
