// The interfaces of objects that show video, as the pictures made for export ask for them: a
// card about to be exported starts each such object and waits for its first frame, announced as
// a did-change of KXVideoFrameAttribute. Live-camera video adopts KXLiveVideoAttributes on top,
// so that a preview can leave the camera off. Movies and live video implement them when their
// playback comes; until then only test objects do.
#pragma once

#include "deckcore/node/KXAttributes.h"

// A new frame is shown.
class KXVideoFrameAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVideoStreamAttributes : public virtual KXAttributes, public virtual KXVideoFrameAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXLiveVideoAttributes : public virtual KXVideoStreamAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
