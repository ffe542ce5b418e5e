// The stream renderer starts the real movie toolkit (GStreamer) when no other entry is set.

#include "deckcore/render/KXStreamRenderer.h"

#include <gtest/gtest.h>

TEST(StreamRendererStart, GStreamerItselfStarts)
{
    KXStreamRenderer::KXStreamRenderer_setMovieToolboxEntry(nullptr);
    KXStreamRenderer::initialize();
    EXPECT_TRUE(KXStreamRenderer::isMovieToolboxEntered());
    KXStreamRenderer::KXStreamRenderer_setMovieToolboxEntry(nullptr);
}
