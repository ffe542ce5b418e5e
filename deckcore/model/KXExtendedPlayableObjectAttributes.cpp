/*
 * Defines the runtime protocols for extended playback, for the starter's callbacks and for the
 * start flags with the interface that groups them.
 */
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"

// The parents listed in these definitions repeat the C++ base classes in the header, so a change
// to one needs the same change in the other. KXPlayableObjectStarter lists none because its class
// has no base.
QUOR_DEFINE_PROTOCOL(
    KXExtendedPlayableObjectAttributes, "KXExtendedPlayableObjectAttributes", &KXPlayableObjectAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayableObjectStarter, "KXPlayableObjectStarter")
QUOR_DEFINE_PROTOCOL(KXPlayableObjectQuorStartingOnClickAttribute, "KXPlayableObjectQuorStartingOnClickAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute,
    "KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute,
    "KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStartingPlayableObjectAttributes, "KXStartingPlayableObjectAttributes",
    &KXAttributes::protocol(), &KXPlayableObjectQuorStartingOnClickAttribute::protocol(),
    &KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute::protocol(),
    &KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute::protocol())
