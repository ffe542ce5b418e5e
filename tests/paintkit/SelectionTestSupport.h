// What the selection-tool tests share: a host that writes down everything a tool tells it, a
// photo-like picture made from a seed, a small two-block scene to click on, the colour matching
// and 4-connected flood fill that the wand's outline must agree with, the pixels an outline
// covers, and Cairo references in the working bitmap's byte order. Events come from
// SubtoolTestSupport.h.
#pragma once

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace seltest {

// MARK: - The recording host

// Answers only about `tool` (every tool when it is null) and writes down, in order:
//   "will KEY", "did KEY", "final KEY"            output reports
//   "stage FROM -> NEXT" (NEXT "none")            stage ends (their events in stageEvents)
//   "cursor"                                      cursor updates
//   "name NAME"                                   undo names asked for
//   "register CATEGORY"                           undo registrations announced
//   "will-change R", "did-change R", "will-replace R", "did-replace R"   image changes
// Undo managers are per category: `undo` serves every category unless `undoByCategory` names
// the category (a null entry: no undo for it).
struct RecordingHost : BTToolDelegate {
    BTTool* tool = nullptr;
    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
    std::map<std::string, plat::Ref<plat::UndoManager>> undoByCategory;
    BTImageViewTransformer* transformer = nullptr;
    plat::Object* guidingContext = nullptr;
    BTMouseTracker* tracker = nullptr;
    // The answer to stage ends (the default answers NO).
    std::function<bool(const std::string& stage, const std::string& next)> stageAnswer;
    // Called after each did-update, with the key.
    std::function<void(const std::string& key)> onDidUpdate;
    std::vector<std::string> calls;
    std::vector<plat::Ref<plat::Event>> stageEvents;

    bool mine(BTTool* t) const { return t && (!tool || t == tool); }
    plat::UndoManager* undoFor(const std::string& category) const
    {
        auto it = undoByCategory.find(category);
        return it != undoByCategory.end() ? it->second.get() : undo.get();
    }
    // How many calls equal `entry`.
    size_t count(const std::string& entry) const { return size_t(std::count(calls.begin(), calls.end(), entry)); }
    // The calls that start with `prefix`, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        return found;
    }
    void clear()
    {
        calls.clear();
        stageEvents.clear();
    }

    plat::Object* layoutGuidingContextForTool(BTTool* t) override { return mine(t) ? guidingContext : nullptr; }
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* t) override { return mine(t) ? tracker : nullptr; }
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* t) override { return mine(t) ? transformer : nullptr; }
    plat::UndoManager* toolWillSetUndoActionName(BTTool* t, const std::string& name) override
    {
        calls.push_back("name " + name);
        return mine(t) ? undoFor(BTSelectionUndoCategory) : nullptr;
    }
    void toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string& category) override
    {
        calls.push_back("register " + category);
    }
    plat::UndoManager* undoManagerForToolCategory(BTTool* t, const std::string& category) override
    {
        return mine(t) ? undoFor(category) : nullptr;
    }
    bool toolDidFinalizeStageWithEventNextStage(
        BTTool*, const std::string& stage, plat::Event* event, const std::string& next) override
    {
        calls.push_back("stage " + stage + " -> " + (next.empty() ? "none" : next));
        stageEvents.push_back(plat::Ref<plat::Event>(event));
        return stageAnswer ? stageAnswer(stage, next) : false;
    }
    void toolWillUpdateOutputForKey(BTTool*, const std::string& key) override { calls.push_back("will " + key); }
    void toolDidUpdateOutputForKey(BTTool*, const std::string& key) override
    {
        calls.push_back("did " + key);
        if (onDidUpdate) onDidUpdate(key);
    }
    void toolDidFinalizeOutputForKey(BTTool*, const std::string& key) override { calls.push_back("final " + key); }
    void toolWillChangeImageInRect(BTTool*, const plat::Rect& r) override { calls.push_back("will-change " + text(r)); }
    void toolDidChangeImageInRect(BTTool*, const plat::Rect& r) override { calls.push_back("did-change " + text(r)); }
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("will-replace " + text(r));
    }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("did-replace " + text(r));
    }
    void toolWillBeginChangingImageContinuously(BTTool*) override { }
    void toolDidEndChangingImageContinuously(BTTool*) override { }
    void toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) override { calls.push_back("cursor"); }

    static std::string text(const plat::Rect& r)
    {
        return plat::format("%g %g %g %g", { r.origin.x, r.origin.y, r.size.width, r.size.height });
    }
};

// A converter between image and view by one affine transform (image to view).
struct AffineTransformer : BTImageViewTransformer {
    plat::AffineTransform toView;
    explicit AffineTransformer(plat::AffineTransform t = {})
        : toView(t)
    {
    }
    plat::AffineTransform imageToViewTransform() override { return toView; }
    plat::AffineTransform viewToImageTransform() override { return plat::transformInvert(toView); }
    plat::Point convertImagePointToViewPoint(const plat::Point& p) override
    {
        return plat::pointApplyTransform(p, toView);
    }
    plat::Point convertViewPointToImagePoint(const plat::Point& p) override
    {
        return plat::pointApplyTransform(p, viewToImageTransform());
    }
    plat::Rect convertImageRectToViewRect(const plat::Rect& r) override { return plat::rectApplyTransform(r, toView); }
    plat::Rect convertViewRectToImageRect(const plat::Rect& r) override
    {
        return plat::rectApplyTransform(r, viewToImageTransform());
    }
};

// MARK: - Pixels

// One pixel as the working bitmap stores it.
struct Pixel {
    uint8_t a = 0, r = 0, g = 0, b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Pixel (x, y), y up, of a working bitmap.
inline Pixel pixelAt(const BTRawImage& image, size_t x, size_t y)
{
    size_t height = size_t(image.imageSize().height);
    const uint8_t* p = image.imageBytes() + (height - 1 - y) * image.imageBytesPerRow() + 4 * x;
    return { p[0], p[1], p[2], p[3] };
}

// A working bitmap of width × height whose pixel (x, y), y up, is `pixel(x, y)`.
inline plat::Ref<BTCGBitmapLayer> bitmap(int width, int height, const std::function<Pixel(int x, int y)>& pixel)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(width, height));
    layer->beginRawEditing();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Pixel p = pixel(x, y);
            uint8_t* q
                = layer->mutableImageBytes() + size_t(height - 1 - y) * layer->imageBytesPerRow() + 4 * size_t(x);
            q[0] = p.a;
            q[1] = p.r;
            q[2] = p.g;
            q[3] = p.b;
        }
    layer->endRawEditing();
    return layer;
}

// A picture drawn from rows of characters, the first row on top: each character's colour from
// `palette` ('.' and others not in it: opaque white).
inline plat::Ref<BTCGBitmapLayer> picture(const std::vector<std::string>& rows, const std::map<char, Pixel>& palette)
{
    int height = int(rows.size()), width = int(rows.front().size());
    return bitmap(width, height, [&](int x, int y) {
        auto it = palette.find(rows[size_t(height - 1 - y)][size_t(x)]);
        return it != palette.end() ? it->second : Pixel { 255, 255, 255, 255 };
    });
}

// A photo-like opaque picture: smooth gradients, soft blobs of colour and fine noise, the same
// for the same seed on every machine.
inline plat::Ref<BTCGBitmapLayer> photo(int width, int height, uint32_t seed)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(width, height));
    std::mt19937 random(seed);
    auto unit = [&random] { return double(random() >> 8) / double(1u << 24); };
    struct Blob {
        double x, y, radius, r, g, b;
    };
    std::vector<Blob> blobs(12);
    for (auto& blob : blobs)
        blob = { unit() * width, unit() * height, (0.08 + 0.2 * unit()) * std::min(width, height), unit(), unit(),
            unit() };
    double gr = unit(), gg = unit(), gb = unit();
    layer->beginRawEditing();
    uint8_t* bytes = layer->mutableImageBytes();
    size_t stride = layer->imageBytesPerRow();
    for (int row = 0; row < height; ++row) {
        double y = height - 1 - row + 0.5;
        for (int x = 0; x < width; ++x) {
            double fx = (x + 0.5) / width, fy = y / height;
            double c[3]
                = { 0.25 + 0.5 * gr * fx + 0.2 * fy, 0.2 + 0.4 * gg * fy + 0.2 * (1 - fx), 0.3 + 0.4 * gb * (fx * fy) };
            for (const auto& blob : blobs) {
                double dx = x + 0.5 - blob.x, dy = y - blob.y;
                double weight = std::exp(-(dx * dx + dy * dy) / (2 * blob.radius * blob.radius / 4));
                c[0] += weight * (blob.r - c[0]);
                c[1] += weight * (blob.g - c[1]);
                c[2] += weight * (blob.b - c[2]);
            }
            uint8_t* p = bytes + size_t(row) * stride + 4 * size_t(x);
            p[0] = 255;
            for (int i = 0; i < 3; ++i) {
                int noise = int(random() % 7) - 3;
                p[1 + i] = uint8_t(std::clamp(int(std::lround(c[i] * 255)) + noise, 0, 255));
            }
        }
    }
    layer->endRawEditing();
    return layer;
}

// The tracer's colour matching written from its rules: pixel P against reference R with
// tolerance t (clamped to 0…1) and the options 2 (transparent matches) and 8 (ignore alpha).
inline bool matches(Pixel p, Pixel r, double t, unsigned options)
{
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    double d = t + 1.0 / 510;
    if (t >= 254.5 / 255 || p == r) return true;
    if (p.a == 0) {
        if (options & 2) return true;
        if (options & 8) return false;
        return r.a == 0 || r.a / 255.0 <= d;
    }
    if (t <= 1.0 / 510) return false;
    if (!(options & 8)) {
        if (std::abs(int(p.a) - int(r.a)) / 255.0 > d) return false;
        if (r.a == 0) return true;
    }
    // A transparent reference has no colour to compare with, unless it is all zero (black).
    if (r.a == 0 && !(r == Pixel {})) return false;
    struct Facts {
        double l, c, h;
    };
    auto facts = [](Pixel q) {
        if (q.a == 0) return Facts { 0, 0, 0 };
        double cr = double(q.r) / q.a, cg = double(q.g) / q.a, cb = double(q.b) / q.a;
        double mx = std::max({ cr, cg, cb }), mn = std::min({ cr, cg, cb });
        Facts f { (mx + mn) / 2, mx - mn, 0 };
        if (f.c == 0) return f;
        double h = cr >= cg && cr >= cb ? (cg - cb) / f.c + ((cg - cb) < 0 ? 6 : 0)
            : cg >= cb                  ? (cb - cr) / f.c + 2
                                        : (cr - cg) / f.c + 4;
        f.h = h / 6;
        return f;
    };
    Facts fp = facts(p), fr = facts(r);
    double hue = 0;
    if (fp.c > 1.0 / 510 && fr.c > 1.0 / 510) {
        double delta = std::fabs(fp.h - fr.h);
        if (delta > 1.0 / 6) delta = delta <= 5.0 / 6 ? 1.0 / 6 : 1 - delta;
        hue = 36 * fp.c * fr.c * delta * delta;
    }
    double dl = fp.l - fr.l, dc = fp.c - fr.c;
    return std::sqrt(dl * dl + 0.75 * dc * dc + hue) <= d;
}

// A mask of width × height bytes, index y * width + x with y up; 1 for a covered pixel.
struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    bool at(int x, int y) const { return bits[size_t(y) * size_t(width) + size_t(x)] != 0; }
    size_t count() const { return size_t(std::count(bits.begin(), bits.end(), uint8_t(1))); }
    friend bool operator==(const Mask&, const Mask&) = default;
};

// The pixels 4-connected to the seed pixel (the seed's coordinates rounded down) that match its
// colour, by a scanline flood fill. Hole pixels and islands inside holes are not reached. An
// empty mask for a seed outside the bitmap.
inline Mask floodMask(const BTRawImage& image, plat::Point seed, double tolerance, unsigned options = 8)
{
    Mask mask { int(image.imageSize().width), int(image.imageSize().height), {} };
    mask.bits.assign(size_t(mask.width) * size_t(mask.height), 0);
    if (!(seed.x >= 0 && seed.y >= 0 && seed.x < mask.width && seed.y < mask.height)) return mask;
    int sx = int(seed.x), sy = int(seed.y);
    Pixel reference = pixelAt(image, size_t(sx), size_t(sy));
    std::vector<uint8_t> seen(mask.bits.size(), 0);
    auto ok = [&](int x, int y) {
        size_t i = size_t(y) * size_t(mask.width) + size_t(x);
        if (seen[i]) return false;
        seen[i] = 1;
        return matches(pixelAt(image, size_t(x), size_t(y)), reference, tolerance, options);
    };
    std::vector<std::pair<int, int>> stack { { sx, sy } };
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (!ok(x, y)) continue;
        int left = x, right = x;
        mask.bits[size_t(y) * size_t(mask.width) + size_t(x)] = 1;
        while (left > 0 && ok(left - 1, y)) mask.bits[size_t(y) * size_t(mask.width) + size_t(--left)] = 1;
        while (right + 1 < mask.width && ok(right + 1, y))
            mask.bits[size_t(y) * size_t(mask.width) + size_t(++right)] = 1;
        for (int ny : { y - 1, y + 1 })
            if (ny >= 0 && ny < mask.height)
                for (int nx = left; nx <= right; ++nx)
                    if (!seen[size_t(ny) * size_t(mask.width) + size_t(nx)]) stack.push_back({ nx, ny });
    }
    return mask;
}

// The pixels whose centres lie inside the path (null: none) by the rule, found row by row from
// the crossings of its edges (curves flattened), so large outlines stay quick.
inline Mask maskOfPath(const plat::Path* path, int width, int height, plat::FillRule rule)
{
    Mask mask { width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0) };
    if (!path) return mask;
    struct Edge {
        plat::Point a, b;
    };
    std::vector<Edge> edges;
    plat::Point start, current;
    auto line = [&](plat::Point to) {
        if (to.y != current.y) edges.push_back({ current, to });
        current = to;
    };
    for (const auto& e : path->elements()) {
        switch (e.type) {
        case plat::PathElementType::MoveToPoint:
            line(start);
            start = current = e.points[0];
            break;
        case plat::PathElementType::AddLineToPoint:
            line(e.points[0]);
            break;
        case plat::PathElementType::AddQuadCurveToPoint:
        case plat::PathElementType::AddCurveToPoint: {
            plat::Point p0 = current;
            bool cubic = e.type == plat::PathElementType::AddCurveToPoint;
            for (int i = 1; i <= 32; ++i) {
                double t = i / 32.0, u = 1 - t;
                plat::Point q;
                if (cubic) {
                    q.x = u * u * u * p0.x + 3 * u * u * t * e.points[0].x + 3 * u * t * t * e.points[1].x
                        + t * t * t * e.points[2].x;
                    q.y = u * u * u * p0.y + 3 * u * u * t * e.points[0].y + 3 * u * t * t * e.points[1].y
                        + t * t * t * e.points[2].y;
                } else {
                    q.x = u * u * p0.x + 2 * u * t * e.points[0].x + t * t * e.points[1].x;
                    q.y = u * u * p0.y + 2 * u * t * e.points[0].y + t * t * e.points[1].y;
                }
                line(q);
            }
            break;
        }
        case plat::PathElementType::CloseSubpath:
            line(start);
            break;
        }
    }
    line(start);
    std::vector<std::pair<double, int>> crossings;
    for (int y = 0; y < height; ++y) {
        double cy = y + 0.5;
        crossings.clear();
        for (const auto& e : edges) {
            bool up = e.a.y <= cy && cy < e.b.y, down = e.b.y <= cy && cy < e.a.y;
            if (!up && !down) continue;
            double x = e.a.x + (cy - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
            crossings.push_back({ x, up ? 1 : -1 });
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            bool inside = rule == plat::FillRule::EvenOdd ? (i % 2 == 0) : winding != 0;
            if (!inside) continue;
            int from = std::max(0, int(std::ceil(crossings[i].first - 0.5)));
            int to = std::min(width - 1, int(std::ceil(crossings[i + 1].first - 0.5)) - 1);
            for (int x = from; x <= to; ++x) mask.bits[size_t(y) * size_t(width) + size_t(x)] = 1;
        }
    }
    return mask;
}

// Where two masks differ, as "(x, y)" texts (at most `limit`), for readable failures.
inline std::vector<std::string> differences(const Mask& a, const Mask& b, size_t limit = 8)
{
    std::vector<std::string> found;
    if (a.width != b.width || a.height != b.height) return { "sizes differ" };
    for (int y = 0; y < a.height && found.size() < limit; ++y)
        for (int x = 0; x < a.width && found.size() < limit; ++x)
            if (a.at(x, y) != b.at(x, y)) found.push_back(plat::format("(%d, %d)", { x, y }));
    return found;
}

// MARK: - The two-block scene

// What the selection and draw-selection tests click on: a 60 × 40 picture with a 20 × 20 red
// block, a slightly darker red strip on its right (within 0.12 of the red, not 0.11), and a blue
// block further right and lower, on white.
namespace blocks {

inline const Pixel kRed { 255, 255, 0, 0 };
inline const Pixel kNearRed { 255, 225, 0, 0 };
inline const Pixel kBlue { 255, 0, 0, 255 };
inline const Pixel kWhite { 255, 255, 255, 255 };
constexpr int kWidth = 60, kHeight = 40;
inline const plat::Point kOnRed(11.5, 20.5);
inline const plat::Point kOnBlue(46.5, 7.5);

inline plat::Ref<BTCGBitmapLayer> scene()
{
    return bitmap(kWidth, kHeight, [](int x, int y) {
        if (x >= 2 && x < 22 && y >= 10 && y < 30) return kRed;
        if (x >= 22 && x < 26 && y >= 14 && y < 30) return kNearRed;
        if (x >= 34 && x < 58 && y >= 0 && y < 14) return kBlue;
        return kWhite;
    });
}

} // namespace blocks

// MARK: - Cairo references

// A Cairo drawing of width × height with y up, as a working bitmap's device space.
struct CairoReference {
    cairo_surface_t* surface;
    cairo_t* cr;
    int width, height;
    CairoReference(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h))
        , cr(cairo_create(surface))
        , width(w)
        , height(h)
    {
        cairo_matrix_t flip;
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, h);
        cairo_set_matrix(cr, &flip);
    }
    ~CairoReference()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    CairoReference(const CairoReference&) = delete;
    CairoReference& operator=(const CairoReference&) = delete;
};

// Cairo's pixels (native words) in the working bitmap's byte order A, R, G, B, rows of 4 × width
// bytes from the top.
inline std::vector<uint8_t> reversedCairo(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t word;
            std::memcpy(&word, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            uint8_t* p = out.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = uint8_t(word >> 24);
            p[1] = uint8_t(word >> 16);
            p[2] = uint8_t(word >> 8);
            p[3] = uint8_t(word);
        }
    return out;
}

// The largest difference of one byte between an image in the working layout and reference bytes
// in that order (rows of 4 × width from the top); 256 when the sizes differ.
inline int maxChannelDiff(const BTRawImage& ours, const std::vector<uint8_t>& reference, int width, int height)
{
    if (int(ours.imageSize().width) != width || int(ours.imageSize().height) != height
        || reference.size() != size_t(width) * size_t(height) * 4)
        return 256;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = ours.imageBytes() + size_t(y) * ours.imageBytesPerRow();
        const uint8_t* theirs = reference.data() + size_t(y) * size_t(width) * 4;
        for (int i = 0; i < width * 4; ++i) worst = std::max(worst, std::abs(int(row[i]) - int(theirs[i])));
    }
    return worst;
}

} // namespace seltest
