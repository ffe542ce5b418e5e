// The swapper's frame ring: frames come back at the times they were stored, across the wrap;
// times outside what is held read as silence; a writer that jumps ahead or back leaves no stale
// sound; and a reader racing a writer never sees a frame from another time.
#include "deckcore/audio/CARingBuffer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// One frame is two 32-bit words, both the frame's time plus one (so silence, 0, is no time).
constexpr uint32_t BytesPerFrame = 8;

std::vector<uint32_t> framesAt(int64_t start, uint32_t count)
{
    std::vector<uint32_t> data;
    for (uint32_t index = 0; index < count; ++index) {
        data.push_back(uint32_t(start + index + 1));
        data.push_back(uint32_t(start + index + 1));
    }
    return data;
}

std::vector<uint32_t> fetch(CARingBuffer& ring, int64_t start, uint32_t count)
{
    std::vector<uint32_t> data(count * 2, 0xFFFFFFFFu);
    EXPECT_EQ(ring.fetch(data.data(), count, start), CARingBuffer::OK);
    return data;
}

// The frame value at `index` of a fetched block (0 for silence).
uint32_t frame(const std::vector<uint32_t>& data, size_t index) { return data[index * 2]; }

} // namespace

TEST(CARingBuffer, AllocationRoundsUpAndRefusesEmptyOrHugeSizes)
{
    CARingBuffer ring;
    EXPECT_TRUE(ring.allocate(BytesPerFrame, 88200));
    EXPECT_EQ(ring.capacityFrames(), 131072u);
    EXPECT_FALSE(ring.allocate(0, 100));
    EXPECT_FALSE(ring.isAllocated());
    EXPECT_FALSE(ring.allocate(BytesPerFrame, 0));
    EXPECT_FALSE(ring.allocate(BytesPerFrame, (1u << 30) + 1));
    std::vector<uint32_t> data(2);
    EXPECT_EQ(ring.store(data.data(), 1, 0), CARingBuffer::NotAllocated);
}

TEST(CARingBuffer, FramesComeBackAtTheirTimesAcrossTheWrapAndOutsideReadsAsSilence)
{
    CARingBuffer ring;
    ASSERT_TRUE(ring.allocate(BytesPerFrame, 64));
    // Blocks of 24 frames from time 1000 on: the ring wraps several times.
    for (int64_t time = 1000; time < 1000 + 24 * 10; time += 24) {
        auto block = framesAt(time, 24);
        ASSERT_EQ(ring.store(block.data(), 24, time), CARingBuffer::OK);
    }
    int64_t start = 0;
    int64_t end = 0;
    ASSERT_EQ(ring.getTimeBounds(start, end), CARingBuffer::OK);
    EXPECT_EQ(end, 1240);
    EXPECT_EQ(start, 1240 - 64);

    // A read straddling the start and one straddling the end: held frames and silence.
    const auto early = fetch(ring, start - 4, 10);
    for (size_t index = 0; index < 10; ++index)
        EXPECT_EQ(frame(early, index), index < 4 ? 0u : uint32_t(start - 4 + index + 1)) << index;
    const auto late = fetch(ring, end - 3, 8);
    for (size_t index = 0; index < 8; ++index)
        EXPECT_EQ(frame(late, index), index < 3 ? uint32_t(end - 3 + index + 1) : 0u) << index;
    // Entirely ahead of the writer.
    for (uint32_t value : fetch(ring, end + 100, 16)) EXPECT_EQ(value, 0u);

    std::vector<uint32_t> tooMuch(65 * 2);
    EXPECT_EQ(ring.store(tooMuch.data(), 65, end), CARingBuffer::TooMuch);
}

TEST(CARingBuffer, AWriterThatJumpsLeavesNoStaleSound)
{
    CARingBuffer ring;
    ASSERT_TRUE(ring.allocate(BytesPerFrame, 64));
    for (int64_t time = 0; time < 64; time += 16) {
        auto block = framesAt(time, 16);
        ring.store(block.data(), 16, time);
    }
    // Ahead by 20 frames: the gap reads as silence, not as what was stored 64 frames earlier.
    auto ahead = framesAt(84, 16);
    ASSERT_EQ(ring.store(ahead.data(), 16, 84), CARingBuffer::OK);
    const auto gap = fetch(ring, 60, 40);
    for (size_t index = 0; index < 40; ++index) {
        const int64_t time = 60 + int64_t(index);
        const uint32_t expected = (time < 64 || time >= 84) ? uint32_t(time + 1) : 0u;
        EXPECT_EQ(frame(gap, index), expected) << time;
    }
    // Back in time: only the new block is held.
    auto back = framesAt(10, 8);
    ASSERT_EQ(ring.store(back.data(), 8, 10), CARingBuffer::OK);
    int64_t start = 0;
    int64_t end = 0;
    ring.getTimeBounds(start, end);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 18);
    const auto after = fetch(ring, 84, 4);
    for (size_t index = 0; index < 4; ++index) EXPECT_EQ(frame(after, index), 0u);
}

TEST(CARingBuffer, AReaderRacingTheWriterSeesOnlyFramesOfTheTimesItAsked)
{
    CARingBuffer ring;
    ASSERT_TRUE(ring.allocate(BytesPerFrame, 256));
    constexpr int64_t Blocks = 20000;
    constexpr uint32_t BlockFrames = 37;
    std::atomic<int64_t> written { 0 };
    std::thread writer([&] {
        for (int64_t block = 0; block < Blocks; ++block) {
            auto data = framesAt(block * BlockFrames, BlockFrames);
            ring.store(data.data(), BlockFrames, block * BlockFrames);
            written.store((block + 1) * BlockFrames, std::memory_order_release);
        }
    });
    int64_t mismatches = 0;
    int64_t heard = 0;
    std::vector<uint32_t> data(64 * 2);
    while (written.load(std::memory_order_acquire) < Blocks * BlockFrames) {
        // Read close behind the writer, where it overwrites the oldest frames.
        const int64_t time = written.load(std::memory_order_acquire) - 250;
        if (ring.fetch(data.data(), 64, time) != CARingBuffer::OK) continue;
        for (size_t index = 0; index < 64; ++index) {
            const uint32_t value = frame(data, index);
            if (value == 0) continue;
            ++heard;
            if (value != uint32_t(time + index + 1) || data[index * 2 + 1] != value) ++mismatches;
        }
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(heard, 0);
}
