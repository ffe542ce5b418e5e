// Renderer tables: vendors with renderer strings, matched exactly against a context's vendor and
// renderer strings to pick driver workarounds. An entry without renderers matches every renderer
// of its vendor; an empty vendor or renderer string (unreadable) matches nothing.
#pragma once

#include "platform/gl/OpenGLRenderer.h"

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

struct NSERendererTableEntry {
    std::string_view vendor;
    std::vector<std::string_view> renderers;
};

inline bool NSERendererTableMatches(std::span<const NSERendererTableEntry> table, const plat::OpenGLRendererInfo& info)
{
    if (info.vendor.empty() || info.renderer.empty()) return false;
    for (const NSERendererTableEntry& entry : table) {
        if (entry.vendor != info.vendor) continue;
        if (entry.renderers.empty()) return true;
        for (std::string_view renderer : entry.renderers) {
            if (renderer == info.renderer) return true;
        }
    }
    return false;
}

// One vendor with one renderer.
inline bool NSERendererIs(const plat::OpenGLRendererInfo& info, std::string_view vendor, std::string_view renderer)
{
    return !info.vendor.empty() && info.vendor == vendor && info.renderer == renderer;
}
