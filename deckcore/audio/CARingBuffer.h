// A ring of audio frames addressed by sample time, for one writer thread and one reader thread that
// never take a lock (two sound server streams' callbacks).
//
// Frames are stored at their sample time modulo the capacity (a power of two at least as large as
// asked). The range of sample times the ring holds, [start, end), is published through a small
// queue of time-bound records, so that the reader always sees a consistent pair without locking:
// the writer fills a fresh record and then advances the queue's counter.
//
// `store` of frames that begin before the current end throws the contents away (the writer went
// back in time); frames that leave a gap after the end zero the gap. `fetch` of times outside the
// stored range gives silence for those frames (reading ahead of the writer is allowed), and when
// the writer overwrote part of what was read meanwhile, that part is silenced too.
//
// Frames are interleaved: one buffer of `bytesPerFrame` bytes per frame.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CARingBuffer {
public:
    using SampleTime = int64_t;

    enum Status : int32_t {
        OK = 0,
        TooMuch = 3, // more frames than the capacity in one store
        CPUOverload = 4, // the time bounds kept changing while being read
        NotAllocated = 5,
    };

    CARingBuffer() = default;
    ~CARingBuffer() = default;
    CARingBuffer(const CARingBuffer&) = delete;
    CARingBuffer& operator=(const CARingBuffer&) = delete;

    // Makes room for at least `capacityFrames` frames of `bytesPerFrame` bytes each. Answers false,
    // holding nothing, for zero sizes, a capacity beyond 2^30 frames or a failed allocation.
    bool allocate(uint32_t bytesPerFrame, uint32_t capacityFrames);
    void deallocate();
    bool isAllocated() const { return data_ != nullptr; }

    uint32_t capacityFrames() const { return capacityFrames_; }
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }

    // Writer side: `frames` frames from `data` at `startTime`.
    Status store(const void* data, uint32_t frames, SampleTime startTime);
    // Reader side: `frames` frames at `startTime` into `data`; times not held give zero bytes.
    Status fetch(void* data, uint32_t frames, SampleTime startTime);
    // The held range, as last published.
    Status getTimeBounds(SampleTime& start, SampleTime& end) const;

private:
    static constexpr uint32_t TimeBoundsQueueSize = 32;
    struct TimeBounds {
        std::atomic<SampleTime> start { 0 };
        std::atomic<SampleTime> end { 0 };
        std::atomic<uint32_t> updateCounter { 0 };
    };

    size_t frameOffset(SampleTime time) const
    {
        return static_cast<size_t>(static_cast<uint64_t>(time) & capacityFramesMask_) * bytesPerFrame_;
    }
    SampleTime startTime() const;
    SampleTime endTime() const;
    void setTimeBounds(SampleTime start, SampleTime end);
    void zeroRange(size_t offset, size_t bytes);

    std::unique_ptr<uint8_t[]> data_;
    uint32_t bytesPerFrame_ = 0;
    uint32_t capacityFrames_ = 0;
    uint64_t capacityFramesMask_ = 0;
    size_t capacityBytes_ = 0;
    std::array<TimeBounds, TimeBoundsQueueSize> timeBounds_ {};
    std::atomic<uint32_t> timeBoundsQueuePtr_ { 0 };
};
