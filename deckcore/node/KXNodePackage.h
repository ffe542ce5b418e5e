// A node tree stored as a folder on disk: opening reads the folder's wrapper and the root's own
// file only; saving writes back only what differs from what is on disk.
//
// Saving brings the item at the path in line with the tree's wrapper (`fileWrapperRepresentation`
// of the root): entries that are new or changed are written, each one atomically (built beside
// and swapped in), entries that are gone are removed last, and everything else is left alone.
// Subtrees that were never loaded since they were read from (or saved to) that same place cost
// nothing at all; the files of loaded nodes whose bytes did not change are not rewritten either.
// A path where nothing exists yet is written whole, atomically.
//
// An incremental save replaces file by file: an interruption leaves every file whole, but the
// package may then hold some entries of the new state and some of the old.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <cstddef>
#include <string>
#include <vector>

class KXNode;

class KXNodePackage {
public:
    struct Statistics {
        size_t itemsWritten = 0; // files, folders and links written (a folder written whole counts once)
        size_t entriesRemoved = 0; // entries on disk that the tree no longer holds
        size_t itemsCompared = 0; // items on disk compared with the wrapper
        size_t subtreesSkipped = 0; // unloaded subtrees known to match the disk
    };

    // Reads the item at `path` and makes the root node from its own file (of the class the file
    // names, else of `receiver`). Answers null and fills the error (code 259 naming the file for
    // a stored node that cannot be read) on failure.
    [[nodiscard]] static plat::Ref<KXNode> openRootNodeAtPath(
        const plat::Class& receiver, const std::string& path, plat::Object* provider, plat::Error* error);

    // Writes the tree of `root` at `path`. Fails before touching the disk when a node's
    // dictionary cannot be written as a property list.
    [[nodiscard]] static bool saveRootNodeToPath(
        KXNode* root, const std::string& path, plat::Error* error, Statistics* statistics = nullptr);

    // The problems met reading the loaded part of a tree (entries kept as read, weights that
    // could not be used), in tree order.
    static std::vector<plat::Error> readingProblemsInTree(KXNode* root);
};
