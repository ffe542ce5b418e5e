/*
 * Exercises arrays of fixed-size records kept in clusters of bytes. A growing array adds clusters
 * instead of moving what it holds, so item pointers taken earlier stay good. Factories answer null
 * for sizes they cannot serve, while a bad index, an excessive count or a bare construction
 * raises; raisedReason turns such an exception into text to compare. Copies share bytes when the
 * source cannot change and take their own when either side can be edited.
 */
#include "paintkit/core/BTDataArray.h"
#include "platform/runtime/Exception.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using plat::Data;
using plat::Ref;

namespace {

// Two doubles make 16 bytes, the item size behind the cluster arithmetic in the growth test.
struct Record {
    double x, y;
};

// Runs the body and answers the reason of the exception it raises, checking the exception's name
// on the way. If nothing is raised the answer is a text that matches no expected reason, so the
// caller's comparison fails legibly.
std::string raisedReason(const std::function<void()>& body, const char* name = plat::RangeException)
{
    try {
        body();
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.name(), name);
        return e.reason();
    }
    return "nothing raised";
}

TEST(DataArray, GrowingAddsClustersWithoutMovingRecords)
{
    Ref<BTMutableDataArray> array = BTMutableDataArray::arrayWithCountItemSize(0, sizeof(Record));
    auto* clustered = plat::objectCast<BTClustersMutableDataArray>(array.get());
    ASSERT_NE(clustered, nullptr);
    // A cluster of 4096 bytes holds 256 records of 16 bytes.
    EXPECT_EQ(clustered->generalClusterSize(), 4096u);
    std::vector<const void*> pointers;
    // 257 records fill the first cluster and put one record into the second, so the pointers kept
    // here come from both.
    for (int i = 0; i < 257; ++i) {
        Record r { double(i), -double(i) };
        array->addItemBytes(&r);
        pointers.push_back(array->bytesOfItemAtIndex(uint64_t(i)));
    }
    EXPECT_EQ(clustered->clustersCount(), 2u);
    for (int i = 257; i < 301; ++i) {
        Record r { double(i), -double(i) };
        array->addItemBytes(&r);
    }
    // Every pointer taken while growing still reads its record.
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(array->bytesOfItemAtIndex(uint64_t(i)), pointers[size_t(i)]);
        ASSERT_EQ(static_cast<const Record*>(pointers[size_t(i)])->x, i);
    }
    uint64_t cluster = 0, offset = 0;
    ASSERT_TRUE(clustered->getClusterIndexBytesOffsetForItemIndex(256, cluster, offset));
    EXPECT_EQ(cluster, 1u);
    EXPECT_EQ(offset, 0u);
    // Record 300 is number 44 of the second cluster (300 - 256), and 44 * 16 gives the byte offset
    // 704.
    ASSERT_TRUE(clustered->getClusterIndexBytesOffsetForItemIndex(300, cluster, offset));
    EXPECT_EQ(cluster, 1u);
    EXPECT_EQ(offset, 704u);
    EXPECT_EQ(static_cast<const Record*>(array->bytesOfLastItem())->y, -300);

    Data all = array->allItemsData();
    ASSERT_EQ(all.size(), 301 * sizeof(Record));
    Record r300;
    std::memcpy(&r300, all.bytes() + 300 * sizeof(Record), sizeof r300);
    EXPECT_EQ(r300.x, 300);
    // The range is a start and a length: records 255, 256 and 257. It crosses the border between
    // clusters, so its bytes must be gathered from two places, and entry 2 is record 257.
    Data middle = array->itemsDataInRange({ 255, 3 });
    ASSERT_EQ(middle.size(), 3 * sizeof(Record));
    EXPECT_EQ(reinterpret_cast<const Record*>(middle.bytes())[2].x, 257);
    EXPECT_TRUE(array->itemsDataInRange({ 5, 0 }).empty());
}

TEST(DataArray, IndexesAtOrPastTheCountRaise)
{
    Ref<BTMutableDataArray> array = BTMutableDataArray::arrayWithCountItemSize(3, 4);
    ASSERT_TRUE(array);
    EXPECT_EQ(raisedReason([&] { array->bytesOfItemAtIndex(3); }), "Index is out of range");
    EXPECT_EQ(raisedReason([&] { array->mutableBytesOfItemAtIndex(3); }), "Index is out of range");
    // The start is valid, but 2 + 2 runs past the count of 3, so the end of a range is checked
    // too.
    EXPECT_EQ(raisedReason([&] { array->itemsDataInRange({ 2, 2 }); }), "Index is out of range");
    // 1 + UINT64_MAX wraps round to 0, so a check on the plain sum would accept this range.
    EXPECT_EQ(raisedReason([&] { array->itemsDataInRange({ 1, UINT64_MAX }); }), "Index is out of range");
    array->setCount(0);
    // With no items there is no last one, and count - 1 would wrap to a huge index; it must raise
    // like any other bad index.
    EXPECT_EQ(raisedReason([&] { array->bytesOfLastItem(); }), "Index is out of range");
    EXPECT_TRUE(array->allItemsData().empty());
    EXPECT_EQ(
        raisedReason([] { plat::make<BTMutableDataArray>(); }, BTDataArrayInvalidInitializer), "Invalid initializer");
    EXPECT_EQ(raisedReason([] { BTMutableDataArray::classObject().make(); }, BTDataArrayInvalidInitializer),
        "Invalid initializer");
}

TEST(DataArray, CreationRefusesMissingShortAndOverflowingSizes)
{
    Data ten(std::string_view("0123456789"));
    EXPECT_FALSE(BTDataArray::arrayWithDataItemSizeCount(&ten, 4, 3)); // 12 bytes asked of 10
    EXPECT_FALSE(BTDataArray::arrayWithDataItemSizeCount(nullptr, 4, 2));
    EXPECT_FALSE(BTDataArray::arrayWithDataItemSizeCount(&ten, 0, 2));
    // 2^33 * 2^33 is 2^66, which wraps to 0 in 64 bits. The overflow must be noticed before the
    // product is compared with the 10 bytes at hand.
    EXPECT_FALSE(BTDataArray::arrayWithDataItemSizeCount(&ten, uint64_t(1) << 33, uint64_t(1) << 33));
    EXPECT_FALSE(BTClustersMutableDataArray::createWithData(&ten, 4, 3));
    EXPECT_FALSE(BTMutableDataArray::arrayWithCountItemSize(uint64_t(1) << 40, uint64_t(1) << 40));
    // The product 2^40 fits in 64 bits here; the request fails because of the size of the cluster
    // it would need.
    EXPECT_FALSE(BTMutableDataArray::arrayWithCountItemSize(1, uint64_t(1) << 40)); // a 5 TiB cluster
    // A cluster holds whole items: five of 1000 bytes take 5000, more than the usual 4096. An item
    // size of 0 falls back to 4096.
    EXPECT_EQ(BTAbstractClustersDataArray::calculateOptimalClusterSizeForItemSize(1000), 5000u);
    EXPECT_EQ(BTAbstractClustersDataArray::calculateOptimalClusterSizeForItemSize(0), 4096u);

    // Two items of 4 bytes use 8 of the 10 bytes. Spare bytes at the end are accepted; only a
    // shortage is refused.
    Ref<BTDataArray> over = BTDataArray::arrayWithDataItemSizeCount(&ten, 4, 2);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->count(), 2u);
    EXPECT_EQ(std::memcmp(over->bytesOfItemAtIndex(1), "4567", 4), 0);
    // Shared, not copied.
    EXPECT_EQ(over->bytesOfItemAtIndex(0), static_cast<const void*>(ten.bytes()));
}

TEST(DataArray, CountsBeyondTheFirstClusterGetTheirClusters)
{
    // Made by count: every record asked for is stored, not only those of the first cluster.
    Ref<BTMutableDataArray> array = BTMutableDataArray::arrayWithCountItemSize(1000, 16);
    ASSERT_TRUE(array);
    // At 256 items a cluster, 1000 items fill three clusters (768) and put 232 in a fourth.
    EXPECT_EQ(plat::objectCast<BTClustersMutableDataArray>(array.get())->clustersCount(), 4u);
    auto* last = static_cast<uint8_t*>(array->mutableBytesOfItemAtIndex(999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[15], 0);
    last[15] = 7;

    // Shrinking keeps records; regrowing inside a kept cluster shows their old bytes.
    array->setCount(10);
    // Ten items fit in one cluster, so the other three are given up when the count shrinks.
    EXPECT_EQ(plat::objectCast<BTClustersMutableDataArray>(array.get())->clustersCount(), 1u);
    array->setCount(0);
    array->setCount(1);
    auto* clustered = plat::objectCast<BTClustersMutableDataArray>(array.get());
    EXPECT_EQ(clustered->clustersCount(), 1u);
    EXPECT_EQ(clustered->firstClusterSize(), clustered->generalClusterSize());
    // The excessive count is refused before anything changes, so the array still has its one item
    // afterwards.
    EXPECT_EQ(raisedReason([&] { array->setCount(UINT64_MAX); }, plat::InvalidArgumentException), "Count is too large");
    EXPECT_EQ(array->count(), 1u);
}

TEST(DataArray, CopiesShareOrCopyTheClustersAsTheirKindsNeed)
{
    Data bytes(std::string_view("abcdefgh"));
    Ref<BTDataArray> fixed = BTDataArray::arrayWithDataItemSizeCount(&bytes, 2, 4);
    Ref<plat::Object> copyObject = fixed->copyObject();
    auto* copy = plat::objectCast<BTClustersDataArray>(copyObject.get());
    ASSERT_NE(copy, nullptr);
    // Neither side can be edited, so the copy may point at the same bytes.
    EXPECT_EQ(copy->bytesOfItemAtIndex(0), fixed->bytesOfItemAtIndex(0));

    Ref<plat::Object> mutableObject = fixed->mutableCopyObject();
    auto* editable = plat::objectCast<BTClustersMutableDataArray>(mutableObject.get());
    ASSERT_NE(editable, nullptr);
    // The mutable copy owns its storage: writing X here must leave the a in the source alone.
    static_cast<char*>(editable->mutableBytesOfItemAtIndex(0))[0] = 'X';
    EXPECT_EQ(*static_cast<const char*>(fixed->bytesOfItemAtIndex(0)), 'a');
    const char more[2] = { 'i', 'j' };
    editable->addItemBytes(more);
    EXPECT_EQ(editable->count(), 5u);
    EXPECT_EQ(std::memcmp(editable->bytesOfLastItem(), "ij", 2), 0);

    Ref<plat::Object> frozenObject = editable->copyObject();
    auto* frozen = plat::objectCast<BTClustersDataArray>(frozenObject.get());
    ASSERT_NE(frozen, nullptr);
    // An array that cannot be edited answers null for a valid index instead of raising, so callers
    // must test the pointer.
    EXPECT_EQ(frozen->mutableBytesOfItemAtIndex(0), nullptr);
    // The fifth item, "ij", is edited after the frozen copy was taken. The copy keeps the i, yet
    // shows the X written before it was made.
    static_cast<char*>(editable->mutableBytesOfItemAtIndex(4))[0] = 'Z';
    EXPECT_EQ(frozen->allItemsData(), Data(std::string_view("Xbcdefghij")));

    Ref<plat::Object> again = editable->mutableCopyObject();
    auto* twin = plat::objectCast<BTClustersMutableDataArray>(again.get());
    ASSERT_NE(twin, nullptr);
    // Two editable arrays must not share storage, so the addresses differ while the contents
    // agree.
    EXPECT_NE(twin->bytesOfItemAtIndex(0), editable->bytesOfItemAtIndex(0));
    EXPECT_EQ(twin->allItemsData(), editable->allItemsData());

    // The abstract array copies into an empty one; its mutable copy is refused.
    auto abstract = plat::make<BTDataArray>();
    EXPECT_EQ(plat::objectCast<BTDataArray>(abstract->copyObject().get())->count(), 0u);
    EXPECT_EQ(
        raisedReason([&] { abstract->mutableCopyObject(); }, BTDataArrayInvalidInitializer), "Invalid initializer");
}

} // namespace
