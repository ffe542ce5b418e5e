// The transition view's frame consumers: counted registrations held weakly (a consumer that goes
// away while registered is dropped, never called), a frame at once for one that registers while
// the view plays, and each frame served to every consumer still registered.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/util/threads/KXPlaybackClock.h"

#include <algorithm>

bool KXTransitionView::hasConsumers() const
{
    return std::any_of(consumers_.begin(), consumers_.end(), [](const Consumer& c) { return c.object.get(); });
}

void KXTransitionView::startCapturingForConsumer(plat::Object* consumer)
{
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    plat::Ref<KXTransitionView> keep(this);
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found != consumers_.end())
        ++found->count;
    else
        consumers_.push_back({ plat::WeakRef<plat::Object>(consumer), 1 });

    if (!isTransitionPlaying() || !(deviceSize_.width > 0) || !(deviceSize_.height > 0)) return;
    const double time = KXPlaybackClock::now();
    synchronizeRenderer(quartzRenderer_.get(), false);
    if (plat::Ref<CVEPixelBuffer> frame = frameBuffer()) sendFrame(frame.get(), time);
}

void KXTransitionView::stopCapturingForConsumer(plat::Object* consumer)
{
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end()) return;
    if (--found->count == 0) consumers_.erase(found);
}

void KXTransitionView::sendFrame(CVEPixelBuffer* frame, double time)
{
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    // Served from the last registered to the first; one that an earlier consumer removed (or
    // that went away meanwhile) is skipped.
    std::vector<plat::Ref<plat::Object>> snapshot;
    for (const Consumer& c : consumers_) snapshot.emplace_back(c.object.get());
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const bool registered = std::any_of(
            consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == it->get(); });
        if (!registered) continue;
        if (auto* consumer = plat::query<KXCapturingConsumer>(it->get()))
            consumer->capturingDataSourceDidOutputFrameAtTime(this, frame, time);
    }
}
