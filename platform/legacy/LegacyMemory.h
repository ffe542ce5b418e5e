// The memory, byte-order and colour-table routines the older stacks' picture library stands on,
// in the classic style that library was written in: relocatable blocks ("handles") with a lock
// state, zero-filled allocation with an availability test, and 16-bit result codes (0 no error,
// -50 bad parameter, -108 out of memory, -110 packed data past its end). Nothing here reports to
// the user.
//
// A handle is an owned buffer that never moves; locking only counts (LockHandle adds one,
// UnlockHandle takes one away, never below zero) so that the lock state can be saved and restored
// as the picture routines expect. The routines of the original family that the import never
// calls are not here.
//
//   plat::LegacyHandle h = nullptr;
//   if (plat::MyNewHandle(1024, &h) == plat::legacyNoErr) { uint8_t* p = plat::LockHandle(h); ... }
//   plat::MyDisposeHandle_NilOut(&h);
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using OSErr = int16_t;

inline constexpr OSErr legacyNoErr = 0;
inline constexpr OSErr legacyParamErr = -50;
inline constexpr OSErr legacyMemFullErr = -108;
inline constexpr OSErr legacyPackedDataErr = -110;

// A relocatable block: its bytes, size, lock count and purge flag.
struct LegacyBlock;
using LegacyHandle = LegacyBlock*;

// The most bytes the routines hand out at once (what the original asked of the system's largest
// free block). 512 MiB, the storage of the largest picture the import accepts at 32 bits per
// pixel; the fuzzers lower it. Process-wide.
inline constexpr size_t LegacyDefaultMemoryLimit = size_t(1) << 29;
void SetLegacyMemoryLimit(size_t bytes);
size_t LegacyMemoryLimit();

// Allocation: zero-filled; -108 when MemoryAvailable says no (skipped inside a critical memory
// sequence, though never past the limit) or the allocation fails.
OSErr MyNewHandle(size_t size, LegacyHandle* handle);
OSErr MyNewPtr(size_t size, void** pointer);
OSErr MyTempNewHandle(size_t size, LegacyHandle* handle);
// Whether `size` bytes (plus the reserve block's, when there is one) fit under the limit; false
// when the reserve was purged and cannot be had again.
bool MemoryAvailable(size_t size);
// The reserve block: held while a picture's storage is allocated, released after it.
void ReserveMemory(size_t size);
void ReleaseReserveMemory();
bool HasReserveMemory();
bool RecoverReserveMemory();
void BeginCriticalMemorySequence(bool* saved);
void EndCriticalMemorySequence(bool saved);

// Null arguments do nothing.
void MyDisposeHandle(LegacyHandle handle);
void MyDisposePtr(void* pointer);
void MyDisposeHandle_NilOut(LegacyHandle* handle);

// The handle's bytes (null for a null handle); the address stays valid until it is disposed of.
uint8_t* LockHandle(LegacyHandle handle);
void UnlockHandle(LegacyHandle handle);
void MyHLock(LegacyHandle handle);
void MyHUnlock(LegacyHandle handle);
// Lock (0x80) and purge (0x40) state; restoring a locked state locks a handle once when it was
// not, restoring an unlocked one unlocks it whatever its count.
uint8_t GetHandleState(LegacyHandle handle);
void SetHandleState(LegacyHandle handle, uint8_t state);
// Reading a handle without locking it (the bytes never move here).
uint8_t* HandleBytes(LegacyHandle handle);
size_t HandleSize(LegacyHandle handle);
unsigned HandleLockCount(LegacyHandle handle);

void ZeroMem(void* pointer, size_t length);

// In place; the host is little-endian, so the little-endian ones change nothing.
void SwapWordBigToHost(void* word);
void SwapLongBigToHost(void* word);
inline void SwapWordLittleToHost(void*) { }
inline void SwapLongLittleToHost(void*) { }
// Reading big-endian values from bytes.
inline uint16_t legacyBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t legacyBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t legacyLE16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t legacyLE32(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// MARK: Colour tables
// A colour table in memory, host byte order: seed (32), flags (16), size (16, entries - 1), then
// entries of value, red, green, blue (16 bits each).
struct LegacyColorSpec {
    uint16_t value, red, green, blue;
};
inline constexpr size_t LegacyColorTableHeaderSize = 8;
// lastIndex * 8 + 16 bytes (the header and lastIndex + 1 entries).
long SizeOfColorTable(long lastIndex);
// The entries a colour table's handle really holds (its size field, cut to its bytes).
size_t LegacyColorTableEntryCount(LegacyHandle table);
LegacyColorSpec LegacyColorTableEntry(LegacyHandle table, size_t index);
void ReSeedCT(LegacyHandle table);
// There are no default colours here: null.
LegacyHandle GetDefaultColors(int depth);

// MARK: Error report
// Set when an error could not be turned into a message (the legacy string list is not carried
// over, so every reported error sets it).
extern bool DrawInit;
// Ignores 0, -12 and -128; otherwise answers the message number the code selects (0 when it
// selects none) and sets DrawInit. Shows nothing.
int ReportOSErr(OSErr code);

} // namespace plat
