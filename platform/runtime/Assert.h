// Checked contracts.
//
// `QUOR_ASSERT(condition, "message")` states a contract whose breach would otherwise corrupt
// memory without a trace (a count released below zero, a null strong pointer dereferenced, an
// unlocked structure touched from a second thread). Where assertions are live a failed check
// writes "file:line: contract broken: condition: message" to standard error and aborts, so the
// fault stops where it happens instead of where its damage shows. Where they are compiled out
// the condition is not evaluated and costs nothing; it must therefore have no effect the program
// relies on.
//
// The build decides with QUOR_ASSERTIONS (1 or 0): the test build and Debug builds turn it on,
// release builds (the benchmarks) leave it off. Without the definition, assertions follow NDEBUG
// as `assert` does.
//
// Check contracts that a caller can break, not inputs: outside bytes, user actions and files get
// errors and exceptions, never assertions.
#pragma once

#ifndef QUOR_ASSERTIONS
#ifdef NDEBUG
#define QUOR_ASSERTIONS 0
#else
#define QUOR_ASSERTIONS 1
#endif
#endif

namespace plat {

// Reports the broken contract on standard error and aborts.
[[noreturn]] void assertionFailed(const char* file, int line, const char* condition, const char* message);

// Whether QUOR_ASSERT checks in this build (tests of the checks themselves skip without them).
inline constexpr bool assertionsEnabled = QUOR_ASSERTIONS != 0;

} // namespace plat

#if QUOR_ASSERTIONS
#define QUOR_ASSERT(condition, message)                                                                                \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::plat::assertionFailed(__FILE__, __LINE__, #condition, message);                                          \
    } while (0)
#else
// Unevaluated, but still compiled: the names a check uses stay used and its text stays valid.
#define QUOR_ASSERT(condition, message)                                                                                \
    do {                                                                                                               \
        (void)sizeof(!(condition));                                                                                    \
    } while (0)
#endif
