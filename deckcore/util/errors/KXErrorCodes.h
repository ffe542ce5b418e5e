// The codes of the errors the core shows through the error manager whose texts are the "Alerts"
// table's: "Err<code>-Description" (the alert's message) and "Err<code>-RecoverySuggestion" (what
// the user can do). Every one of them has both lines in the core's table, and a program's own
// table may give others. A code missing here would reach the user as the platform's bare "The
// operation couldn't be completed" line.
//
// Codes whose errors carry their texts when they are made are not listed: 10001 (cancelled, never
// shown), 20030 (parts of a stack could not be read), 20514 and 20515 (a movie's missing
// decoder), 20516 (a file cannot be added to a card), 20519 and 20522 (a stack of another
// version), and the webcam service's codes, which have alerts of their own.
#pragma once

#include <cstdint>

// The platform's codes the core raises itself or passes on.
inline constexpr int64_t KXFileReadUnknownErrorCode = 256;
inline constexpr int64_t KXFileReadNoPermissionErrorCode = 257;
inline constexpr int64_t KXFileReadCorruptErrorCode = 259;
// The system's own.
inline constexpr int64_t KXNodeTreeUnreadableErrorCode = 20002;
inline constexpr int64_t KXInvalidEmailAddressErrorCode = 20004;
inline constexpr int64_t KXAppleScriptErrorCode = 20005;
inline constexpr int64_t KXTemporarySpaceErrorCode = 20022;
inline constexpr int64_t KXAutosaveFailedErrorCode = 20023;
inline constexpr int64_t KXPackageUnreadableErrorCode = 20520;
inline constexpr int64_t KXNoWritePermissionErrorCode = 20526;
inline constexpr int64_t KXOutOfSpaceErrorCode = 20527;
inline constexpr int64_t KXWriteFailedErrorCode = 20528;

inline constexpr int64_t KXAlertsTableErrorCodes[] = {
    KXFileReadUnknownErrorCode,
    KXFileReadNoPermissionErrorCode,
    KXFileReadCorruptErrorCode,
    KXNodeTreeUnreadableErrorCode,
    KXInvalidEmailAddressErrorCode,
    KXAppleScriptErrorCode,
    KXTemporarySpaceErrorCode,
    KXAutosaveFailedErrorCode,
    KXPackageUnreadableErrorCode,
    KXNoWritePermissionErrorCode,
    KXOutOfSpaceErrorCode,
    KXWriteFailedErrorCode,
};
