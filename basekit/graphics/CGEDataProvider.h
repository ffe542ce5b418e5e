// Data providers and consumers over plain bytes, shared byte buffers and pixel buffers, and a PDF
// context that writes into a byte buffer.
//
//   auto bytes = std::make_shared<std::vector<uint8_t>>();
//   auto pdf = CGEPDFContextCreateWithCFData(bytes, nullptr, nullptr);
//   pdf->beginPage(); ... pdf->close();   // *bytes holds the document
//
// Byte buffers that a consumer or context writes into are shared (std::shared_ptr): each keeps
// the buffer alive as long as it writes into it. Results are owned (a Ref) or null.
#pragma once

#include "platform/graphics/DataProvider.h"
#include "platform/graphics/PDFContext.h"

#include <functional>
#include <memory>
#include <vector>

class CVEPixelBuffer;

// Bytes allocated with malloc, read in place and freed with free when the provider goes. Null
// without bytes.
plat::Ref<plat::DataProvider> CGEDataProviderCreateWithBytes(void* bytes, size_t size);
// Bytes handed back to `deallocate` (the allocator that made them) when the provider goes; an
// empty function leaves them to the caller.
plat::Ref<plat::DataProvider> CGEDataProviderCreateWithCFBytes(
    void* bytes, size_t size, std::function<void(void* bytes)> deallocate);
// The buffer's memory, handed out on request: the base address is locked with `lockFlags` while
// a reader holds the bytes (a failed lock hands out nothing) and unlocked after. The provider
// retains the buffer. Null for a buffer without data.
plat::Ref<plat::DataProvider> CGEDataProviderCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags);

// A consumer that writes into `data` from `offset` on: the data is first zero-filled up to the
// offset when shorter; writes replace the bytes at the position and append the rest; when the
// consumer goes the data is cut off after the last byte written. Null without data.
plat::Ref<plat::DataConsumer> CGEDataConsumerCreateWithCFDataAndOffset(
    std::shared_ptr<std::vector<uint8_t>> data, size_t offset);

// A PDF context appending its document to `data`; `mediaBox` null: US Letter. Null without data
// or with an empty media box.
plat::Ref<plat::PDFContext> CGEPDFContextCreateWithCFData(
    std::shared_ptr<std::vector<uint8_t>> data, const plat::Rect* mediaBox, const plat::Dictionary* auxiliaryInfo);
