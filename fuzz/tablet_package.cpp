// Tablet packages (zip bytes) into the importer: any bytes give a stack, nothing is read from
// outside the package, and a stack read is exported as a tablet package again and reads back
// with as many cards.
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/document/KXiPadImporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>

namespace {

size_t cardCount(KXStack* stack)
{
    size_t count = 0;
    for (const plat::Ref<KXNode>& child : stack->quorChildren())
        if (plat::objectCast<KXCard>(child.get())) ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Large entries and media go to temporary files.
    static fuzz::TemporaryFolder temporary("tablet");
    plat::AutoreleasePool pool;
    auto zip = KXZipWrapper::zipWrapperWithContents(plat::Data(data, size));
    if (!zip) fuzz::fail("bytes of an archive's size gave no wrapper");
    std::vector<plat::Ref<KXNewMedia>> media;
    plat::Ref<KXStack> stack = KXiPadImporter::importIPadStackFromFileWrapper(zip.get(), &media);
    if (!stack) fuzz::fail("the import answered no stack");
    const size_t cards = cardCount(stack.get());

    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    document->setStack(stack.get());
    auto exporter = plat::make<KXiPadExporter>();
    plat::Ref<KXZipWrapper> package = exporter->fileWrapperForDocument(document.get());
    if (!package) fuzz::fail("an imported stack cannot be exported");
    KXZipOutputStream stream;
    plat::Error error;
    if (!package->writeToStream(stream, &error) || !stream.closeAtLength(stream.offset()))
        fuzz::fail("a tablet package cannot be written", error);
    const auto& written = stream.data();
    auto again = KXZipWrapper::zipWrapperWithContents(plat::Data(written.data(), written.size()));
    std::vector<plat::Ref<KXNewMedia>> mediaAgain;
    plat::Ref<KXStack> stackAgain = KXiPadImporter::importIPadStackFromFileWrapper(again.get(), &mediaAgain);
    if (!stackAgain || cardCount(stackAgain.get()) != cards)
        fuzz::fail("an exported stack reads back with another number of cards");
    document->close();
    return 0;
}
