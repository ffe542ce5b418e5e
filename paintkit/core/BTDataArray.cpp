/*
 * Keeps equal-sized records in a list of byte blocks and finds them by index. Creation checks the
 * byte arithmetic first and answers null when it fails, then fixes a first and a general block
 * size. Both concrete kinds turn an index into a block and an offset with the same shared
 * arithmetic, so the block list and the two sizes must agree and are carried together into copies.
 * The read-only kind holds Data blocks, the mutable kind its own byte vectors. Adding a record
 * first raises the count, which makes room, and then fills the new place.
 */
#include "paintkit/core/BTDataArray.h"

#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cstring>

using plat::Data;
using plat::Ref;

QUOR_DEFINE_CLASS(BTDataArray, "BTDataArray")
QUOR_DEFINE_CLASS(BTMutableDataArray, "BTMutableDataArray")
QUOR_DEFINE_CLASS(BTAbstractClustersDataArray, "BTAbstractClustersDataArray")
QUOR_DEFINE_CLASS(BTClustersDataArray, "BTClustersDataArray")
QUOR_DEFINE_CLASS(BTClustersMutableDataArray, "BTClustersMutableDataArray")

namespace {

// Clusters are allocated whole: an item size whose cluster would pass this is refused.
constexpr uint64_t kLargestCluster = uint64_t(1) << 30;

// a × b, false when it does not fit in 64 bits.
bool multiply(uint64_t a, uint64_t b, uint64_t& product) { return !__builtin_mul_overflow(a, b, &product); }

} // namespace

// MARK: BTDataArray

Ref<BTDataArray> BTDataArray::arrayWithDataItemSizeCount(const Data* data, uint64_t itemSize, uint64_t count)
{
    return BTClustersDataArray::createWithData(data, itemSize, count);
}

// Null means "no bytes here"; the callers in this class and in addItemBytes test for it before
// copying.
const void* BTDataArray::bytesOfItemAtIndex(uint64_t) const { return nullptr; }

void BTDataArray::raiseIndexOutOfRange() { plat::Exception::raise(plat::RangeException, "Index is out of range"); }

// Copies record by record, because neighbouring records may lie in different clusters and one
// block copy could run past the end of a cluster.
Data BTDataArray::itemsDataInRange(plat::Range range) const
{
    const uint64_t size = itemSize();
    // A length of 0 returns before the range check, so an empty range is accepted at any location,
    // even on an empty array.
    if (range.length == 0) return Data();
    // Subtracting from the count instead of adding location and length keeps the test free of
    // overflow; the first condition ensures that the subtraction cannot wrap.
    if (range.location >= count() || range.length > count() - range.location) raiseIndexOutOfRange();
    uint64_t total = 0;
    if (!multiply(range.length, size, total) || total > SIZE_MAX) throw std::bad_alloc();
    std::vector<uint8_t> bytes(static_cast<size_t>(total));
    for (uint64_t i = 0; i < range.length; ++i) {
        const void* item = bytesOfItemAtIndex(range.location + i);
        // The buffer starts zero-filled, so a record without bytes leaves zeros in its place and
        // the later ones keep their positions.
        if (item && size) std::memcpy(bytes.data() + i * size, item, size_t(size));
    }
    return Data(std::move(bytes));
}

Ref<plat::Object> BTDataArray::copyObject() const { return isa().make(); }

Ref<plat::Object> BTDataArray::mutableCopyObject() const
{
    plat::Exception::raise(BTDataArrayInvalidInitializer, "Invalid initializer");
}

// MARK: BTMutableDataArray

BTMutableDataArray::BTMutableDataArray()
{
    plat::Exception::raise(BTDataArrayInvalidInitializer, "Invalid initializer");
}

Ref<BTMutableDataArray> BTMutableDataArray::arrayWithCountItemSize(uint64_t count, uint64_t itemSize)
{
    return BTClustersMutableDataArray::createWithData(nullptr, itemSize, count);
}

void* BTMutableDataArray::mutableBytesOfItemAtIndex(uint64_t) { return nullptr; }

void BTMutableDataArray::addItemBytes(const void* bytes)
{
    // The count goes up first because lookup raises for an index at or past it. Existing clusters
    // keep their buffers, so the source may even be a record of this same array.
    setCount(count() + 1);
    void* item = mutableBytesOfItemAtIndex(count() - 1);
    // With null bytes the record is still added, but nothing is written into it.
    if (item && bytes && itemSize()) std::memcpy(item, bytes, size_t(itemSize()));
}

// MARK: BTAbstractClustersDataArray

BTAbstractClustersDataArray::BTAbstractClustersDataArray()
    : BTAbstractClustersDataArray(0, calculateOptimalClusterSizeForItemSize(0), 0, 0)
{
}

// PlainInit selects the base constructor that does not raise; the default one would make every
// clustered array fail to construct.
BTAbstractClustersDataArray::BTAbstractClustersDataArray(
    uint64_t firstClusterSize, uint64_t generalClusterSize, uint64_t itemSize, uint64_t count)
    : BTMutableDataArray(PlainInit {})
    , itemSize_(itemSize)
    , count_(count)
    , firstClusterSize_(firstClusterSize ? firstClusterSize : generalClusterSize)
    , generalClusterSize_(generalClusterSize)
{
}

// The result is a whole multiple of the item size, so no record straddles two clusters. For 24
// bytes, 4096 / 24 gives 170 records and 4080 bytes; for 1000 bytes the quotient 4 is lifted to 5,
// giving 5000.
uint64_t BTAbstractClustersDataArray::calculateOptimalClusterSizeForItemSize(uint64_t itemSize)
{
    if (itemSize == 0) return 4096;
    uint64_t size = 0;
    return multiply(itemSize, std::max<uint64_t>(5, 4096 / itemSize), size) ? size : 0;
}

// Takes the first cluster off and rounds the rest up. With 16-byte records and both sizes 4096,
// 600 records take 9600 bytes: 5504 remain after the first, one full cluster and a part, so 3 in
// all.
uint64_t BTAbstractClustersDataArray::clustersCountToStoreItemsCount(uint64_t count) const
{
    uint64_t bytes = 0;
    if (!multiply(count, itemSize_, bytes)) return 0;
    if (bytes <= firstClusterSize_) return 1;
    if (generalClusterSize_ == 0) return 0;
    uint64_t rest = bytes - firstClusterSize_;
    return 1 + rest / generalClusterSize_ + (rest % generalClusterSize_ ? 1 : 0);
}

bool BTAbstractClustersDataArray::getClusterIndexBytesOffsetForItemIndex(
    uint64_t index, uint64_t& cluster, uint64_t& offset) const
{
    if (index >= count_) raiseIndexOutOfRange();
    // Every record below the count was stored, so its position fits in 64 bits.
    const uint64_t position = index * itemSize_;
    // With a first size of 160, a general size of 4096 and 16-byte records, record 9 is at 144 in
    // cluster 0. Record 266 is at 4256, which is 4096 past the first cluster, so it opens cluster
    // 2 at offset 0.
    if (position < firstClusterSize_) {
        cluster = 0;
        offset = position;
        return true;
    }
    // Guards the division and remainder below against a zero divisor.
    if (generalClusterSize_ == 0) return false;
    cluster = (position - firstClusterSize_) / generalClusterSize_ + 1;
    offset = (position - firstClusterSize_) % generalClusterSize_;
    return true;
}

// MARK: BTClustersDataArray

Ref<BTClustersDataArray> BTClustersDataArray::createWithClusters(std::vector<Data> clusters, uint64_t firstClusterSize,
    uint64_t generalClusterSize, uint64_t itemSize, uint64_t count)
{
    auto array = plat::make<BTClustersDataArray>();
    array->itemSize_ = itemSize;
    array->count_ = count;
    array->generalClusterSize_ = generalClusterSize;
    array->firstClusterSize_ = firstClusterSize ? firstClusterSize : generalClusterSize;
    array->clusters_ = std::move(clusters);
    return array;
}

Ref<BTClustersDataArray> BTClustersDataArray::createWithData(const Data* data, uint64_t itemSize, uint64_t count)
{
    uint64_t bytes = 0;
    // The product is tested for overflow before it is compared with the data's length, so a
    // wrapped small value cannot pass as enough data.
    if (!data || !multiply(itemSize, count, bytes) || bytes == 0 || data->size() < bytes) return nullptr;
    // The single cluster here has the size of the records; the general size matters once a mutable
    // copy grows.
    uint64_t general = calculateOptimalClusterSizeForItemSize(itemSize);
    if (general == 0) return nullptr;
    // The first size is the records' byte count, not the data's length, so extra bytes at the end
    // are never addressed.
    return createWithClusters({ *data }, bytes, general, itemSize, count);
}

const void* BTClustersDataArray::bytesOfItemAtIndex(uint64_t index) const
{
    uint64_t cluster = 0, offset = 0;
    if (!getClusterIndexBytesOffsetForItemIndex(index, cluster, offset)) return nullptr;
    // Clusters handed to createWithClusters may be fewer or shorter than the sizes claim.
    if (cluster >= clusters_.size() || offset + itemSize_ > clusters_[cluster].size()) return nullptr;
    return clusters_[cluster].bytes() + offset;
}

Ref<plat::Object> BTClustersDataArray::copyObject() const
{
    return createWithClusters(clusters_, firstClusterSize_, generalClusterSize_, itemSize_, count_);
}

// Keeping the first size leaves each record at its old cluster and offset, and growth appends
// general clusters behind them.
Ref<plat::Object> BTClustersDataArray::mutableCopyObject() const
{
    return BTClustersMutableDataArray::createWithClusters(
        clusters_, firstClusterSize_, generalClusterSize_, itemSize_, count_);
}

// MARK: BTClustersMutableDataArray

Ref<BTClustersMutableDataArray> BTClustersMutableDataArray::createWithClusters(const std::vector<Data>& clusters,
    uint64_t firstClusterSize, uint64_t generalClusterSize, uint64_t itemSize, uint64_t count)
{
    auto array = plat::make<BTClustersMutableDataArray>();
    array->itemSize_ = itemSize;
    array->count_ = count;
    array->generalClusterSize_ = generalClusterSize;
    array->firstClusterSize_ = firstClusterSize ? firstClusterSize : generalClusterSize;
    array->clusters_.reserve(clusters.size());
    for (const Data& cluster : clusters)
        array->clusters_.emplace_back(cluster.bytes(), cluster.bytes() + cluster.size());
    return array;
}

Ref<BTClustersMutableDataArray> BTClustersMutableDataArray::createWithData(
    const Data* data, uint64_t itemSize, uint64_t count)
{
    uint64_t bytes = 0;
    uint64_t general = calculateOptimalClusterSizeForItemSize(itemSize);
    // The limit applies to one cluster, not the whole array. Large items take five per cluster, so
    // 214748364 bytes is the largest item size accepted.
    if (general == 0 || general > kLargestCluster || !multiply(itemSize, count, bytes)) return nullptr;
    if (data) {
        if (bytes == 0 || data->size() < bytes) return nullptr;
        // Only the bytes the records take, however long the data.
        auto array = createWithClusters({}, bytes, general, itemSize, count);
        array->clusters_.emplace_back(data->bytes(), data->bytes() + bytes);
        return array;
    }
    // Starts at count 0 with its first cluster in place, then setCount adds the others. It is
    // called only for a nonzero count, since setCount(0) would drop the cluster just made.
    auto array = createWithClusters({}, general, general, itemSize, 0);
    array->clusters_.emplace_back(size_t(general), uint8_t(0));
    // All the records asked for get their clusters (one cluster holds only the first ones).
    if (count) array->setCount(count);
    return array;
}

const void* BTClustersMutableDataArray::bytesOfItemAtIndex(uint64_t index) const
{
    uint64_t cluster = 0, offset = 0;
    if (!getClusterIndexBytesOffsetForItemIndex(index, cluster, offset)) return nullptr;
    if (cluster >= clusters_.size() || offset + itemSize_ > clusters_[cluster].size()) return nullptr;
    return clusters_[cluster].data() + offset;
}

// Casting away const is legal because the bytes belong to this object's own non-const vectors.
// Range and null behaviour are those of the reading method.
void* BTClustersMutableDataArray::mutableBytesOfItemAtIndex(uint64_t index)
{
    return const_cast<void*>(bytesOfItemAtIndex(index));
}

void BTClustersMutableDataArray::setCount(uint64_t count)
{
    if (count == 0) {
        clusters_.clear();
        // An array begun over 160 bytes of data would otherwise restart with a 160-byte first
        // cluster.
        firstClusterSize_ = generalClusterSize_;
        count_ = 0;
        return;
    }
    // Checked before anything changes, so a refused count leaves the array as it was.
    uint64_t needed = clustersCountToStoreItemsCount(count);
    if (needed == 0 || needed > clusters_.max_size())
        plat::Exception::raise(plat::InvalidArgumentException, "Count is too large");
    if (clusters_.size() > needed) clusters_.resize(size_t(needed));
    // Most growth allocates nothing: 16-byte records in 4096-byte clusters need a second one only
    // at record 257.
    while (clusters_.size() < needed) {
        // After everything was dropped the first cluster is a general one again.
        clusters_.emplace_back(size_t(clusters_.empty() ? firstClusterSize_ : generalClusterSize_), uint8_t(0));
    }
    // Set last, so if an allocation throws while growing, the old count still describes records
    // that exist.
    count_ = count;
}

std::vector<Data> BTClustersMutableDataArray::clusterData() const
{
    std::vector<Data> copies;
    copies.reserve(clusters_.size());
    // Whole clusters are copied, including room past the last record, so their lengths still match
    // the sizes passed along with them.
    for (const auto& cluster : clusters_) copies.emplace_back(cluster.data(), cluster.size());
    return copies;
}

Ref<plat::Object> BTClustersMutableDataArray::copyObject() const
{
    return BTClustersDataArray::createWithClusters(
        clusterData(), firstClusterSize_, generalClusterSize_, itemSize_, count_);
}

Ref<plat::Object> BTClustersMutableDataArray::mutableCopyObject() const
{
    // A first size of 0 comes only with a general size of 0, so it is kept as it is.
    auto copy = createWithClusters({}, firstClusterSize_, generalClusterSize_, itemSize_, count_);
    // Copies the byte vectors directly, without a detour through Data; afterwards writes to either
    // array leave the other unchanged.
    copy->clusters_ = clusters_;
    return copy;
}
