// The serialized form of file wrappers (the pasteboard's copied cards): any bytes are read or
// refused without harm, and a tree that reads writes a form that reads back to the same tree,
// judged by its written form (one tree has one form).
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Ref<plat::FileWrapper> tree = plat::FileWrapper::createWithSerializedRepresentation(fuzz::bytes(data, size));
    if (!tree) return 0;
    plat::Error error;
    std::optional<plat::Data> written = tree->serializedRepresentation(&error);
    if (!written) fuzz::fail("a tree that was read cannot be written", error);
    // Reading accepts exactly one form per tree, so what was read is what is written.
    if (written->view() != std::string_view(reinterpret_cast<const char*>(data), size))
        fuzz::failTexts("the written form differs from the form read",
            std::string_view(reinterpret_cast<const char*>(data), size), written->view());
    plat::Ref<plat::FileWrapper> again = plat::FileWrapper::createWithSerializedRepresentation(written->span(), &error);
    if (!again) fuzz::fail("the written form does not read back", error);
    std::optional<plat::Data> rewritten = again->serializedRepresentation();
    if (!rewritten || *rewritten != *written)
        fuzz::failTexts("the tree read back writes another form", written->view(), rewritten ? rewritten->view() : "");
    return 0;
}
