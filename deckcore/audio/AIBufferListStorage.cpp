/*
 * Holds copies of audio buffer lists in arrival order and hands their frames out in chunks of any
 * size. A push allocates its own copy at the back; a take gathers frames from the front into one
 * reused output list. When a take ends inside a list, that list stays at the front and the
 * remainder views its untaken tail. The format must be set by `initialize` before the first push.
 */
#include "deckcore/audio/AIBufferListStorage.h"

#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/AUFormatErrors.h"

#include <new>

using namespace plat;

namespace {

// Failures leave as CAException: memory -108, a carried status, anything else -1.
template <class F> auto asStatusErrors(F&& body)
{
    // A CAException must be caught first and passed on unchanged, or the last handler would
    // replace its status with the general error.
    try {
        return body();
    } catch (const CAException&) {
        throw;
    } catch (const std::bad_alloc&) {
        AURaiseStatus(kMemFullErr);
    } catch (...) {
        AURaiseStatus(kAudioGeneralErr);
    }
}

} // namespace

AIBufferListStorage::AIBufferListStorage() { reallocacte(); }

AIBufferListStorage::~AIBufferListStorage() { clear(); }

void AIBufferListStorage::initialize(const AudioStreamBasicDescription& format, uint32_t capacity)
{
    mFormat = format;
    // Runs after the new format is stored, because the remainder is set up from it.
    reallocacte();
    mCapacity = capacity;
}

void AIBufferListStorage::reallocacte()
{
    clear();
    mRemainder.Allocate(mFormat, 0);
    mRemainder.PrepareNullBuffer(mFormat, 0);
    mRemainderFrames = 0;
    mOutputPrepared = false;
}

void AIBufferListStorage::clear()
{
    // The remainder may view memory freed here, so its frame count goes to 0 below; `popFront`
    // uses the view only while that count is not 0.
    AIDeleteValues(mQueue);
    mStored = 0;
    mRemainderFrames = 0;
}

void AIBufferListStorage::pushBackCopy(const AudioBufferList& list)
{
    asStatusErrors([&] {
        // Also keeps the division below from dividing by zero.
        if (!mFormat.mBytesPerFrame || !list.mNumberBuffers) AURaiseStatus(kAudioUnitErr_CannotDoInCurrentContext);
        const uint32_t frames = list.mBuffers[0].mDataByteSize / mFormat.mBytesPerFrame;
        if (!frames) return;
        // Widened to 64 bits so the sum cannot wrap. With capacity 1000, 900 stored and 200
        // arriving, 200 frames are dropped, not just the 100 in excess, and 900 are stored
        // afterwards.
        if (mCapacity < uint64_t(mStored) + frames) {
            // Drop the oldest frames; more than are held empties the queue.
            if (frames >= mStored)
                clear();
            else
                popFront(frames);
        }
        auto* copy = new AUBufferList();
        try {
            copy->Allocate(mFormat, frames);
            AudioBufferList& own = copy->PrepareBuffer(mFormat, frames);
            if (!AUBufferListUtils::BufferIsValid(&own) || list.mNumberBuffers < own.mNumberBuffers)
                AURaiseStatus(kAudioUnitErr_CannotDoInCurrentContext);
            AUBufferListUtils::CopyContents(own, list);
        } catch (...) {
            // The copy is not in the queue yet, so nothing else would free it.
            delete copy;
            throw;
        }
        mQueue.push_back(copy);
        mStored += frames;
    });
}

AudioBufferList* AIBufferListStorage::popFront(uint32_t frames)
{
    return asStatusErrors([&]() -> AudioBufferList* {
        if (!frames || mQueue.empty()) {
            // Before the first take since the format was set there is no earlier output to answer.
            if (!mOutputPrepared) AURaiseStatus(kAudioGeneralErr);
            return &mOutput.GetBufferList();
        }
        mOutput.Allocate(mFormat, frames);
        mOutput.PrepareBuffer(mFormat, frames);
        mOutputPrepared = true;
        uint32_t copied = 0;
        uint32_t taken = 0;
        // With two lists of 512 frames, a take of 700 uses up the first and 188 frames of the
        // second, leaving a remainder of 324. A following take of 324 reads the remainder, then
        // frees that list.
        while (!mQueue.empty() && copied < frames) {
            AUBufferList* first = mQueue.front();
            AudioBufferList& source = mRemainderFrames ? mRemainder.GetBufferListUnchecked() : first->GetBufferList();
            const uint32_t available = mRemainderFrames ? mRemainderFrames : first->GetAllocatedFrames();
            if (!AUBufferListUtils::BufferIsValid(&source)) AURaiseStatus(kAudioUnitErr_CannotDoInCurrentContext);
            AudioBufferList& into = mOutput.GetBufferList(copied, AUExtendedBufferList::kAllFrames, mOutput.View());
            AUBufferListUtils::CopyContents(into, source);
            const uint32_t wanted = frames - copied;
            if (wanted < available) {
                // The rest of this list stays as the remainder, a view into its memory.
                AUExtendedBufferList rest;
                rest.Wrap(source, mFormat);
                AUBufferList& view = mRemainder;
                view.PrepareNullBuffer(mFormat, 0);
                AudioBufferList& r = rest.GetBufferList(wanted, AUExtendedBufferList::kAllFrames, view);
                if (!AUBufferListUtils::BufferIsValid(&r)) AURaiseStatus(kAudioUnitErr_CannotDoInCurrentContext);
                mRemainderFrames = available - wanted;
                copied = frames;
                taken += wanted;
            } else {
                // Frees the list even when the source was the remainder, since that only views
                // this list's memory; the copy above must come first.
                AIDeleteValue(first);
                mQueue.pop_front();
                mRemainderFrames = 0;
                copied += available;
                taken += available;
            }
        }
        // What was taken leaves the count, so that it stays equal to what the queue holds even
        // when more was asked for than there was.
        mStored -= std::min(mStored, taken);
        if (copied < frames) AURaiseStatus(kAudioUnitErr_CannotDoInCurrentContext);
        return &mOutput.GetBufferList();
    });
}
