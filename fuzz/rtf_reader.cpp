// RTF from the pasteboard and from files: any bytes are read as an RTF document. Bytes without
// the signature must be refused with an error; a document must give a string. What is read is
// written as RTF and read again, which must give the same characters (attributes are not
// compared: fonts this machine lacks read back as the faces that stand in for them).
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/RTF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Ref<plat::AttributedString> first = plat::attributedStringFromRTF(fuzz::bytes(data, size), &error);
    if (!first) {
        if (plat::hasRTFSignature(fuzz::bytes(data, size))) fuzz::fail("an RTF document read as nothing", error);
        if (error.code == 0) fuzz::fail("bytes refused without an error");
        return 0;
    }
    plat::Data written = plat::RTFFromAttributedString(*first, { 0, first->length() });
    plat::Ref<plat::AttributedString> second = plat::attributedStringFromRTF(written, &error);
    if (!second) fuzz::fail("written RTF read as nothing", error);
    if (second->characters() != first->characters())
        fuzz::failTexts("written RTF reads back as other characters", first->string(), second->string());

    // The same bytes as a file's contents: a string, whatever they hold.
    if (!plat::attributedStringFromFileContents(fuzz::bytes(data, size), {}))
        fuzz::fail("file contents read as nothing");
    return 0;
}
