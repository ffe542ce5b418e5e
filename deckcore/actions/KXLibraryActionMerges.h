// The merges of the action library's exclusive kinds when several card objects are flattened
// into one picture (KXCard's flattening copies the first action of a kind and folds the later
// ones into that copy). Until the library brings these kinds, their actions keep their stored
// values as read; the merges work on those values, in the form stacks store them:
//
//   board watcher   "digitalPinConfigurationRangeMappingsAsStringsDictionary" and
//                   "analogPinConfigurationRangeMappingsAsStringsDictionary": UID text ->
//                   {pin "%d" -> packed range "%d"}; a range packs the pin mode in its low byte,
//                   the start in the 12 bits above it and the end from bit 20 up
//   speech          "objectUIDs": stored UIDs
//   lister, stepper "buttonUIDs": stored UIDs
//
// Each function answers the receiver's new value, or nothing when the merge changes nothing.
// `replaced` holds the UID texts of the flattened objects, `byPriority` the same in priority
// order, `image` the picture's UID text. UIDs compare by their canonical text, so that the case
// a file wrote them in does not matter. Values that are not of the stored form (a damaged file)
// are passed over: the receiver keeps what it has.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KXLibraryActionMerges {

using UIDSet = std::set<std::string>;

// The canonical text of a UID given as text, as a stored UID dictionary or as a UID object;
// empty when the value names no UID.
std::string UIDText(const plat::Value& value);
UIDSet canonicalUIDs(const std::vector<std::string>& uids);

// One of the two pin mappings of the board watcher.
std::optional<plat::Value> mergedPinMappings(const plat::Value& mine, const plat::Value& other, const UIDSet& replaced);
// A packed range of the receiver and one of the other action for the same pin: with the same
// mode, the smaller start and the larger end; otherwise the receiver's.
uint32_t mergedPinRange(uint32_t mine, uint32_t other);

// Speech recognition: a replaced object's UID becomes the picture's, added once and only when the
// receiver does not name the picture yet; `imageStored` is the picture's UID in stored form.
std::optional<plat::Value> mergedSpeechObjectUIDs(
    const plat::Value& mine, const plat::Value& other, const UIDSet& replaced, const plat::Value& imageStored);
// Lister and stepper: the other's UIDs that are not replaced, appended even when present.
std::optional<plat::Value> mergedButtonUIDs(const plat::Value& mine, const plat::Value& other, const UIDSet& replaced);

// The merge of kind `actionType` (the class name) over the stored values two actions of that kind
// keep as read (`mine` changes in place). A value may be kept under its key with or without the
// collection marker; the receiver keeps the key it has. Answers whether anything changed; a kind
// that is none of the four changes nothing.
bool mergeKeptValues(const std::string& actionType, plat::Dictionary& mine, const plat::Dictionary& theirs,
    const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, const std::string& image);

} // namespace KXLibraryActionMerges
