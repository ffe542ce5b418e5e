// The frame renderer that draws with OpenGL: the current frame (a texture of the renderer's own
// shared context) is drawn by a fragment shader that filters by hand, removes a transparent
// colour in hue, chroma and lightness, and matches the colours to the destination's profile
// through a 3D lookup table.
//
// Where it draws. When the graphics context is composited into an OpenGL context that shares
// with the renderer's (a view's Quartz drawing, NSEOpenGLCGContextDestination) and the placement
// is pixel-exact (rotation a multiple of 90°, no skew, the rectangle's corners on whole device
// pixels) or that context is multisampled, the quad goes straight into it. Everywhere else it is
// drawn through an OpenGL layer of an offscreen pixel-buffer drawable and read back into the
// graphics context.
//
// Shader levels, by the card's vendor and renderer strings (plat::openGLRendererInfo):
//   0  cards whose shaders cannot filter by hand: the card's own filtering; a sub-rectangle of
//      the frame, or a frame whose alpha is not premultiplied, first goes through a texture pass
//      that cuts the region out and premultiplies it; colours are keyed on the CPU;
//   1  hand filtering, colours keyed on the CPU;
//   2  hand filtering and keying in the shader, texel by texel before filtering.
//
// Colour matching: with a destination profile whose bytes differ (MD5) from the working sRGB
// profile, a 32 × 32 × 32 table from sRGB to that profile (Little CMS) is sampled by the shader;
// the programs are relinked whenever the table comes or goes.
//
// Every failure ends a draw silently, leaving the graphics context and the OpenGL state as they
// were. Main thread only, like drawing.
#pragma once

#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXMovieVisualContextRenderer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class ColorSpace;
class GraphicsContext;
struct AffineTransform;
} // namespace plat
class NSEOpenGLContext;
class NSEOpenGLTexture;
class NSEPixelBufferLink;
class NSEPixelBufferOpenGLDrawable;
class NSETextureOpenGLDrawable;

// Hue (0 to 6, not divided by the chroma), chroma and lightness of a colour; the shader computes
// the same.
struct KXMovieHCL {
    float hue = 0, chroma = 0, lightness = 0;
};
KXMovieHCL KXMovieHCLOfColor(float red, float green, float blue);
// The differences the keying compares with the tolerances: hue 0 when either chroma is 0, else
// brought into −3…3 and clamped to −1…1; chroma and lightness plainly.
KXMovieHCL KXMovieHCLDifference(const KXMovieHCL& a, const KXMovieHCL& b);
bool KXMovieHCLIsWithinTolerance(const KXMovieHCL& texel, const KXMovieHCL& key, const KXMovieHCL& tolerance);

class KXMovieOpenGLRenderer : public KXMovieVisualContextRenderer, public KXMovieRenderer {
    QUOR_OBJECT(KXMovieOpenGLRenderer, KXMovieVisualContextRenderer)
public:
    // 509/510: tolerances at least this remove every colour.
    static constexpr double kFullRemovalTolerance = 509.0 / 510.0;
    static constexpr unsigned kColorLUTGridPoints = 32;

    // A renderer following `movie`; null without a movie, without OpenGL or shaders.
    static plat::Ref<KXMovieOpenGLRenderer> create(
        plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque);
    // A renderer without a movie, for drawing given frames (drawFramePixelBuffer).
    static plat::Ref<KXMovieOpenGLRenderer> createForGivenFrames();

    plat::Image* currentFrameImage() override;
    void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect) override;
    void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect, plat::Color* transparentColor,
        double hueTolerance, double chromaTolerance, double lightnessTolerance) override;
    // A given 'BGRA' frame (top row first) instead of the current one.
    void drawFramePixelBuffer(CVEPixelBuffer* buffer, const plat::Rect& rect, const plat::Rect& relativeRect,
        plat::Color* transparentColor, double hueTolerance, double chromaTolerance, double lightnessTolerance);

    void invalidateCurrentFrame() override;
    void didUpdateCurrentFrameImageBuffer(CVEPixelBuffer* buffer) override;

    // The shader level of a card (0 to 2).
    static unsigned fragmentShaderLevelForRenderer(std::string_view vendor, std::string_view renderer);
    // Whether `ctm` puts `rect` on whole device pixels without rotating it off the axes.
    static bool isPixelExactPlacement(const plat::AffineTransform& ctm, const plat::Rect& rect);
    // The fragment shader's source for a level and options (the pieces joined).
    static std::string fragmentShaderSource(unsigned level, bool textureRectangle, bool matchColors);

    // The frame texture's target: rectangle textures (the default) or 2D (tests).
    void setFrameTextureTarget(uint32_t target) { frameTextureTarget_ = target; }
    uint32_t frameTextureTarget() const { return frameTextureTarget_; }

    // Keeps the lookup table in step with `profile`; false when it cannot be had.
    bool updateColorLUTIfNeededWithDestinationColorProfile(plat::ColorSpace* profile);

    // What the renderer holds and did (tests and diagnostics).
    NSEOpenGLContext* openGLContext() const;
    unsigned fragmentShaderLevel() const { return level_; }
    unsigned colorLUTGridPointCount() const { return colorLUT_.empty() ? 0 : kColorLUTGridPoints; }
    // RGBA entries, red fastest, then green, then blue; empty without a table.
    const std::vector<uint8_t>& colorLUT() const { return colorLUT_; }
    // Successful links of either program so far.
    unsigned programLinkCount() const { return programLinkCount_; }
    enum class DrawPath { None, Direct, Layer };
    struct DrawReport {
        DrawPath path = DrawPath::None;
        bool keyedOnCPU = false;
        bool texturePass = false;
    };
    // What the last draw did (path None when it ended early).
    const DrawReport& lastDraw() const { return lastDraw_; }

    // A linked fragment program: the program and shader objects and the uniforms its level uses
    // (−1 where the level has none).
    struct FrameProgram {
        uint32_t program = 0;
        uint32_t fragmentShader = 0;
        int32_t textureDimensionsLocation = -1;
        int32_t textureRectLocation = -1;
        int32_t matchColorsLocation = -1;
        int32_t alphaPremultiplicationFlagLocation = -1; // level 1
        int32_t transparentColorLocation = -1; // level 2, with the two below
        int32_t transparentColorHCLLocation = -1;
        int32_t transparentColorToleranceHCLLocation = -1;
        bool linked = false;
        bool colorLUTSamplerSet = false;
    };
    KXMovieOpenGLRenderer(plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque);

protected:
    ~KXMovieOpenGLRenderer() override;

private:
    bool initialize();
    plat::Ref<plat::Color> workingColor(plat::Color* color) const;
    void drawPixelBuffer(CVEPixelBuffer* buffer, NSEOpenGLTexture* texture, const plat::Rect& rect,
        const plat::Rect& relativeRect, plat::Color* transparentColor, double hueTolerance, double chromaTolerance,
        double lightnessTolerance);
    plat::Ref<NSEOpenGLTexture> bindFrameTexture(CVEPixelBuffer* buffer);
    // Lets the texture's edge texels stand for everything outside it (no wrapping).
    void clampTextureToEdge(uint32_t target, uint32_t name);
    NSEPixelBufferLink* currentFramePixelBufferLink();
    void prepareOffscreenOpenGLContextIfNeeded();
    void chooseFragmentShaderLevel();
    void clearProgramFlags();
    FrameProgram* createFrameOpenGLProgram();
    bool updateFrameOpenGLProgram(FrameProgram* program, bool textureRectangle, bool matchColors);
    void deleteFrameOpenGLProgram(FrameProgram*& program);
    bool bindCLUTTextureIfNeeded();
    void discardColorLUT();

    plat::Ref<plat::ColorSpace> workingProfile_;
    std::array<uint8_t, 16> destinationProfileDigest_ {};
    plat::Ref<NSEOpenGLContext> openGLContext_;
    plat::Ref<NSEPixelBufferOpenGLDrawable> offscreenDrawable_;
    plat::Ref<NSETextureOpenGLDrawable> textureDrawable_;
    std::vector<uint8_t> colorLUT_;
    uint32_t colorLUTTexture_ = 0;
    FrameProgram* frameProgram2D_ = nullptr;
    FrameProgram* frameProgramRectangle_ = nullptr;
    plat::Ref<NSEOpenGLTexture> frameTexture_;
    plat::Ref<NSEPixelBufferLink> currentFramePixelBufferLink_;
    plat::Ref<plat::Image> currentFrameImage_;
    uint32_t frameTextureTarget_;
    unsigned level_ = 2;
    unsigned programLinkCount_ = 0;
    bool colorLUTStale_ = true;
    bool lutTextureValid_ = false;
    bool offscreenContextPrepared_ = false;
    DrawReport lastDraw_;
};
