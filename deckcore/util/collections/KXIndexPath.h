// A path of indexes into nested collections (the render-layer trees address their layers with
// them). Immutable: the "By" operations answer new paths of the receiver's class.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class KXIndexPath : public plat::Object, public plat::Coding {
    QUOR_OBJECT(KXIndexPath, plat::Object)
public:
    KXIndexPath() = default; // the empty path
    explicit KXIndexPath(uint32_t index)
        : indexes_ { index }
    {
    }
    KXIndexPath(const uint32_t* indexes, uint32_t length);
    // The subpaths concatenated in order.
    KXIndexPath(const uint32_t* const* subpaths, const uint32_t* lengths, uint32_t count);
    explicit KXIndexPath(std::vector<uint32_t> indexes)
        : indexes_(std::move(indexes))
    {
    }

    static plat::Ref<KXIndexPath> indexPathWithIndex(uint32_t index) { return plat::make<KXIndexPath>(index); }
    static plat::Ref<KXIndexPath> indexPathWithIndexesLength(const uint32_t* indexes, uint32_t length)
    {
        return plat::make<KXIndexPath>(indexes, length);
    }
    static plat::Ref<KXIndexPath> indexPathWithSubpathsLengthsCount(
        const uint32_t* const* subpaths, const uint32_t* lengths, uint32_t count)
    {
        return plat::make<KXIndexPath>(subpaths, lengths, count);
    }

    uint32_t length() const { return uint32_t(indexes_.size()); }
    // The index at a position below the length; another position raises the range exception.
    uint32_t indexAtPosition(uint32_t position) const;
    // Copies all indexes into a buffer of the length.
    void getIndexes(uint32_t* indexes) const;
    std::span<const uint32_t> indexes() const { return indexes_; }

    plat::Ref<KXIndexPath> indexPathByAddingIndex(uint32_t index) const;
    // One index fewer; the empty path answers an empty path.
    plat::Ref<KXIndexPath> indexPathByRemovingLastIndex() const;
    // The position must be below the length (else the range exception).
    plat::Ref<KXIndexPath> indexPathByReplacingIndexAtPositionWithIndex(uint32_t position, uint32_t index) const;

    // -1, 0 or 1: index by index, the smaller index first; a path before its own extensions.
    // A null path orders after every path.
    int compare(const KXIndexPath* other) const;

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override { return indexes_.size(); }
    // "KXIndexPath (0x...): length 2, indexes [1, 4]"
    std::string description() const override;
    // Paths are immutable: a copy is the path itself.
    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<KXIndexPath*>(this));
    }

    // Stored as the length and then the indexes, in order.
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

private:
    plat::Ref<KXIndexPath> pathOfMyClass(std::vector<uint32_t> indexes) const;
    std::vector<uint32_t> indexes_;
};
