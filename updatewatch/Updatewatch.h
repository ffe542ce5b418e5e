// The update checker's entry points: start a check of the update list, stop it. The outcome comes
// back as distributed notifications (platform/ipc/DistributedNotificationCenter.h) whose object is
// the caller's identifier: Started once the list's server looks reachable (the download then
// begins), then Completed, with the list as user info, or Failed; Terminated when the caller
// stopped the check. docs/updates.md has the details.
#pragma once

// Names of the four notifications.
extern const char* const kCFUCheckForUpdatesStartedNotificationName;
extern const char* const kCFUCheckForUpdatesCompletedNotificationName;
extern const char* const kCFUCheckForUpdatesFailedNotificationName;
extern const char* const kCFUCheckForUpdatesTerminatedNotificationName;

// Starts a check of the update list at `url` (http or https) for the caller `identifier`. Both are
// copied. A null or empty argument does nothing; an address that cannot be used posts Failed.
// A check or download already running is terminated first (Terminated, with its identifier).
// Main thread only.
void CFUCheckForUpdates(const char* url, const char* identifier);
// Stops the running check, if any, and posts Terminated with the last identifier (even when idle).
// Main thread only.
void CFUTerminateCheckForUpdates();
