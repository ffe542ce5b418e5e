// For the scope of the object, print operations use only the toolkit's "file" backend (or the
// backends named), so that no printing system is asked; the previous list afterwards. Needs the
// toolkit running. Main thread only.
#pragma once

#include "platform/ui/PrintOperation.h"
#include "tests/support/AddressSanitizing.h"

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

// For the scope of the object, what the main thread allocates is not reported as leaked: GTK's
// print dialog keeps parts of its option widgets, and its file printer part of its output stream,
// past the dialog's end. Wrap only a run that shows the print dialog.
class PrintDialogLeaksIgnored {
public:
    PrintDialogLeaksIgnored()
    {
#if QUOR_ADDRESS_SANITIZED
        __lsan_disable();
#endif
    }
    ~PrintDialogLeaksIgnored()
    {
#if QUOR_ADDRESS_SANITIZED
        __lsan_enable();
#endif
    }
    PrintDialogLeaksIgnored(const PrintDialogLeaksIgnored&) = delete;
    PrintDialogLeaksIgnored& operator=(const PrintDialogLeaksIgnored&) = delete;
};
