// An older single-file stack imported whole, as a document reads one with its alerts suppressed
// and no window: the header check, the problems check, the card pass, the recreation of the
// stack, its cards and objects, and the post-correction. No question is asked and no file outside
// the input is looked at; the input is written to a file of the target's own folder first, since
// the import reads its stack from a file.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/model/KXOldFormatReading.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "fuzz/FuzzSupport.h"
#include "platform/legacy/LegacyMemory.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    static fuzz::TemporaryFolder folder("legacy_stack");
    static const std::string path = folder.path() + "/stack.stk";
    static const bool ready = [] {
        KXOldFormatImportServices& services = KXOldFormatImportServices::shared();
        services.findFile
            = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
        services.isFontAvailable = [](const std::string& family, double) { return family == "DejaVu Sans"; };
        services.confirmImport = [](const std::string&, const std::string&, const std::vector<std::string>&) {
            fuzz::fail("legacy_stack: the question was asked with alerts suppressed");
            return 1000;
        };
        services.submitReport = [](const std::string&) {};
        // Pictures the bytes ask for stay within what a fuzzing run may hold.
        plat::SetLegacyMemoryLimit(size_t(64) << 20);
        return true;
    }();
    (void)ready;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fuzz::fail("legacy_stack: the input cannot be written");
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) fuzz::fail("legacy_stack: the input cannot be written");

    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    KXOldFormatReading reading;
    reading.stack = stack.get();
    reading.path = path;
    reading.suppressAlerts = true;
    reading.showsProgress = false;
    plat::Error error;
    const bool ok = KXOldFormatDocument::readOldFormatStack(reading, &error);
    // An import ends in a stack or in one of the import's own errors, never cancelled.
    if (!ok && !(error.code == 20520 || error.code == 20021)) fuzz::fail("legacy_stack: an unexpected error", error);
    if (reading.isCanceledByUser) fuzz::fail("legacy_stack: an import nobody cancelled ended cancelled");
    return 0;
}
