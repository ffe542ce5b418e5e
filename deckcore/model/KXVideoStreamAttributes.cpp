#include "deckcore/model/KXVideoStreamAttributes.h"

QUOR_DEFINE_PROTOCOL(KXVideoFrameAttribute, "KXVideoFrameAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayingVideoStateAttribute, "KXPlayingVideoStateAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVideoStreamAttributes, "KXVideoStreamAttributes", &KXAttributes::protocol(),
    &KXVideoFrameAttribute::protocol(), &KXPlayingVideoStateAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveVideoAttributes, "KXLiveVideoAttributes", &KXVideoStreamAttributes::protocol())
