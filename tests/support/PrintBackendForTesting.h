// For the scope of the object, print operations use only the toolkit's "file" backend (or the
// backends named), so that no printing system is asked; the previous list afterwards. Needs the
// toolkit running. Main thread only.
#pragma once

#include "platform/ui/PrintOperation.h"

#include <string>

class PrintBackendForTesting {
public:
    explicit PrintBackendForTesting(const std::string& backends = "file")
        : previous_(plat::PrintOperation::setPrintBackendsForTesting(backends))
    {
    }
    ~PrintBackendForTesting() { plat::PrintOperation::setPrintBackendsForTesting(previous_); }
    PrintBackendForTesting(const PrintBackendForTesting&) = delete;
    PrintBackendForTesting& operator=(const PrintBackendForTesting&) = delete;

private:
    std::string previous_;
};
