// A folder of our own in the system's temporary folder: named by a fresh UUID, mode 0700, made
// at the first question (so nothing is made until something needs it) and removed with all it
// holds by `remove`, after which the next question makes a new one. A folder that has gone
// meanwhile (a cleaner of the temporary folder, or a TMPDIR that named a folder since removed) is
// replaced the same way. The save queue and the temporary files manager each keep one for the
// process.
#pragma once

#include <mutex>
#include <optional>
#include <string>

class KXPrivateTemporaryFolder {
public:
    // The folder, made now when there is none; nothing when it cannot be made.
    std::optional<std::string> path();
    // Removes the folder and whatever stands in it (also what was left without permissions).
    void remove();

private:
    std::mutex lock_;
    std::optional<std::string> path_;
};
