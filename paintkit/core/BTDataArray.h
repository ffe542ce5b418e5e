// Arrays of fixed-size records (points of a lasso or polygon, brush samples) that grow one record
// at a time and are read by index. Records are kept in clusters: a first block and further
// blocks of one general size, so growing never moves the records already stored and a pointer
// to a record stays valid while the array grows (until it shrinks below the record or goes).
//
//   Ref<BTMutableDataArray> points = BTMutableDataArray::arrayWithCountItemSize(0, sizeof(Point));
//   points->addItemBytes(&p);
//   auto* first = static_cast<const Point*>(points->bytesOfItemAtIndex(0));
//
// The public classes are abstract (BTDataArray answers count 0 and no bytes; BTMutableDataArray
// ignores setCount); their creation functions hand out the clustered classes. Plain construction
// of BTMutableDataArray (also by name) raises BTDataArrayInvalidInitializer ("Invalid
// initializer"). An index at or past the count raises the platform's range exception with the
// reason "Index is out of range".
//
// Storage: cluster 0 holds the record bytes [0, first size), cluster k ≥ 1 the bytes
// [first + (k − 1) × general, first + k × general). The general size for item size s is
// s × max(5, ⌊4096 / s⌋) (4096 for s = 0): 16-byte records get 4096-byte clusters of 256. An
// array over given data takes it as cluster 0 (first size = item size × count); an array made
// empty or by count starts with one zero-filled cluster of the general size.
//
// Creation answers null for missing or short data, an item size × count of 0 over data, and sizes
// whose byte counts overflow.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

inline constexpr const char* BTDataArrayInvalidInitializer = "BTDataArrayInvalidInitializer";

class BTMutableDataArray;

class BTDataArray : public plat::Object {
    QUOR_OBJECT(BTDataArray, plat::Object)
public:
    BTDataArray() = default;

    // A BTClustersDataArray over `data` (shared, not copied): null without data, with an item
    // size × count of 0 or beyond 64 bits, or data shorter than that.
    static plat::Ref<BTDataArray> arrayWithDataItemSizeCount(const plat::Data* data, uint64_t itemSize, uint64_t count);

    virtual uint64_t count() const { return 0; }
    virtual uint64_t itemSize() const { return 0; }
    // The record's bytes inside its cluster.
    virtual const void* bytesOfItemAtIndex(uint64_t index) const;

    // MARK: Extended reading
    plat::Data allItemsData() const { return itemsDataInRange({ 0, count() }); }
    // Raises the range exception on an empty array.
    const void* bytesOfLastItem() const { return bytesOfItemAtIndex(count() - 1); }
    // Copies of the records in order (empty for a length of 0); a range past the count raises.
    plat::Data itemsDataInRange(plat::Range range) const;

    // The abstract array copies into a new empty array of its class; its mutable copy raises
    // the invalid-initializer exception.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

protected:
    [[noreturn]] static void raiseIndexOutOfRange();
};

class BTMutableDataArray : public BTDataArray {
    QUOR_OBJECT(BTMutableDataArray, BTDataArray)
public:
    // Raises BTDataArrayInvalidInitializer: the clustered classes are made instead.
    BTMutableDataArray();

    // A BTClustersMutableDataArray of `count` zero-filled records; null when the sizes overflow.
    static plat::Ref<BTMutableDataArray> arrayWithCountItemSize(uint64_t count, uint64_t itemSize);

    virtual void* mutableBytesOfItemAtIndex(uint64_t index);
    virtual void setCount(uint64_t count) { }
    // One record more, holding a copy of item-size bytes from `bytes`.
    void addItemBytes(const void* bytes);

protected:
    struct PlainInit { };
    explicit BTMutableDataArray(PlainInit) { }
};

// The cluster arithmetic of both concrete classes.
class BTAbstractClustersDataArray : public BTMutableDataArray {
    QUOR_OBJECT(BTAbstractClustersDataArray, BTMutableDataArray)
public:
    BTAbstractClustersDataArray();
    // A first size of 0 means the general size.
    BTAbstractClustersDataArray(
        uint64_t firstClusterSize, uint64_t generalClusterSize, uint64_t itemSize, uint64_t count);

    // s × max(5, ⌊4096 / s⌋), 4096 for 0; 0 when that overflows.
    static uint64_t calculateOptimalClusterSizeForItemSize(uint64_t itemSize);

    uint64_t count() const override { return count_; }
    uint64_t itemSize() const override { return itemSize_; }
    uint64_t firstClusterSize() const { return firstClusterSize_; }
    uint64_t generalClusterSize() const { return generalClusterSize_; }

    // The clusters that hold `count` records (1 when they fit in the first); 0 when the byte
    // count overflows or the general size is 0 and more than the first is needed.
    uint64_t clustersCountToStoreItemsCount(uint64_t count) const;
    // Where record `index` lies; raises past the count; false when it lies nowhere (a general
    // size of 0).
    bool getClusterIndexBytesOffsetForItemIndex(uint64_t index, uint64_t& cluster, uint64_t& offset) const;

protected:
    uint64_t itemSize_ = 0;
    uint64_t count_ = 0;
    uint64_t firstClusterSize_ = 0;
    uint64_t generalClusterSize_ = 0;
};

class BTClustersDataArray : public BTAbstractClustersDataArray {
    QUOR_OBJECT(BTClustersDataArray, BTAbstractClustersDataArray)
public:
    BTClustersDataArray() = default;

    static plat::Ref<BTClustersDataArray> createWithClusters(std::vector<plat::Data> clusters,
        uint64_t firstClusterSize, uint64_t generalClusterSize, uint64_t itemSize, uint64_t count);
    static plat::Ref<BTClustersDataArray> createWithData(const plat::Data* data, uint64_t itemSize, uint64_t count);

    const void* bytesOfItemAtIndex(uint64_t index) const override;
    // Immutable: no writing.
    void* mutableBytesOfItemAtIndex(uint64_t) override { return nullptr; }

    const std::vector<plat::Data>& clusters() const { return clusters_; }

    // A copy shares the clusters; a mutable copy copies them.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

private:
    std::vector<plat::Data> clusters_;
};

class BTClustersMutableDataArray : public BTAbstractClustersDataArray {
    QUOR_OBJECT(BTClustersMutableDataArray, BTAbstractClustersDataArray)
public:
    BTClustersMutableDataArray() = default;

    // Copies of the clusters.
    static plat::Ref<BTClustersMutableDataArray> createWithClusters(const std::vector<plat::Data>& clusters,
        uint64_t firstClusterSize, uint64_t generalClusterSize, uint64_t itemSize, uint64_t count);
    // With data: a copy of it is cluster 0 (null when item size × count is 0, overflows or is
    // longer than the data). Without: `count` zero-filled records.
    static plat::Ref<BTClustersMutableDataArray> createWithData(
        const plat::Data* data, uint64_t itemSize, uint64_t count);

    const void* bytesOfItemAtIndex(uint64_t index) const override;
    void* mutableBytesOfItemAtIndex(uint64_t index) override;
    // 0 drops every cluster (the first size becomes the general size); otherwise clusters are
    // dropped from the end or zero-filled ones appended. Records kept keep their bytes. Raises
    // InvalidArgumentException when the byte count overflows.
    void setCount(uint64_t count) override;

    size_t clustersCount() const { return clusters_.size(); }
    // Immutable copies of the clusters (for copying).
    std::vector<plat::Data> clusterData() const;

    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

private:
    // Each cluster's bytes stay where they are while the list grows.
    std::vector<std::vector<uint8_t>> clusters_;
};
