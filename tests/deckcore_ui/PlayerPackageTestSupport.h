// What the player's window tests share around the packages they play: the package types this
// build reads and writes, pictures over white compared byte for byte, and render_cards' drawings
// of a saved stack (the yardstick of what the window shows).
#pragma once

#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playertest {

// A picture over white in a native bitmap of its size, so that pictures from any source compare
// byte by byte. A card without a background of its own shows white in the player, where
// render_cards leaves its pixels transparent.
inline plat::Ref<plat::BitmapContext> bitmapOf(const plat::Image* image)
{
    if (!image) return nullptr;
    auto bitmap = plat::BitmapContext::create(
        nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    const plat::Rect all(0, 0, double(image->width()), double(image->height()));
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect(all);
    bitmap->drawImage(all, *image);
    return bitmap;
}

// What the window shows of the card view after a display pass (null without a window). The
// view's OpenGL surface reaches the screen outside the window's backing store: it is detached for
// the copy, so that the view draws into the backing store the copy reads.
inline plat::Ref<plat::BitmapContext> shownCardOf(KXCardView* view)
{
    plat::Window* window = view ? view->window() : nullptr;
    if (!window) return nullptr;
    const bool surface = view->isOpenGLSurfaceEnabled();
    if (surface) view->disableOpenGLSurfaceDetachingImmediately(true);
    view->setNeedsDisplay(true);
    window->displayIfNeeded();
    auto copy = bitmapOf(window->copyImageFromRect(view->convertRectToView(view->bounds(), nullptr)).get());
    if (surface) view->enableOpenGLSurface();
    return copy;
}

// The package format this build reads and writes.
inline plat::Value documentTypes()
{
    return plat::Value(plat::Array { plat::Value(plat::Dictionary {
        { "CFBundleTypeName", plat::Value(KXDocumentType) },
        { "KXDocumentVersion", plat::Value("5.1") },
        { "KXDocumentCompatibilityVersion", plat::Value("5.0") },
        { "KXMinDocumentVersion", plat::Value("4.0") },
        { "KXMaxDocumentCompatibilityVersion", plat::Value("5.1") },
    }) });
}

inline std::string madeFolder(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path);
    return path.string();
}

// What render_cards draws of each card of the stack file, written into a folder of `outFolder`.
inline std::vector<plat::Ref<plat::BitmapContext>> renderedCards(
    const std::filesystem::path& stack, const std::filesystem::path& outFolder)
{
    namespace fs = std::filesystem;
    const fs::path out = outFolder / (stack.stem().string() + "-cards");
    plat::Error error;
    auto task = plat::make<plat::Task>();
    task->setExecutablePath(QUOR_RENDER_CARDS);
    task->setArguments({ stack.string(), out.string() });
    task->setStandardStreamsToNull();
    if (!task->launch(&error)) {
        ADD_FAILURE() << "render_cards: " << error.description();
        return {};
    }
    task->waitUntilExit();
    EXPECT_EQ(task->terminationStatus(), 0);
    std::vector<plat::Ref<plat::BitmapContext>> cards;
    for (size_t i = 0; fs::exists(out / (std::to_string(i) + ".png")); ++i)
        cards.push_back(bitmapOf(plat::Image::createWithFile((out / (std::to_string(i) + ".png")).string()).get()));
    return cards;
}

} // namespace playertest
