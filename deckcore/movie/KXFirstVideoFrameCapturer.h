// Makes a stopped video stream (a live video object, a movie that streams) deliver its first
// frames: it plays the object until 30 frames have arrived, then stops it again. An object that
// was playing already is left playing. The capturer lives until the 30th frame or until the
// object's playing state changes by other hands, whichever comes first.
//
//   KXFirstVideoFrameCapturer::captureFirstFrameForObject(liveVideoObject);
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

class KXAttributeNotification;
class KXAttributeObserving;
class KXPlayableObjectAttributes;

class KXFirstVideoFrameCapturer : public plat::Object {
    QUOR_OBJECT(KXFirstVideoFrameCapturer, plat::Object)
public:
    static constexpr uint32_t FramesToCapture = 30;

    // Nothing unless the object has the video-stream interface and is playable.
    static void captureFirstFrameForObject(plat::Object* object);

    uint32_t frameCount() const { return frameCount_; }
    bool playedAlready() const { return playedAlready_; }

    // The attribute notifications observed.
    void KXFirstVideoFrameCapturer_objectDidChangeVideoFrame(KXAttributeNotification* notification);
    void KXFirstVideoFrameCapturer_objectDidStop(KXAttributeNotification* notification);

protected:
    ~KXFirstVideoFrameCapturer() override = default;

private:
    explicit KXFirstVideoFrameCapturer(plat::Object* object, KXPlayableObjectAttributes* playable);
    void start();
    void stopObserving();

    plat::Ref<plat::Object> object_; // what implements the playable interface, kept
    KXPlayableObjectAttributes* playable_ = nullptr;
    KXAttributeObserving* controller_ = nullptr;
    uint32_t frameCount_ = 0;
    bool playedAlready_ = false;
    bool observingState_ = false;
    plat::Ref<KXFirstVideoFrameCapturer> keepAlive_;
};
