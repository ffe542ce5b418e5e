// An older single-file stack, read as an import reads it before anything is built: the header
// check, then (for a file that passes) the problems check, the card pass and the record pass over
// the layout resource. No question is asked and no file outside the input is looked at.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatDocumentValidation.h"
#include "deckcore/legacy/KXOldFormatImportProblemsChecker.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

void parse(const plat::Data& bytes, const char* root, KXOldFormatParserDelegate* delegate,
    KXOldFormatImportProblemsChecker* checker)
{
    KXOldFormatParser parser(bytes);
    parser.setTypesTree(KXOldFormatLoadStructures());
    parser.setParsingType(root);
    parser.setDelegate(delegate);
    if (checker) checker->setParser(&parser);
    const plat::Value& result = parser.resultDictionary();
    // A parse ends in a fault or with the root's record, never with nothing.
    if (!result.isDictionary()) fuzz::fail("legacy_stack: a parse ended without a value");
    if (checker) checker->setParser(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    static const bool ready = [] {
        KXOldFormatImportServices& services = KXOldFormatImportServices::shared();
        services.findFile
            = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
        services.isFontAvailable = [](const std::string& family, double) { return family == "DejaVu Sans"; };
        services.confirmImport
            = [](const std::string&, const std::string&, const std::vector<std::string>&) { return 1000; };
        services.submitReport = [](const std::string&) {};
        return true;
    }();
    (void)ready;

    const plat::Data bytes(data, size);
    KXOldFormatDocumentValidation validation;
    if (!validation.isOldFileFormatValidForData(bytes)) return 0;

    KXOldFormatDocument document;
    document.setFileName("/nowhere/stack.stk");
    KXOldFormatImportProblemsChecker checker(&document);
    parse(bytes, "_Stack", &checker, &checker);
    (void)checker.problems().reportTextWithFilename("stack.stk");
    parse(bytes, "_StackForward", nullptr, nullptr);
    parse(bytes, "_Stack", nullptr, nullptr);
    return 0;
}
