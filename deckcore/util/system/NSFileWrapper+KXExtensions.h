// File wrappers that carry one property-list dictionary (every node file of a stored stack is
// one), and file-wrapper trees walked by path. The wrapper class is the platform's
// `plat::FileWrapper`.
//
//   auto wrapper = fileWrapperWithQuorDictionary(plat::Value::dict({{"name", "Card"}}));
//   plat::Value again = quorDictionaryRepresentation(*wrapper);   // {"name" = "Card"}
#pragma once

#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

// What a folder wrapper put in front of a child's name to make it unique, ending its prefix.
inline constexpr const char* KXFileWrapperUniquingMarker = "__#$!@%!#__";

// The dictionary a regular file wrapper holds as a property list (XML, binary or old text
// form); null when the contents are empty, are no property list, or hold something other than
// a dictionary at the root.
plat::Value quorDictionaryRepresentation(const plat::FileWrapper& wrapper);
// A regular file wrapper holding the dictionary as an XML property list (empty contents for a
// null value); null when the value is neither null nor a dictionary, or cannot be written as a
// property list.
plat::Ref<plat::FileWrapper> fileWrapperWithQuorDictionary(const plat::Value& dictionary);

// The preferred file name without a uniquing prefix: the name itself without the marker, the
// part after it when it occurs once, the whole name when it occurs more than once.
std::string originalPreferredQuorFilename(const plat::FileWrapper& wrapper);

// The wrapper reached by looking each "/"-separated component up among the children, starting
// at `wrapper`; null when a component is missing. Empty components are skipped.
plat::FileWrapper* quorWrapperForPath(plat::FileWrapper& wrapper, const std::string& path);

// The paths of all regular (non-folder) descendants, each the root path joined with the
// preferred names down to it; folders are walked, links count as files. In the order of the
// children (by name).
std::vector<std::string> quorWrapperContents(const plat::FileWrapper& wrapper);
std::vector<std::string> quorWrapperContentsWithRootWrapperPath(
    const plat::FileWrapper& wrapper, const std::string& rootPath);
