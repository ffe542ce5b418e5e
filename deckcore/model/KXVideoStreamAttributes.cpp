/*
 * Registers the video interfaces with the runtime, giving a name and a parent protocol for each,
 * and for the two grouped ones the attributes they gather.
 */
#include "deckcore/model/KXVideoStreamAttributes.h"

// The live group lists just the camera attribute, so it brings in no rectangle, playing state or
// frames.
QUOR_DEFINE_PROTOCOL(KXVideoRectAttribute, "KXVideoRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayingVideoStateAttribute, "KXPlayingVideoStateAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVideoFrameAttribute, "KXVideoFrameAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveVideoDeviceAttribute, "KXLiveVideoDeviceAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVideoStreamAttributes, "KXVideoStreamAttributes", &KXAttributes::protocol(),
    &KXVideoRectAttribute::protocol(), &KXPlayingVideoStateAttribute::protocol(), &KXVideoFrameAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXLiveVideoAttributes, "KXLiveVideoAttributes", &KXAttributes::protocol(), &KXLiveVideoDeviceAttribute::protocol())
