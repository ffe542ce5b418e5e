/*
 * Runs each constructor through initialize(), which calls the function held by movieToolboxEntry()
 * and sets movieToolboxEntered only when that call returns true, so a failed start is tried again
 * by the next renderer.
 */
#include "deckcore/render/KXStreamRenderer.h"

#include <cstdio>
#include <gst/gst.h>

QUOR_DEFINE_CLASS(KXStreamRenderer, "KXStreamRenderer")

namespace {

// Main thread only, like every renderer: neither is locked.
bool movieToolboxEntered = false;

bool enterGStreamer()
{
    GError* error = nullptr;
    bool entered = gst_init_check(nullptr, nullptr, &error);
    if (!entered)
        std::fprintf(stderr, "KXStreamRenderer: the movie toolkit could not start: %s\n",
            error && error->message ? error->message : "no reason given");
    if (error) g_error_free(error);
    return entered;
}

std::function<bool()>& movieToolboxEntry()
{
    // Allocated on first use and not deleted, so the entry stays callable while static objects are
    // destroyed.
    static auto* entry = new std::function<bool()>(enterGStreamer);
    return *entry;
}

} // namespace

KXStreamRenderer::KXStreamRenderer() { initialize(); }

void KXStreamRenderer::initialize()
{
    if (movieToolboxEntered) return;
    if (movieToolboxEntry()()) movieToolboxEntered = true;
}

bool KXStreamRenderer::isMovieToolboxEntered() { return movieToolboxEntered; }

void KXStreamRenderer::KXStreamRenderer_setMovieToolboxEntry(std::function<bool()> entry)
{
    movieToolboxEntry() = entry ? std::move(entry) : std::function<bool()>(enterGStreamer);
    // Cleared so the next initialize() calls the new entry even when an earlier start succeeded.
    movieToolboxEntered = false;
}
