/*
 * Turns a four-word command line into one of three jobs: a stack written as a tablet package, a
 * tablet package turned back into a stack, or a stack written in web form. Main makes both paths
 * absolute before passing them on, and the job's result becomes the exit status. Both exports open
 * their stack through openStack and start the toolkit through startToolkitIfDisplayed, while the
 * import wraps a new document around the stack that the importer returns.
 */
#include "tools/export_stack/ExportStack.h"

#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/document/KXiPadImporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

plat::Ref<KXDocumentStoring> exportstack::openStack(const fs::path& path)
{
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    document->setFilePath(path);
    plat::Error error;
    // A successful read is not enough: the document must also hold a stack, so a caller given a
    // non-null document has passed both tests.
    if (!document->readFromURL(path, KXDocumentType, &error) || !document->existingStack()) {
        std::fprintf(stderr, "export_stack: cannot open %s: %s\n", path.c_str(), error.description().c_str());
        return nullptr;
    }
    return document;
}

// System controls draw through the toolkit's widgets, as in the program's windows: with a
// display the pictures of the objects written as pictures show them; without one they are
// written all the same, drawn without the toolkit.
void exportstack::startToolkitIfDisplayed()
{
    // Only the presence of a variable counts, and either one will do; a variable set to an empty
    // value still counts as a display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    // The tool shows no window to anyone: without the accessibility bridge, which would reach for
    // its bus and keep what it made to the end of the process.
    ::setenv("NO_AT_BRIDGE", "1", 0);
    // The environment variable has to be set before this call to have its effect on the start. A
    // failed start is reported and the export goes on.
    if (!plat::startToolkit())
        std::fprintf(stderr, "export_stack: the toolkit does not start; system controls are pictured without it\n");
}

namespace {

int exportTablet(const fs::path& stackPath, const fs::path& out)
{
    // Declared first, so it is destroyed last, after the document and exporter references below
    // are gone.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = exportstack::openStack(stackPath);
    if (!document) return 1;
    auto exporter = plat::make<KXiPadExporter>();
    int status = 0;
    // This check comes before the toolkit starts, which happens inside the next condition just
    // ahead of the drawing. The chain stops at the first step that fails.
    if (!exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), false)) {
        std::fprintf(stderr, "export_stack: the export of %s was cancelled\n", stackPath.c_str());
        status = 1;
    } else if (plat::Ref<KXZipWrapper> package
               = (exportstack::startToolkitIfDisplayed(), exporter->fileWrapperForDocument(document.get()));
               !package) {
        std::fprintf(stderr, "export_stack: no tablet package could be made of %s\n", stackPath.c_str());
        status = 1;
    } else if (!package->writeToFile(out.string(), true, false)) {
        std::fprintf(stderr, "export_stack: %s cannot be written\n", out.c_str());
        status = 1;
    }
    // Success and the three failures above all come through here, so an opened document is closed
    // whichever way the export went.
    document->close();
    return status;
}

int importTablet(const fs::path& in, const fs::path& out)
{
    plat::AutoreleasePool pool;
    std::error_code failed;
    plat::Ref<plat::FileWrapper> package;
    plat::Error error;
    // The error_code form does not throw: a path that does not exist counts as no folder and goes
    // on to the zip reader.
    if (fs::is_directory(in, failed))
        package = plat::FileWrapper::readFromPath(in.string(), 0, &error);
    else
        package = KXZipWrapper::zipWrapperWithPath(in.string());
    if (!package) {
        std::fprintf(stderr, "export_stack: cannot read the tablet package %s\n", in.c_str());
        return 1;
    }
    std::vector<plat::Ref<KXNewMedia>> media;
    plat::Ref<KXStack> stack = KXiPadImporter::importIPadStackFromFileWrapper(package.get(), &media);
    package = nullptr;
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    document->setStack(stack.get());
    // The result is kept so that the document is closed whether or not the save succeeded. The
    // media list above still holds its references during the save.
    const bool saved = document->saveToURL(out.string(), KXDocumentType, plat::Document::SaveAsOperation, &error);
    document->close();
    if (!saved) {
        std::fprintf(stderr, "export_stack: %s cannot be written: %s\n", out.c_str(), error.description().c_str());
        return 1;
    }
    return 0;
}

// Answers 2, which tells a wrong command line from a job that failed with 1.
int usage()
{
    std::fprintf(stderr,
        "usage: export_stack STACK --tablet OUT\n"
        "       export_stack --import-tablet IN OUT\n"
        "       export_stack STACK --html5 OUTDIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return usage();
    const std::string_view first = argv[1], second = argv[2];
    // The import is recognised by its first word, the exports by their second, so this test comes
    // first and wins when both words are options.
    if (first == "--import-tablet") return importTablet(fs::absolute(argv[2]), fs::absolute(argv[3]));
    if (second == "--tablet") return exportTablet(fs::absolute(argv[1]), fs::absolute(argv[3]));
    if (second == "--html5") return exportStackHTML5(fs::absolute(argv[1]), fs::absolute(argv[3]));
    return usage();
}
