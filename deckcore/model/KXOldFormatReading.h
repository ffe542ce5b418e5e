// The reader of stacks of the older single-file format, as the document reaches it. The import
// lives above every kind of object it makes, so the document, which cannot name it, asks for it
// here: the import registers its reader when the library loads.
#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <string>

class KXStack;

namespace plat {
class UndoManager;
}

// One reading of an older stack into a document.
struct KXOldFormatReading {
    // The document's fresh stack, which the import fills.
    KXStack* stack = nullptr;
    // The old stack's file.
    std::string path;
    // The document asks nothing of the user (tests, conversions).
    bool suppressAlerts = false;
    // Registration is switched off while the import builds the stack; null without one.
    plat::UndoManager* undoManager = nullptr;
    // Receives the warning (code 20006) of what came over only in part; null to drop it.
    std::function<void(const plat::Error&)> setOpenWarning;
    // Whether the import shows its progress window (never without a display).
    bool showsProgress = true;

    // Answered by the reader: the user cancelled the import.
    bool isCanceledByUser = false;
};

// Fills `reading.stack` from the file; false with `error` set on failure.
using KXOldFormatReader = std::function<bool(KXOldFormatReading& reading, plat::Error* error)>;

void KXRegisterOldFormatReader(KXOldFormatReader reader);
// Null until the import registered itself.
const KXOldFormatReader& KXRegisteredOldFormatReader();
