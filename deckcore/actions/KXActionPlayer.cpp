#include "deckcore/actions/KXActionPlayer.h"

QUOR_DEFINE_PROTOCOL(KXActionCardView, "KXActionCardView")

namespace {

KXActionPlayer*& installedPlayer()
{
    static KXActionPlayer* player = nullptr;
    return player;
}

} // namespace

void KXSetActionPlayer(KXActionPlayer* player) { installedPlayer() = player; }

KXActionPlayer* KXInstalledActionPlayer() { return installedPlayer(); }
