/*
 * Merges and compares dictionaries, picks values out of them, and loads them from bundle
 * resources. Merging works in place through extraAppendDictionary, and the copying variant runs
 * the same merge on a copy. The comparisons differ in what they count as a match:
 * isQuorIdenticalToDictionary asks for identical values, the others for equal ones. Loading tries
 * a series of resource names and passes each file found to readDictionaryFile, whose empty result
 * lets the search go on.
 */
#include "deckcore/util/collections/KXValueIdentity.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"

#include <fstream>
#include <iterator>

plat::Dictionary& extraAppendDictionary(plat::Dictionary& receiver, const plat::Dictionary& other)
{
    // A copy, so that merging a dictionary into itself reads what it had before.
    const plat::Dictionary source = other;
    // Dictionaries merge key by key, arrays are joined, and anything else replaces the old value,
    // also when the kinds differ. {a: {x: 1}, l: [1]} with {a: {y: 2}, l: [2], n: 3} appended
    // becomes {a: {x: 1, y: 2}, l: [1, 2], n: 3}.
    for (const auto& [key, value] : source) {
        plat::Value* mine = receiver.find(key);
        if (value.isDictionary()) {
            plat::Dictionary merged = mine && mine->isDictionary() ? mine->asDictionary() : plat::Dictionary();
            extraAppendDictionary(merged, value.asDictionary());
            receiver.set(key, std::move(merged));
        } else if (value.isArray() && mine && mine->isArray()) {
            plat::Array& items = mine->mutableArray();
            const plat::Array& more = value.asArray();
            items.insert(items.end(), more.begin(), more.end());
        } else {
            receiver.set(key, value);
        }
    }
    return receiver;
}

plat::Dictionary extraDictionaryByAppendingDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other)
{
    plat::Dictionary out = receiver;
    extraAppendDictionary(out, other);
    return out;
}

bool extraContainsDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other)
{
    // An empty dictionary counts as not contained, even in another empty one.
    if (other.empty()) return false;
    for (const auto& [key, value] : other) {
        const plat::Value* mine = receiver.find(key);
        if (!mine || !(*mine == value)) return false;
    }
    return true;
}

plat::Array extraObjectsForKeysOmitAbsent(
    const plat::Dictionary& receiver, const std::vector<std::string>& keys, bool omitAbsent)
{
    plat::Array out;
    out.reserve(keys.size());
    for (const std::string& key : keys) {
        // Unless absent keys are omitted, each one leaves an empty value in its slot, so that
        // result i still belongs to keys[i].
        if (const plat::Value* value = receiver.find(key))
            out.push_back(*value);
        else if (!omitAbsent)
            out.emplace_back();
    }
    return out;
}

bool isQuorIdenticalToDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other)
{
    // With equal sizes, finding every receiver key in other proves that the key sets match, so one
    // pass is enough. Two empty dictionaries answer false.
    if (receiver.size() != other.size() || receiver.empty()) return false;
    for (const auto& [key, value] : receiver) {
        const plat::Value* theirs = other.find(key);
        if (!theirs || !KXValuesIdentical(value, *theirs)) return false;
    }
    return true;
}

std::vector<std::string> quorKeysOfDifferencesWithDictionary(
    const plat::Dictionary& receiver, const plat::Dictionary& other)
{
    // The first loop lists keys that changed or are missing from other, the second those only
    // other has, so no key appears twice. {a: 1, b: 2} against {a: 1, b: 3, c: 4} gives b and c.
    std::vector<std::string> keys;
    for (const auto& [key, value] : receiver) {
        const plat::Value* theirs = other.find(key);
        if (!theirs || !(*theirs == value)) keys.push_back(key);
    }
    for (const auto& [key, value] : other)
        if (!receiver.contains(key)) keys.push_back(key);
    return keys;
}

namespace {

// A resource file as a dictionary: a property list in any of its forms, or a ".strings" table.
std::optional<plat::Dictionary> readDictionaryFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return std::nullopt;
    plat::Value plist = plat::PropertyList::read(bytes);
    // The strings table is tried only after the property list reader has given no dictionary, and
    // not for an empty file.
    if (!plist.isDictionary() && !bytes.empty()) plist = plat::PropertyList::readStringsTable(bytes);
    if (!plist.isDictionary()) return std::nullopt;
    return plist.asDictionary();
}

} // namespace

std::optional<plat::Dictionary> extraDictionaryNamed(std::string_view name)
{
    return extraDictionaryNamedInBundle(name, plat::Bundle::mainBundle());
}

std::optional<plat::Dictionary> extraDictionaryNamedInBundle(std::string_view name, const plat::Bundle* bundle)
{
    if (!bundle || name.empty()) return std::nullopt;
    const std::string fullName(name);
    auto tryResource = [&](const std::string& base, const std::string& type) -> std::optional<plat::Dictionary> {
        std::string path = bundle->pathForResource(base, type);
        if (path.empty()) return std::nullopt;
        return readDictionaryFile(path);
    };
    // A name with an extension is first split at it, so "Main.strings" looks for "Main" of type
    // "strings". Failing that, the whole name is tried with each type in the list, and the first
    // file that reads as a dictionary wins.
    if (std::string type = plat::filepath::extension(fullName); !type.empty())
        if (auto d = tryResource(plat::filepath::deletingExtension(fullName), type)) return d;
    for (const char* type : { "list", "plist", "toolbar", "strings" })
        if (auto d = tryResource(fullName, type)) return d;
    return tryResource(fullName, "");
}
