// The interfaces of objects that show a video stream, and of live-camera video on top. A stream
// has a rectangle on the card, a playing state and, for each kind of frame a user asks for (a
// frame-processor class: native camera frames, Quartz images, OpenGL pixel buffers), its latest
// frame. Live video also names its camera.
//
//   KXAttribute       <- KXPlayingVideoStateAttribute (isPlayingVideo), KXLiveVideoDeviceAttribute
//                        (liveVideoDevice)
//   KXVisualAttribute <- KXVideoRectAttribute (videoRect), KXVideoFrameAttribute (the frames)
//   KXAttributes      <- KXVideoStreamAttributes (rectangle, playing state, frames)
//                     <- KXLiveVideoAttributes (the camera)
//
// A new frame is announced as a did-change of KXVideoFrameAttribute on the object shown (kinds 1
// and 2 around each hand-over, 64 and 128 around a run of frames); starts and stops as changes
// of KXPlayingVideoStateAttribute. The pictures made for export start each such object and wait
// for its first frame that way. The operations have the answers of a stream that has nothing
// yet, so an object that only announces frames need not answer them.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

namespace plat {
class Class;
}

// Where the video lies, in card coordinates.
class KXVideoRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Rect videoRect() { return {}; }
};

// The stream started or stopped playing.
class KXPlayingVideoStateAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isPlayingVideo() { return false; }
};

// A new frame is shown. Users register the frame-processor classes whose frames they want (each
// registration counted) and ask for the latest frame of a class: none when the class is not
// registered or no frame came yet.
class KXVideoFrameAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void addVideoFrameProcessorClass(const plat::Class&) { }
    virtual void removeVideoFrameProcessorClass(const plat::Class&) { }
    virtual plat::Object* videoFrameForVideoFrameProcessorClass(const plat::Class&) { return nullptr; }
};

// The camera shown changed (or its state: in use elsewhere, suspended).
class KXLiveVideoDeviceAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The capture device, or none.
    virtual plat::Object* liveVideoDevice() { return nullptr; }
};

class KXVideoStreamAttributes : public virtual KXAttributes,
                                public virtual KXVideoRectAttribute,
                                public virtual KXPlayingVideoStateAttribute,
                                public virtual KXVideoFrameAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXLiveVideoAttributes : public virtual KXAttributes, public virtual KXLiveVideoDeviceAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
