// The first-in first-out queue of captured buffer lists between the input device's I/O thread
// and the file writer. It has no lock: its owner serialises every call. A take answers the output
// list, good until the next take or `initialize`.
#pragma once

#include "deckcore/audio/AUExtendedBufferList.h"

#include <list>
#include <memory>

template <class T> void AIDeleteValue(T* value) { delete value; }
template <class Container> void AIDeleteValues(Container& values)
{
    for (auto* value : values) delete value;
    values.clear();
}

class AIBufferListStorage {
public:
    static constexpr uint32_t kDefaultCapacity = 0x280000;

    AIBufferListStorage();
    ~AIBufferListStorage();
    AIBufferListStorage(const AIBufferListStorage&) = delete;
    AIBufferListStorage& operator=(const AIBufferListStorage&) = delete;

    // Sets the format (which empties the queue) and the capacity in frames.
    void initialize(const AudioStreamBasicDescription& format, uint32_t capacity);
    void reallocacte();
    void clear();
    // Appends a copy of the list's frames (first buffer's size ÷ bytes per frame); a full queue
    // first drops as many of its oldest frames. Raises CAException (-10863 invalid copy, -108).
    void pushBackCopy(const AudioBufferList& list);
    // Takes `frames` frames from the front into the output list and answers it. 0 frames or an
    // empty queue answer the output as it was. More frames than stored raise -10863 after
    // taking all that was there (the stored count stays equal to what is held).
    AudioBufferList* popFront(uint32_t frames);

    const AudioStreamBasicDescription& format() const { return mFormat; }
    uint32_t capacity() const { return mCapacity; }
    uint32_t stored() const { return mStored; }
    uint32_t remainderFrames() const { return mRemainderFrames; }
    size_t listCount() const { return mQueue.size(); }

private:
    AudioStreamBasicDescription mFormat {};
    uint32_t mCapacity = kDefaultCapacity;
    uint32_t mStored = 0;
    std::list<AUBufferList*> mQueue;
    AUExtendedBufferList mOutput;
    AUBufferList mRemainder;
    uint32_t mRemainderFrames = 0;
    bool mOutputPrepared = false;
};
