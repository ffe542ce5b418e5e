/*
 * Builds, compares, describes and stores a sequence of 32-bit indexes held in one vector. The
 * operations that derive a path edit a copy of that vector and hand it to pathOfMyClass, so the
 * receiver stays as it was. After construction the vector is written only by pathOfMyClass, on a
 * path just made, and by initWithCoder. The stored form is a length and raw bytes, which decoding
 * checks against each other before it fills the vector.
 */
#include "deckcore/util/collections/KXIndexPath.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cstdio>

QUOR_DEFINE_CLASS(KXIndexPath, "KXIndexPath", [](plat::Class& c) {
    c.adopt(plat::Coding::protocol());
    // extraSortedArray looks this selector up on its elements, so the name must stay exactly this
    // for index paths in an array to sort by compare.
    c.method("compare:", &KXIndexPath::compare);
})

namespace {
constexpr const char* kLengthKey = "KXIndexPathLength";
constexpr const char* kIndexesKey = "KXIndexPathIndexes"; // 4 bytes per index, little-endian

[[noreturn]] void raiseBadPosition(uint32_t position, uint32_t length)
{
    plat::Exception::raise(
        plat::RangeException, plat::format("Position %u is beyond the index path of length %u.", { position, length }));
}
} // namespace

KXIndexPath::KXIndexPath(const uint32_t* indexes, uint32_t length)
{
    if (indexes && length) indexes_.assign(indexes, indexes + length);
}

KXIndexPath::KXIndexPath(const uint32_t* const* subpaths, const uint32_t* lengths, uint32_t count)
{
    if (!subpaths || !lengths) return;
    // A null subpath is skipped along with its length. Subpaths [1] and [4, 7] with lengths 1 and
    // 2 give [1, 4, 7].
    for (uint32_t i = 0; i < count; ++i)
        if (subpaths[i]) indexes_.insert(indexes_.end(), subpaths[i], subpaths[i] + lengths[i]);
}

uint32_t KXIndexPath::indexAtPosition(uint32_t position) const
{
    if (position >= length()) raiseBadPosition(position, length());
    return indexes_[position];
}

void KXIndexPath::getIndexes(uint32_t* indexes) const
{
    if (indexes) std::copy(indexes_.begin(), indexes_.end(), indexes);
}

plat::Ref<KXIndexPath> KXIndexPath::pathOfMyClass(std::vector<uint32_t> indexes) const
{
    // Only the indexes are filled in on the new instance; other state of a subclass stays as make
    // left it. If the cast fails, the indexes have not been moved yet, so the plain path below
    // still gets them.
    if (&isa() != &classObject()) {
        if (plat::Ref<KXIndexPath> path = plat::objectCast<KXIndexPath>(isa().make())) {
            path->indexes_ = std::move(indexes);
            return path;
        }
    }
    return plat::make<KXIndexPath>(std::move(indexes));
}

plat::Ref<KXIndexPath> KXIndexPath::indexPathByAddingIndex(uint32_t index) const
{
    std::vector<uint32_t> indexes = indexes_;
    indexes.push_back(index);
    return pathOfMyClass(std::move(indexes));
}

plat::Ref<KXIndexPath> KXIndexPath::indexPathByRemovingLastIndex() const
{
    std::vector<uint32_t> indexes = indexes_;
    if (!indexes.empty()) indexes.pop_back();
    return pathOfMyClass(std::move(indexes));
}

plat::Ref<KXIndexPath> KXIndexPath::indexPathByReplacingIndexAtPositionWithIndex(
    uint32_t position, uint32_t index) const
{
    if (position >= length()) raiseBadPosition(position, length());
    std::vector<uint32_t> indexes = indexes_;
    indexes[position] = index;
    return pathOfMyClass(std::move(indexes));
}

int KXIndexPath::compare(const KXIndexPath* other) const
{
    if (!other) return -1;
    auto mine = indexes(), theirs = other->indexes();
    size_t n = std::min(mine.size(), theirs.size());
    for (size_t i = 0; i < n; ++i)
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
    // [1, 4] against [1, 4, 0] agrees on both shared positions, so the lengths decide and the
    // answer is -1.
    if (mine.size() == theirs.size()) return 0;
    return mine.size() < theirs.size() ? -1 : 1;
}

bool KXIndexPath::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    const KXIndexPath* path = plat::objectCast<KXIndexPath>(other);
    if (!path) return false;
    // A subclass knows its own equality; let it decide.
    if (&other->isa() != &isa() && other->isa().isSubclassOf(isa())) return other->isEqual(this);
    return indexes_ == path->indexes_;
}

std::string KXIndexPath::description() const
{
    std::string list;
    for (size_t i = 0; i < indexes_.size(); ++i) list += (i ? ", " : "") + std::to_string(indexes_[i]);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return className() + " (" + address + "): length " + std::to_string(length()) + ", indexes [" + list + "]";
}

void KXIndexPath::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(indexes_.size() * 4);
    // Shifting the lowest byte out first makes the stored form independent of the machine's byte
    // order: 258 becomes 2, 1, 0, 0.
    for (uint32_t index : indexes_)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(index >> shift));
    coder.encodeInt64(length(), kLengthKey);
    coder.encodeBytes(bytes, kIndexesKey);
}

bool KXIndexPath::initWithCoder(plat::KeyedUnarchiver& coder)
{
    int64_t length = coder.decodeInt64(kLengthKey);
    plat::Data bytes = coder.decodeBytes(kIndexesKey);
    if (coder.failed()) return false;
    // The loop below reads four bytes per index without a bounds check, so the sizes must match
    // exactly. Negative lengths are turned away before the cast, and the upper bound keeps length
    // * 4 within 64 bits.
    if (length < 0 || length > int64_t(UINT32_MAX) || bytes.size() != uint64_t(length) * 4) {
        coder.failWithError(plat::format("an index path of length %lld needs %lld bytes of indexes, not %lld",
            { length, length * 4, static_cast<long long>(bytes.size()) }));
        return false;
    }
    indexes_.resize(size_t(length));
    const uint8_t* p = bytes.bytes();
    for (auto& index : indexes_) {
        index = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
    }
    return true;
}
