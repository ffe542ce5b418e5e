/*
 * Supplies the neutral behaviour a frame processor starts from, so that a concrete class overrides
 * just the steps it takes part in. The delegate pointer is read and replaced under the same lock
 * that a delivery holds.
 */
#include "deckcore/video/KXFrameProcessor.h"

#include "platform/media/Capture.h"

QUOR_DEFINE_PROTOCOL(KXCapturedFrame, "KXCapturedFrame")
QUOR_DEFINE_CLASS(KXCapturedFrame, "KXCapturedFrame", [](plat::Class& c) { c.adopt(KXCapturedFrame::protocol()); })

QUOR_DEFINE_PROTOCOL(KXFrameProcessor, "KXFrameProcessor")
QUOR_DEFINE_CLASS(KXFrameProcessor, "KXFrameProcessor", [](plat::Class& c) { c.adopt(KXFrameProcessor::protocol()); })

KXFrameProcessorDelegate* KXFrameProcessor::delegate() const
{
    std::lock_guard lock(delegateLock_);
    return delegate_;
}

void KXFrameProcessor::setDelegate(KXFrameProcessorDelegate* delegate)
{
    // The pointer is raw and takes no ownership, so a delegate has to be cleared here before it is
    // destroyed.
    std::lock_guard lock(delegateLock_);
    delegate_ = delegate;
}

plat::Ref<plat::CaptureOutput> KXFrameProcessor::createCaptureOutputForCaptureInputs(
    const std::vector<plat::Ref<plat::CaptureDeviceInput>>&)
{
    return nullptr;
}

void KXFrameProcessor::abandonCaptureOutput(plat::CaptureOutput*) { }

const plat::Class* KXFrameProcessor::preprocessingFrameProcessorClass() const { return nullptr; }

plat::Ref<KXCapturedFrame> KXFrameProcessor::outputFrameForPreprocessedFrame(KXCapturedFrame*) { return nullptr; }
