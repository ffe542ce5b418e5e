/*
 * Holds the pointer to the installed player, which it does not own, and the fallback answers for a
 * player that overrides none of its own.
 */
#include "deckcore/actions/KXActionPlayer.h"

#include "deckcore/model/KXStack.h"

#include <sys/stat.h>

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

std::optional<std::string> KXActionPlayer::findFile(const std::string& path, const std::string&)
{
    return findFileAtPath(path);
}

std::optional<std::string> KXActionPlayer::findFileAtPath(const std::string& path)
{
    struct stat info { };
    // A folder counts as found too; stat follows symbolic links, so a dangling link counts as
    // nothing.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return path;
}

std::string KXActionPlayer::findURLUsingActionURLBaseURL(const std::string& actionURL, const std::string&)
{
    return actionURL;
}

plat::Ref<KXStack> KXActionPlayer::readStackAtURL(const std::string&, bool* cancelled)
{
    // Cleared so that the null answer reads as a stack that could not be read, not as a cancelled
    // reading.
    if (cancelled) *cancelled = false;
    return nullptr;
}
