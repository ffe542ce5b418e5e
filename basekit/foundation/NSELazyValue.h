// Process-wide values made on first use (locks, caches, the shared empty region, the sRGB
// profile, the system version). A cell holds 0 (not made), all bits set (being made) or the
// value. The first caller swaps 0 for "being made" and makes the value; callers that arrive
// meanwhile sleep one microsecond and look again; a failed make (or one that throws) puts 0
// back, so a later caller tries again.
//
//   static NSELazyPointer<std::mutex> gTableLock;   // constant-initialised: safe in any order
//   std::mutex* lock = gTableLock.get([] { return new std::mutex; });
//
// Cells are constant-initialised and trivially destructible, so they can be used from static
// initialisers and module finalisers of any translation unit.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Sleeps one microsecond (a nanosleep of 0 seconds and 1000 nanoseconds): the wait between two
// looks at a cell that another thread is filling.
void NSESleepOneMicrosecond();

class NSELazyCell {
public:
    static constexpr uintptr_t kBeingMade = ~uintptr_t(0);

    constexpr NSELazyCell() = default;
    NSELazyCell(const NSELazyCell&) = delete;
    NSELazyCell& operator=(const NSELazyCell&) = delete;

    // The value, made by `make` (answering a uintptr_t, 0 for failure) when the cell is empty.
    // Answers 0 when this call's make failed.
    template <class Make> uintptr_t get(Make&& make)
    {
        for (;;) {
            uintptr_t v = cell_.load(std::memory_order_acquire);
            if (v == 0) {
                if (!cell_.compare_exchange_strong(v, kBeingMade, std::memory_order_acq_rel)) continue;
                Restore restore { cell_ };
                uintptr_t made = uintptr_t(std::forward<Make>(make)());
                if (made == kBeingMade) made = 0;
                restore.armed = false;
                cell_.store(made, std::memory_order_release);
                return made;
            }
            if (v == kBeingMade) {
                NSESleepOneMicrosecond();
                continue;
            }
            return v;
        }
    }

    // The value when made, else 0 (also while another thread is making it).
    uintptr_t peek() const
    {
        uintptr_t v = cell_.load(std::memory_order_acquire);
        return v == kBeingMade ? 0 : v;
    }

    // Takes the value out, leaving the cell empty (for finalisers, which run when no other
    // thread is inside the library).
    uintptr_t take()
    {
        uintptr_t v = cell_.exchange(0, std::memory_order_acq_rel);
        return v == kBeingMade ? 0 : v;
    }

private:
    struct Restore {
        std::atomic<uintptr_t>& cell;
        bool armed = true;
        ~Restore()
        {
            if (armed) cell.store(0, std::memory_order_release);
        }
    };
    std::atomic<uintptr_t> cell_ { 0 };
};

// The cell for a pointer: `make` answers a T* (null for failure).
template <class T> class NSELazyPointer {
public:
    constexpr NSELazyPointer() = default;

    template <class Make> T* get(Make&& make)
    {
        return reinterpret_cast<T*>(cell_.get([&] { return reinterpret_cast<uintptr_t>(make()); }));
    }
    T* peek() const { return reinterpret_cast<T*>(cell_.peek()); }
    T* take() { return reinterpret_cast<T*>(cell_.take()); }

private:
    NSELazyCell cell_;
};
