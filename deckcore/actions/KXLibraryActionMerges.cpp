/*
 * Folds the stored settings of one action into those of another of the same kind, working on plain
 * dictionary values. mergeKeptValues picks the merge by class name, reads both sides through kept,
 * and lets store write a result back under the key the receiver already uses. The merges work on a
 * copy of the receiver's value and answer nothing when it would stay the same, which is where the
 * final changed flag comes from. Lookups among the replaced objects use canonical text, so that
 * set has to come from canonicalUIDs.
 */
#include "deckcore/actions/KXLibraryActionMerges.h"

#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace KXLibraryActionMerges {

namespace {

std::string canonical(const std::string& text)
{
    if (text.empty()) return text;
    plat::Ref<KXUID> uid = KXUID::UIDWithString(text);
    // Text that does not parse as a UID stays as it is, so it can still match an identical text.
    return uid ? uid->stringValue() : text;
}

// A packed range as stored ("%d", negative when the end reaches 2048); nothing for a text that
// is not a number below 2^32.
std::optional<uint32_t> packedRange(const plat::Value& value)
{
    if (value.isNumber()) return uint32_t(value.asInt());
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.asString();
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // Refuses text without digits, trailing characters and numbers outside -2^31 to 2^32 - 1, so
    // that the narrowing below loses nothing. Both the signed and the unsigned spelling of a
    // 32-bit range are accepted.
    if (end == text.c_str() || *end || errno || number >= (1LL << 32) || number < -(1LL << 31)) return std::nullopt;
    return uint32_t(number);
}

// The signed cast gives the form packedRange reads back: mode 1, start 0 and end 2048 pack to
// 0x80000001, which is stored as "-2147483647".
std::string storedRange(uint32_t range) { return plat::format("%d", { int32_t(range) }); }

const plat::Array* arrayOf(const plat::Value& value) { return value.isArray() ? &value.asArray() : nullptr; }

} // namespace

std::string UIDText(const plat::Value& value)
{
    if (value.isString()) return canonical(value.asString());
    if (auto* uid = value.asObject<KXUID>()) return uid->stringValue();
    if (value.isDictionary()) {
        const plat::Value& text = value["stringValue"];
        if (text.isString()) return canonical(text.asString());
    }
    return {};
}

UIDSet canonicalUIDs(const std::vector<std::string>& uids)
{
    UIDSet set;
    for (const std::string& uid : uids) set.insert(canonical(uid));
    return set;
}

// MARK: Board watcher

uint32_t mergedPinRange(uint32_t mine, uint32_t other)
{
    // Ranges of different pin modes cannot be joined, so the receiver's wins.
    if ((mine & 0xFF) != (other & 0xFF)) return mine;
    // For mode 1, the range 100 to 500 (524313601) merged with 50 to 400 (419443201) gives 50 to
    // 500 (524300801). The values are unsigned, so shifting down an end of 2048 or more brings in
    // no sign bits.
    const uint32_t start = std::min((mine >> 8) & 0xFFF, (other >> 8) & 0xFFF);
    const uint32_t end = std::max(mine >> 20, other >> 20);
    return (mine & 0xFF) | (start << 8) | (end << 20);
}

std::optional<plat::Value> mergedPinMappings(const plat::Value& mine, const plat::Value& other, const UIDSet& replaced)
{
    if (!other.isDictionary() || other.asDictionary().empty()) return std::nullopt;
    plat::Dictionary merged = mine.isDictionary() ? mine.asDictionary() : plat::Dictionary();
    bool changed = false;
    for (const auto& [uid, ranges] : other.asDictionary()) {
        if (replaced.contains(canonical(uid)) || !ranges.isDictionary()) continue;
        plat::Value* present = merged.find(uid);
        if (!present || !present->isDictionary()) {
            merged.set(uid, ranges);
            changed = true;
            continue;
        }
        // This is a copy, so the edits below reach the merged dictionary only through the set call
        // after the inner loop.
        plat::Dictionary pins = present->asDictionary();
        for (const auto& [pin, range] : ranges.asDictionary()) {
            const plat::Value* own = pins.find(pin);
            if (!own) {
                pins.set(pin, range);
                changed = true;
                continue;
            }
            std::optional<uint32_t> a = packedRange(*own), b = packedRange(range);
            // If either range cannot be read, the receiver's entry for the pin stays untouched.
            if (!a || !b) continue;
            const uint32_t result = mergedPinRange(*a, *b);
            // Comparing the numbers rather than the stored values keeps a mere difference in
            // spelling from counting as a change.
            if (result != *a) {
                pins.set(pin, storedRange(result));
                changed = true;
            }
        }
        merged.set(uid, plat::Value(std::move(pins)));
    }
    if (!changed) return std::nullopt;
    return plat::Value(std::move(merged));
}

// MARK: Lists of objects

std::optional<plat::Value> mergedSpeechObjectUIDs(
    const plat::Value& mine, const plat::Value& other, const UIDSet& replaced, const plat::Value& imageStored)
{
    const plat::Array* theirs = arrayOf(other);
    if (!theirs) return std::nullopt;
    plat::Array uids = arrayOf(mine) ? *arrayOf(mine) : plat::Array();
    const std::string picture = UIDText(imageStored);
    // Looks at the receiver's own list before anything is appended, so a picture it already names
    // is not added again for a replaced object.
    bool namesPicture
        = std::any_of(uids.begin(), uids.end(), [&](const plat::Value& v) { return UIDText(v) == picture; });
    bool changed = false;
    for (const plat::Value& uid : *theirs) {
        const std::string text = UIDText(uid);
        if (text.empty()) continue;
        // With the receiver holding A, the other B, C and D, and B and C replaced by picture P,
        // the result is A, P, D: B brings in P, C finds it already named, and D is appended as it
        // is.
        if (replaced.contains(text)) {
            if (namesPicture || picture.empty()) continue;
            uids.push_back(imageStored);
            namesPicture = true;
        } else {
            uids.push_back(uid);
        }
        changed = true;
    }
    if (!changed) return std::nullopt;
    return plat::Value(std::move(uids));
}

std::optional<plat::Value> mergedButtonUIDs(const plat::Value& mine, const plat::Value& other, const UIDSet& replaced)
{
    const plat::Array* theirs = arrayOf(other);
    if (!theirs) return std::nullopt;
    plat::Array uids = arrayOf(mine) ? *arrayOf(mine) : plat::Array();
    const size_t before = uids.size();
    for (const plat::Value& uid : *theirs) {
        const std::string text = UIDText(uid);
        // With the receiver holding A, the other A, B and D, and B replaced, the result is A, A,
        // D.
        if (!text.empty() && !replaced.contains(text)) uids.push_back(uid);
    }
    // The list only ever grows here, so an equal size means nothing was added.
    if (uids.size() == before) return std::nullopt;
    return plat::Value(std::move(uids));
}

// MARK: By kind

namespace {

// The key a value is kept under: plain, or with the collection marker of older loaders.
std::string keptKey(const plat::Dictionary& values, const std::string& key)
{
    const std::string collection = key + "-EXConformedCollection";
    // The plain key wins when both are present, and it is also the one used when neither is, so a
    // value new to the receiver is stored without the marker.
    return !values.contains(key) && values.contains(collection) ? collection : key;
}

const plat::Value& kept(const plat::Dictionary& values, const std::string& key) { return values[keptKey(values, key)]; }

// The merged value is passed in complete, so the reference kept returned for the old value is no
// longer needed when set replaces it.
bool store(plat::Dictionary& values, const std::string& key, std::optional<plat::Value> merged)
{
    if (!merged) return false;
    values.set(keptKey(values, key), std::move(*merged));
    return true;
}

} // namespace

bool mergeKeptValues(const std::string& actionType, plat::Dictionary& mine, const plat::Dictionary& theirs,
    const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, const std::string& image)
{
    // A null list counts as no replaced objects.
    const UIDSet replacedSet = replaced ? canonicalUIDs(*replaced) : UIDSet();
    if (actionType == "KXArduinoWatcherAction") {
        static const std::string digital = "digitalPinConfigurationRangeMappingsAsStringsDictionary";
        static const std::string analog = "analogPinConfigurationRangeMappingsAsStringsDictionary";
        // Only an action that watches both kinds of pins is merged in.
        const plat::Value& otherDigital = kept(theirs, digital);
        const plat::Value& otherAnalog = kept(theirs, analog);
        if (!otherDigital.isDictionary() || otherDigital.asDictionary().empty() || !otherAnalog.isDictionary()
            || otherAnalog.asDictionary().empty())
            return false;
        // The two merges run as separate statements on purpose: joining the calls with || would
        // skip the analog pins whenever the digital ones changed.
        const bool digitalChanged
            = store(mine, digital, mergedPinMappings(kept(mine, digital), otherDigital, replacedSet));
        const bool analogChanged = store(mine, analog, mergedPinMappings(kept(mine, analog), otherAnalog, replacedSet));
        return digitalChanged || analogChanged;
    }
    if (actionType == "KXSpeechRecognitionAction") {
        plat::Ref<KXUID> picture = KXUID::UIDWithString(image);
        // Without a usable picture UID the whole speech merge is dropped, including UIDs that
        // would not need replacing.
        if (!picture) return false;
        return store(mine, "objectUIDs",
            mergedSpeechObjectUIDs(kept(mine, "objectUIDs"), kept(theirs, "objectUIDs"), replacedSet,
                extraDictionaryRepresentation(picture.get())));
    }
    if (actionType == "KXButtonListerAction" || actionType == "KXButtonStepperAction")
        return store(
            mine, "buttonUIDs", mergedButtonUIDs(kept(mine, "buttonUIDs"), kept(theirs, "buttonUIDs"), replacedSet));
    return false;
}

} // namespace KXLibraryActionMerges
