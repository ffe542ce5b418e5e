// Small fixtures shared by the tests of Basekit's graphics C layer: an owned colour, a native
// bitmap canvas read with y up, and a temporary folder for debugging displays.
#pragma once

#include "basekit/graphics/CFETemporaryFileURL.h"
#include "basekit/graphics/CGEColor.h"
#include "platform/graphics/BitmapContext.h"
#include "tests/support/NativeCanvas.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace colourtest {

// A colour released at the end of the test.
struct ColorHolder {
    CGEColorRef c;
    ColorHolder(CGEColorRef color)
        : c(color)
    {
    }
    ~ColorHolder() { CGEColorRelease(c); }
    ColorHolder(const ColorHolder&) = delete;
    operator CGEColorRef() const { return c; }
};

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 255; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 255; }
inline uint32_t blueOf(uint32_t p) { return p & 255; }

using Canvas = testsupport::NativeCanvas;

// Whether two pixels agree within `tolerance` per component.
inline bool near(uint32_t a, uint32_t b, int tolerance = 1)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

inline uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Points $TMPDIR at a fresh folder for the test and records what would have been opened with
// the default application instead of opening it.
struct DebugDisplayFolder {
    std::filesystem::path folder;
    std::optional<std::string> savedTmp;
    std::vector<std::string> opened;
    CFEOpenHandler savedHandler;

    DebugDisplayFolder()
    {
        char templ[] = "/tmp/quor-graphics-XXXXXX";
        folder = mkdtemp(templ);
        if (const char* t = getenv("TMPDIR")) savedTmp = t;
        setenv("TMPDIR", folder.c_str(), 1);
        savedHandler
            = CFESetOpenWithDefaultApplicationHandler([this](const std::string& path) { opened.push_back(path); });
    }
    ~DebugDisplayFolder()
    {
        CFESetOpenWithDefaultApplicationHandler(savedHandler);
        if (savedTmp)
            setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::vector<std::filesystem::path> files() const
    {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
        return out;
    }
};

} // namespace colourtest
