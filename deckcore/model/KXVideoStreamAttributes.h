// The interfaces of objects that show video, as the pictures made for export ask for them: a
// card about to be exported starts each such object and waits for its first frame, announced as
// a did-change of KXVideoFrameAttribute (and the stream's starts and stops as changes of
// KXPlayingVideoStateAttribute). Live-camera video adopts KXLiveVideoAttributes on top,
// so that a preview can leave the camera off. Movies and live video implement them when their
// playback comes; until then only test objects do.
#pragma once

#include "deckcore/node/KXAttributes.h"

// A new frame is shown.
class KXVideoFrameAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The stream started or stopped playing (announced as a change of this attribute).
class KXPlayingVideoStateAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVideoStreamAttributes : public virtual KXAttributes,
                                public virtual KXVideoFrameAttribute,
                                public virtual KXPlayingVideoStateAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXLiveVideoAttributes : public virtual KXVideoStreamAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
