/*
 * Holds the latest frames, addressed by sample time, for a writer and a reader that share no lock.
 * The writer publishes the range of times held through a queue of records: store first takes the
 * frames it is about to overwrite out of the range, then copies, then publishes the new end. fetch
 * reads the range, copies what falls inside it, and reads the range again to silence what was
 * pushed out meanwhile. Times outside the range come out as zeros with status OK.
 */
#include "deckcore/audio/CARingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Keeps nextPowerOfTwo within 32 bits: for a value above 1 << 31 its doubling would run over to 0
// and never end.
constexpr uint32_t MaximumCapacityFrames = 1u << 30;

uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t power = 1;
    while (power < value) power <<= 1;
    return power;
}

} // namespace

bool CARingBuffer::allocate(uint32_t bytesPerFrame, uint32_t capacityFrames)
{
    // Freed first, so a refused size or a failed allocation leaves the ring unallocated. No other
    // thread may use the ring meanwhile, as the memory and sizes change without synchronisation.
    deallocate();
    if (bytesPerFrame == 0 || capacityFrames == 0 || capacityFrames > MaximumCapacityFrames) return false;
    const uint32_t frames = nextPowerOfTwo(capacityFrames);
    const size_t bytes = static_cast<size_t>(frames) * bytesPerFrame;
    data_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!data_) return false;
    std::memset(data_.get(), 0, bytes);
    bytesPerFrame_ = bytesPerFrame;
    capacityFrames_ = frames;
    // The capacity is a power of two, so the mask gives the remainder: asked for 1000 frames the
    // ring gets 1024, and 1500 & 1023 is 476.
    capacityFramesMask_ = frames - 1;
    capacityBytes_ = bytes;
    for (auto& bounds : timeBounds_) {
        bounds.start.store(0, std::memory_order_relaxed);
        bounds.end.store(0, std::memory_order_relaxed);
        bounds.updateCounter.store(0, std::memory_order_relaxed);
    }
    timeBoundsQueuePtr_.store(0, std::memory_order_release);
    return true;
}

void CARingBuffer::deallocate()
{
    data_.reset();
    bytesPerFrame_ = 0;
    capacityFrames_ = 0;
    capacityFramesMask_ = 0;
    capacityBytes_ = 0;
}

void CARingBuffer::setTimeBounds(SampleTime start, SampleTime end)
{
    // Each change goes to the next slot, so a reader in the middle of the current record is
    // disturbed only once the writer has gone round the whole queue.
    const uint32_t next = timeBoundsQueuePtr_.load(std::memory_order_relaxed) + 1;
    TimeBounds& bounds = timeBounds_[next % TimeBoundsQueueSize];
    bounds.start.store(start, std::memory_order_relaxed);
    bounds.end.store(end, std::memory_order_relaxed);
    bounds.updateCounter.store(next, std::memory_order_relaxed);
    // Publishes the record and every frame written before it; frames written after it (over the
    // oldest ones) come after it for a reader that checks the bounds again once it has copied.
    timeBoundsQueuePtr_.store(next, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

CARingBuffer::Status CARingBuffer::getTimeBounds(SampleTime& start, SampleTime& end) const
{
    // The writer may lap the queue while we read a record: try again a few times, then give up.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t current = timeBoundsQueuePtr_.load(std::memory_order_acquire);
        const TimeBounds& bounds = timeBounds_[current % TimeBoundsQueueSize];
        start = bounds.start.load(std::memory_order_relaxed);
        end = bounds.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Another counter means the slot was reused for a newer record, and the start and end read
        // may not belong together.
        if (bounds.updateCounter.load(std::memory_order_relaxed) == current) return OK;
    }
    return CPUOverload;
}

// The writer's own view: it alone changes the bounds.
CARingBuffer::SampleTime CARingBuffer::startTime() const
{
    return timeBounds_[timeBoundsQueuePtr_.load(std::memory_order_relaxed) % TimeBoundsQueueSize].start.load(
        std::memory_order_relaxed);
}

CARingBuffer::SampleTime CARingBuffer::endTime() const
{
    return timeBounds_[timeBoundsQueuePtr_.load(std::memory_order_relaxed) % TimeBoundsQueueSize].end.load(
        std::memory_order_relaxed);
}

void CARingBuffer::zeroRange(size_t offset, size_t bytes)
{
    if (bytes) std::memset(data_.get() + offset, 0, bytes);
}

CARingBuffer::Status CARingBuffer::store(const void* data, uint32_t frames, SampleTime startWrite)
{
    if (!data_) return NotAllocated;
    if (frames > capacityFrames_) return TooMuch;
    if (frames == 0) return OK;
    const SampleTime endWrite = startWrite + frames;
    // Readers must see frames leave the range before their memory is overwritten. With a capacity
    // of 1024 holding 0 to 1024, a store of 512 at 1024 ends at 1536, so the range first becomes
    // 512 to 1024.
    if (startWrite < endTime()) {
        // Back in time: what the ring holds no longer follows on.
        setTimeBounds(startWrite, startWrite);
    } else if (endWrite - startTime() > static_cast<SampleTime>(capacityFrames_)) {
        // The oldest frames make room for the new ones.
        const SampleTime newStart = endWrite - capacityFrames_;
        // When the new frames lie far ahead, max keeps the range from ending before it starts: 512
        // frames at 5000 give 4488 to 4488, an empty range.
        setTimeBounds(newStart, std::max(newStart, endTime()));
    }

    const auto* source = static_cast<const uint8_t*>(data);
    const SampleTime currentEnd = endTime();
    size_t offset0;
    if (startWrite > currentEnd) {
        // Frames skipped between the old end and the new start are silence, not stale sound.
        const SampleTime gapStart = std::max(currentEnd, startWrite - static_cast<SampleTime>(capacityFrames_));
        const size_t gap0 = frameOffset(gapStart);
        const size_t gap1 = frameOffset(startWrite);
        if (gapStart < startWrite) {
            // A start offset that is not below the end offset means the gap wraps: the tail and
            // then the beginning are cleared.
            if (gap0 < gap1) {
                zeroRange(gap0, gap1 - gap0);
            } else {
                zeroRange(gap0, capacityBytes_ - gap0);
                zeroRange(0, gap1);
            }
        }
        offset0 = gap1;
    } else {
        offset0 = frameOffset(startWrite);
    }
    const size_t bytes = static_cast<size_t>(frames) * bytesPerFrame_;
    // A block that reaches the end of the memory goes on at its beginning: 1024 bytes at offset
    // 3584 of 4096 split into 512 and 512.
    const size_t firstPart = std::min(bytes, capacityBytes_ - offset0);
    std::memcpy(data_.get() + offset0, source, firstPart);
    if (firstPart < bytes) std::memcpy(data_.get(), source + firstPart, bytes - firstPart);

    // A gap longer than the ring leaves nothing of the old range.
    const SampleTime newStart = std::max(startTime(), endWrite - static_cast<SampleTime>(capacityFrames_));
    // Published after the copy, so the new frames enter the range only once they are in place.
    setTimeBounds(newStart, endWrite);
    return OK;
}

CARingBuffer::Status CARingBuffer::fetch(void* data, uint32_t frames, SampleTime startRead)
{
    if (frames == 0) return OK;
    auto* destination = static_cast<uint8_t*>(data);
    const size_t totalBytes = static_cast<size_t>(frames) * bytesPerFrame_;
    // The destination stays untouched in this case: the frame size is 0, so there is no byte count
    // to clear.
    if (!data_) return NotAllocated;

    SampleTime start = 0;
    SampleTime end = 0;
    if (Status status = getTimeBounds(start, end); status != OK) {
        std::memset(destination, 0, totalBytes);
        return status;
    }
    const SampleTime endRead = startRead + frames;
    // With 512 to 1536 held, 512 frames from 256 clamp to 512 and 768: 256 frames of silence, then
    // 256 held ones.
    const SampleTime from = std::clamp(startRead, start, end);
    const SampleTime to = std::clamp(endRead, start, end);
    if (from >= to) {
        std::memset(destination, 0, totalBytes);
        return OK;
    }
    const size_t leading = static_cast<size_t>(from - startRead) * bytesPerFrame_;
    const size_t heldBytes = static_cast<size_t>(to - from) * bytesPerFrame_;
    std::memset(destination, 0, leading);
    std::memset(destination + leading + heldBytes, 0, totalBytes - leading - heldBytes);

    const size_t offset0 = frameOffset(from);
    const size_t firstPart = std::min(heldBytes, capacityBytes_ - offset0);
    std::memcpy(destination + leading, data_.get() + offset0, firstPart);
    if (firstPart < heldBytes) std::memcpy(destination + leading + firstPart, data_.get(), heldBytes - firstPart);

    // The writer may have overwritten the oldest of what we copied: silence that part.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    SampleTime laterStart = 0;
    SampleTime laterEnd = 0;
    if (getTimeBounds(laterStart, laterEnd) != OK) {
        std::memset(destination, 0, totalBytes);
        return CPUOverload;
    }
    // If the start has moved to 640 in that example, 640 - 512 = 128 frames are silenced; min
    // stops at the end of the copied part when the start has passed it.
    if (laterStart > from) {
        const SampleTime lost = std::min(laterStart, to) - from;
        std::memset(destination + leading, 0, static_cast<size_t>(lost) * bytesPerFrame_);
    }
    return OK;
}
