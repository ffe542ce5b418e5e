/*
 * Hands out zero-filled blocks under a byte limit, either as handles that pair a buffer with lock
 * and purge state or as plain pointers, and reads colour tables held in such handles. The limit is
 * one atomic value for the process, while the critical-sequence flag and the reserve size are kept
 * per thread. Each allocation checks its size first and then takes the memory from calloc, so it
 * must come back through the matching dispose routine.
 */
#include "platform/legacy/LegacyMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

struct LegacyBlock {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    unsigned lockCount = 0;
    uint8_t purgeFlag = 0;
};

bool DrawInit = false;

namespace {

std::atomic<size_t> gLimit { LegacyDefaultMemoryLimit };
thread_local bool gCritical = false;
// The reserve block: its size while it is held (0 when there is none).
thread_local size_t gReserve = 0;

constexpr uint8_t kLockedState = 0x80;
constexpr uint8_t kPurgeableState = 0x40;

OSErr allocateHandle(size_t size, LegacyHandle* handle, bool test)
{
    if (!handle) return legacyParamErr;
    *handle = nullptr;
    // The limit binds every caller; only the reserve test can be skipped, by the temporary form or
    // inside a critical sequence. With a limit of 1000 and a reserve of 300, 800 bytes fail as a
    // normal handle but pass as a temporary one.
    if (size > LegacyMemoryLimit() || (test && !gCritical && !MemoryAvailable(size))) return legacyMemFullErr;
    auto* block = new (std::nothrow) LegacyBlock;
    if (!block) return legacyMemFullErr;
    // A zero-sized block still has an address, as the original's empty handles did.
    block->bytes = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size, 1), 1));
    if (!block->bytes) {
        delete block;
        return legacyMemFullErr;
    }
    block->size = size;
    *handle = block;
    return legacyNoErr;
}

} // namespace

void SetLegacyMemoryLimit(size_t bytes) { gLimit = bytes; }
size_t LegacyMemoryLimit() { return gLimit; }

OSErr MyNewHandle(size_t size, LegacyHandle* handle) { return allocateHandle(size, handle, true); }

OSErr MyTempNewHandle(size_t size, LegacyHandle* handle) { return allocateHandle(size, handle, false); }

OSErr MyNewPtr(size_t size, void** pointer)
{
    if (!pointer) return legacyParamErr;
    *pointer = nullptr;
    if (size > LegacyMemoryLimit() || (!gCritical && !MemoryAvailable(size))) return legacyMemFullErr;
    *pointer = std::calloc(std::max<size_t>(size, 1), 1);
    return *pointer ? legacyNoErr : legacyMemFullErr;
}

bool MemoryAvailable(size_t size)
{
    size_t limit = LegacyMemoryLimit();
    // Subtracting after the first test avoids adding size and reserve, a sum that could overflow.
    return size <= limit && gReserve <= limit - size;
}

void ReserveMemory(size_t size) { gReserve = size; }
void ReleaseReserveMemory() { gReserve = 0; }
bool HasReserveMemory() { return gReserve != 0; }
// The reserve is only counted, never purged, so there is always one to have back.
bool RecoverReserveMemory() { return MemoryAvailable(0); }

void BeginCriticalMemorySequence(bool* saved)
{
    // The earlier flag goes to the caller so that sequences can nest: the inner end puts back
    // true, and only the outer one restores false.
    if (saved) *saved = gCritical;
    gCritical = true;
}
void EndCriticalMemorySequence(bool saved) { gCritical = saved; }

void MyDisposeHandle(LegacyHandle handle)
{
    if (!handle) return;
    // The block came from new and its bytes from calloc, so each is given back its own way. The
    // lock count is not looked at: a locked handle is freed too.
    std::free(handle->bytes);
    delete handle;
}
void MyDisposePtr(void* pointer) { std::free(pointer); }
void MyDisposeHandle_NilOut(LegacyHandle* handle)
{
    if (!handle) return;
    MyDisposeHandle(*handle);
    *handle = nullptr;
}

uint8_t* LockHandle(LegacyHandle handle)
{
    if (!handle) return nullptr;
    ++handle->lockCount;
    return handle->bytes;
}
void UnlockHandle(LegacyHandle handle)
{
    if (handle && handle->lockCount) --handle->lockCount;
}
void MyHLock(LegacyHandle handle) { LockHandle(handle); }
void MyHUnlock(LegacyHandle handle) { UnlockHandle(handle); }

uint8_t GetHandleState(LegacyHandle handle)
{
    if (!handle) return 0;
    return uint8_t((handle->lockCount ? kLockedState : 0) | handle->purgeFlag);
}
void SetHandleState(LegacyHandle handle, uint8_t state)
{
    if (!handle) return;
    // GetHandleState folds the count into one bit, so a saved state cannot tell 1 from 3. A count
    // already above zero is therefore kept, and zero becomes 1.
    if (state & kLockedState)
        handle->lockCount = std::max(handle->lockCount, 1u);
    else
        handle->lockCount = 0;
    handle->purgeFlag = state & kPurgeableState;
}

uint8_t* HandleBytes(LegacyHandle handle) { return handle ? handle->bytes : nullptr; }
size_t HandleSize(LegacyHandle handle) { return handle ? handle->size : 0; }
unsigned HandleLockCount(LegacyHandle handle) { return handle ? handle->lockCount : 0; }

void ZeroMem(void* pointer, size_t length)
{
    if (pointer && length) std::memset(pointer, 0, length);
}

void SwapWordBigToHost(void* word)
{
    auto* p = static_cast<uint8_t*>(word);
    std::swap(p[0], p[1]);
}
void SwapLongBigToHost(void* word)
{
    auto* p = static_cast<uint8_t*>(word);
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// For a last index of 255 this is 2056: the 8-byte header and 256 entries of 8 bytes.
long SizeOfColorTable(long lastIndex) { return lastIndex * 8 + 16; }

size_t LegacyColorTableEntryCount(LegacyHandle table)
{
    size_t size = HandleSize(table);
    if (size < LegacyColorTableHeaderSize) return 0;
    uint16_t last;
    std::memcpy(&last, HandleBytes(table) + 6, 2);
    // 0xFFFF is -1 in 16 bits, a table with no entries. Otherwise the smaller count wins: a
    // 24-byte table that declares 256 entries has room for (24 - 8) / 8 = 2.
    size_t declared = last == 0xFFFF ? 0 : size_t(last) + 1;
    return std::min(declared, (size - LegacyColorTableHeaderSize) / 8);
}

LegacyColorSpec LegacyColorTableEntry(LegacyHandle table, size_t index)
{
    LegacyColorSpec entry {};
    if (index < LegacyColorTableEntryCount(table))
        std::memcpy(&entry, HandleBytes(table) + LegacyColorTableHeaderSize + index * 8, 8);
    return entry;
}

void ReSeedCT(LegacyHandle) { }
LegacyHandle GetDefaultColors(int) { return nullptr; }

int ReportOSErr(OSErr code)
{
    if (code == 0 || code == -12 || code == -128) return 0;
    static constexpr OSErr kListed[]
        = { -192, -194, -108, -33, -34, -37, -44, -45, -46, -49, -54, -57, -61, -108, -43, -108 };
    int message = 0;
    if (code == -36)
        message = 1;
    else if (code == -108)
        message = 16;
    else
        for (size_t i = 0; i < std::size(kListed); ++i)
            if (kListed[i] == code) {
                // The number is the position plus 2, so -33 at index 3 gives 5; reordering the
                // list would change the answers.
                message = int(i) + 2;
                break;
            }
    // The messages themselves (the older application's string list) are not carried over, so the
    // report always ends as one whose message could not be fetched.
    DrawInit = true;
    return message;
}

} // namespace plat
