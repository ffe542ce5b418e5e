// Frame processors turn what a camera captures into the kind of frame a client can draw.
//
// A capture device session (KXCaptureDeviceSession.h) makes at most one processor of each class
// and is its delegate. A *native* processor owns a capture output of the session and hands every
// decoded video frame in as it arrives on the capture thread. A *derived* processor owns no
// output: it is a client of the session for its preprocessing class, receives those frames,
// wraps each into a frame of its own (an image, an OpenGL-ready pixel buffer) and hands that back
// to the session, which delivers it to the clients of the derived class.
//
// Processors are made by class (plat::Class::make), so every concrete processor class is a
// registered, default-constructible class; a client names the class it wants:
//
//   session->activateForClientWithFrameProcessorClass(this, KXQuartzVideoFrameProcessor::classObject());
//   ...
//   void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
//       KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&) override
//   {
//       auto* image = plat::objectCast<plat::Image>(frame->frameRepresentation()); // capture thread
//   }
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <mutex>
#include <vector>

namespace plat {
class CaptureDeviceInput;
class CaptureOutput;
class CaptureSample;
}

// One captured frame in the form of the processor that made it. Frames are shared between the
// session (which keeps the last one of each class) and the clients, which retain what they keep;
// every operation may be called on any thread.
class KXCapturedFrame : public plat::Object {
    QUOR_OBJECT(KXCapturedFrame, plat::Object)
public:
    QUOR_PROTOCOL_DECL()

    // The captured sample the frame came from.
    virtual plat::CaptureSample* sampleBuffer() const = 0;
    // Whether frameRepresentation is ready without further work.
    virtual bool isFrameProcessed() const = 0;
    // The drawable form of the frame, owned by the frame: a pixel buffer (CVEPixelBuffer) for
    // the native and OpenGL classes, an image (plat::Image) for the Quartz classes; null when it
    // cannot be made (a later call tries again).
    virtual plat::Object* frameRepresentation() = 0;

protected:
    KXCapturedFrame() = default;
};

class KXFrameProcessor;

// The receiver of a processor's frames: the session.
class KXFrameProcessorDelegate {
public:
    virtual ~KXFrameProcessorDelegate() = default;
    // On the thread that produced the frame (the capture thread for native processors).
    virtual void frameProcessorDidOutputFrame(KXFrameProcessor* processor, KXCapturedFrame* frame) = 0;
};

// The base of every processor: a delegate guarded by a recursive lock, so that a delivery that
// holds the lock finishes with the delegate it started with and no delivery starts with a
// delegate that is being removed. The defaults: no capture output, no preprocessing class, no
// output frame.
class KXFrameProcessor : public plat::Object {
    QUOR_OBJECT(KXFrameProcessor, plat::Object)
public:
    QUOR_PROTOCOL_DECL()

    KXFrameProcessor() = default;

    KXFrameProcessorDelegate* delegate() const;
    // Waits for a delivery in progress on another thread.
    void setDelegate(KXFrameProcessorDelegate* delegate);

    // A new capture output fed by `inputs`, owned by the caller, or null when the processor
    // needs none.
    virtual plat::Ref<plat::CaptureOutput> createCaptureOutputForCaptureInputs(
        const std::vector<plat::Ref<plat::CaptureDeviceInput>>& inputs);
    // The output left the capture session: let go of it.
    virtual void abandonCaptureOutput(plat::CaptureOutput* output);
    // The class whose frames this processor consumes, or null.
    virtual const plat::Class* preprocessingFrameProcessorClass() const;
    // A new frame of this processor's kind made from a frame of the preprocessing class, without
    // telling anyone; null without a preprocessing class or when no frame can be made.
    virtual plat::Ref<KXCapturedFrame> outputFrameForPreprocessedFrame(KXCapturedFrame* frame);

    void lockDelegateForNotification() const { delegateLock_.lock(); }
    void unlockDelegateForNotification() const { delegateLock_.unlock(); }

protected:
    ~KXFrameProcessor() override = default;
    // The delivery every processor follows: under the delegate lock, make the frame with `make`
    // and hand it to the delegate when there is one and the frame could be made.
    template <class Make> void deliverFrame(Make&& make)
    {
        std::lock_guard lock(delegateLock_);
        if (!delegate_) return;
        if (plat::Ref<KXCapturedFrame> frame = make()) delegate_->frameProcessorDidOutputFrame(this, frame.get());
    }

private:
    KXFrameProcessorDelegate* delegate_ = nullptr;
    mutable std::recursive_mutex delegateLock_;
};
