// The movie renderer's GPU resources: the fragment shaders of the three levels and the choice of
// level, the program records, and the colour lookup table with its 3D texture.
#include "basekit/graphics/CSEProfile.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "deckcore/media/KXMovieOpenGLRenderer.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <epoxy/gl.h>
#include <glib.h>
#include <lcms2.h>
#include <optional>

// MARK: - Hue, chroma and lightness

KXMovieHCL KXMovieHCLOfColor(float red, float green, float blue)
{
    // Hue runs round a circle of six: green lies near 2, blue near 4, and red at 0 or just below
    // 6. The offset is not divided by the chroma, so (1, 0.5, 0) gives hue 0.5 but (0.5, 0.25, 0)
    // gives hue 0.25. The level 2 shader's hcl() repeats this arithmetic; change the two together,
    // or the key colour and the texels are measured differently.
    const float maximum = std::max(red, std::max(green, blue));
    const float minimum = std::min(red, std::min(green, blue));
    KXMovieHCL hcl;
    hcl.chroma = maximum - minimum;
    hcl.lightness = (maximum + minimum) / 2;
    // A grey has no hue: the field keeps its initial value, and KXMovieHCLDifference leaves hue
    // out for it. Ties for the maximum need no case of their own, since the formulas meet there:
    // yellow (1, 1, 0) gives 2 + 0 - 1 = 1 by green and 1 - 0 = 1 by red.
    if (hcl.chroma != 0) {
        if (green == maximum)
            hcl.hue = 2 + blue - red;
        else if (blue == maximum)
            hcl.hue = 4 + red - green;
        else if (green >= blue)
            hcl.hue = green - blue;
        else
            hcl.hue = 6 + green - blue;
    }
    return hcl;
}

// Signed difference a - b. If either colour is grey, hue is not compared, and chroma and lightness
// alone decide.
KXMovieHCL KXMovieHCLDifference(const KXMovieHCL& a, const KXMovieHCL& b)
{
    KXMovieHCL difference;
    if (a.chroma != 0 && b.chroma != 0) {
        float hue = a.hue - b.hue;
        // Takes the shorter way round the circle: hues 5.9 and 0.1 differ by 5.8, which becomes
        // -0.2.
        if (hue > 3)
            hue -= 6;
        else if (hue < -3)
            hue += 6;
        // With the difference held to one unit, a hue tolerance of 1 or more accepts any hue.
        difference.hue = std::clamp(hue, -1.0f, 1.0f);
    }
    difference.chroma = a.chroma - b.chroma;
    difference.lightness = a.lightness - b.lightness;
    return difference;
}

// The bounds are inclusive and all three must hold, as with lessThanEqual in the shader, so zero
// tolerances still match the key colour itself.
bool KXMovieHCLIsWithinTolerance(const KXMovieHCL& texel, const KXMovieHCL& key, const KXMovieHCL& tolerance)
{
    const KXMovieHCL d = KXMovieHCLDifference(texel, key);
    return std::fabs(d.hue) <= tolerance.hue && std::fabs(d.chroma) <= tolerance.chroma
        && std::fabs(d.lightness) <= tolerance.lightness;
}

// MARK: - Shader sources

namespace {

// GLSL wants #version ahead of everything but white space and comments, so this piece must stay
// first. It ends in an open #define that fragmentShaderSource completes with 1 or 0.
constexpr const char* kShaderPrologue = "#version 110\n#define TEXTURE_RECTANGLE ";
// The leading line break ends the previous #define. The one that ends this #define is the first
// character of kShaderDeclarations.
constexpr const char* kShaderMatchColors = "\n#define MATCH_COLORS ";

// What every level declares: the frame sampler on unit 0 and, with colour matching, the table on
// unit 1. Rectangle textures are read in texels, 2D textures in fractions.
constexpr const char* kShaderDeclarations = R"(
#if TEXTURE_RECTANGLE
#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect texture;
#else
uniform sampler2D texture;
#endif
#if MATCH_COLORS
uniform bool matchColors;
uniform sampler3D colorLUT;
#endif

// Colour matching, then the vertex colour (the opacity).
vec4 finish(vec4 color)
{
#if MATCH_COLORS
    if (color.a > 0.0 && matchColors) {
        // Grid points at the texel centres of the table.
        vec3 straight = clamp(color.rgb / color.a, 0.0, 1.0);
        color.rgb = texture3D(colorLUT, straight * (31.0 / 32.0) + 0.5 / 32.0).rgb * color.a;
    }
#endif
    return color * gl_Color;
}
)";

// A single read that leaves the filtering to the texture unit. It neither premultiplies nor checks
// bounds, so drawPixelBuffer must supply premultiplied texels and a texture holding just the
// region, give or take the partly covered texels at its edges.
constexpr const char* kLevel0Body = R"(
void main()
{
#if TEXTURE_RECTANGLE
    vec4 color = texture2DRect(texture, gl_TexCoord[0].st);
#else
    vec4 color = texture2D(texture, gl_TexCoord[0].st);
#endif
    gl_FragColor = finish(color);
}
)";

// Hand filtering in texel space from nearest-filtered reads; texels outside "textureRect" read
// as transparent black, so nothing next to the region bleeds in.
constexpr const char* kHandFilteringDeclarations = R"(
uniform vec4 textureRect;
#if !TEXTURE_RECTANGLE
uniform vec2 textureDimensions;
#endif

vec4 texelAt(vec2 texel, vec4 bounds)
{
    if (texel.x < bounds.x || texel.y < bounds.y || texel.x > bounds.z || texel.y > bounds.w)
        return vec4(0.0);
#if TEXTURE_RECTANGLE
    return texture2DRect(texture, texel);
#else
    return texture2D(texture, texel / textureDimensions);
#endif
}
)";

// Finds the four texel centres round the sample point and the weights a and b of the farther ones.
// For coordinate 10.25, base is floor(9.75) + 0.5 = 9.5, next is 10.5 and the weight is
// fract(10.75) = 0.75. 2D coordinates are first scaled from fractions to texels, so both kinds of
// texture share the arithmetic. The text declares locals and belongs inside main().
constexpr const char* kHandFilteringSetUp = R"(
#if TEXTURE_RECTANGLE
    vec2 coordinate = gl_TexCoord[0].st;
    vec4 bounds = textureRect;
#else
    vec2 coordinate = gl_TexCoord[0].st * textureDimensions;
    vec4 bounds = textureRect * textureDimensions.xyxy;
#endif
    float a = fract(coordinate.s + 0.5);
    float b = fract(coordinate.t + 0.5);
    vec2 base = floor(coordinate - 0.5) + 0.5;
    vec2 next = base + 1.0;
    vec4 t00 = texelAt(base, bounds);
    vec4 t10 = texelAt(vec2(next.s, base.t), bounds);
    vec4 t01 = texelAt(vec2(base.s, next.t), bounds);
    vec4 t11 = texelAt(next, bounds);
)";

// The four weights add up to 1. The texels must be premultiplied by now, or the hidden colour of
// transparent ones would tint the edges. The last brace closes main(), which is why the level
// bodies leave it open.
constexpr const char* kHandFilteringEnd = R"(
    vec4 color = (1.0 - a) * (1.0 - b) * t00 + a * (1.0 - b) * t10 + (1.0 - a) * b * t01 + a * b * t11;
    gl_FragColor = finish(color);
}
)";

// Premultiplies each texel before the blend unless the flag says it is done already. There is no
// keying at this level; drawPixelBuffer removes the colour on the CPU and then sets the flag.
constexpr const char* kLevel1Body = R"(
uniform bool isAlphaPremultiplied;

void main()
{
HAND_FILTERING_SET_UP
    if (!isAlphaPremultiplied) {
        t00.rgb *= t00.a;
        t10.rgb *= t10.a;
        t01.rgb *= t01.a;
        t11.rgb *= t11.a;
    }
HAND_FILTERING_END
)";

// Each texel is keyed before filtering, because a blend of key colour and picture would no longer
// match the key. Only the alpha of transparentColor is read, as the switch for keying; the
// comparison uses the HCL uniforms. A keyed texel gets alpha 0, and the multiplication that
// follows turns it into transparent black.
constexpr const char* kLevel2Body = R"(
uniform vec4 transparentColor;
uniform vec3 transparentColorHCL;
uniform vec3 transparentColorToleranceHCL;

vec3 hcl(vec3 c)
{
    float maximum = max(c.r, max(c.g, c.b));
    float minimum = min(c.r, min(c.g, c.b));
    float chroma = maximum - minimum;
    float hue = 0.0;
    if (chroma != 0.0) {
        if (c.g == maximum)
            hue = 2.0 + c.b - c.r;
        else if (c.b == maximum)
            hue = 4.0 + c.r - c.g;
        else if (c.g >= c.b)
            hue = c.g - c.b;
        else
            hue = 6.0 + c.g - c.b;
    }
    return vec3(hue, chroma, (maximum + minimum) * 0.5);
}

vec4 keyed(vec4 texel)
{
    if (texel.a <= 0.0)
        return texel;
    vec3 other = hcl(texel.rgb);
    float hue = 0.0;
    if (other.y != 0.0 && transparentColorHCL.y != 0.0) {
        hue = other.x - transparentColorHCL.x;
        if (hue > 3.0)
            hue -= 6.0;
        else if (hue < -3.0)
            hue += 6.0;
        hue = clamp(hue, -1.0, 1.0);
    }
    vec3 difference = abs(vec3(hue, other.yz - transparentColorHCL.yz));
    if (all(lessThanEqual(difference, transparentColorToleranceHCL)))
        texel.a = 0.0;
    return texel;
}

void main()
{
HAND_FILTERING_SET_UP
    if (transparentColor.a >= 1.0) {
        t00 = keyed(t00);
        t10 = keyed(t10);
        t01 = keyed(t01);
        t11 = keyed(t11);
    }
    t00.rgb *= t00.a;
    t10.rgb *= t10.a;
    t01.rgb *= t01.a;
    t11.rgb *= t11.a;
HAND_FILTERING_END
)";

// Joins the pieces for one level, declarations first because the bodies call finish() and
// texelAt(). The two markers in the bodies of levels 1 and 2 are then swapped for the shared
// filtering text.
std::string levelBody(unsigned level)
{
    // Level 0 uses neither texelAt() nor textureRect, so it goes without the hand filtering
    // declarations.
    if (level == 0) return std::string(kShaderDeclarations) + kLevel0Body;
    std::string body
        = std::string(kShaderDeclarations) + kHandFilteringDeclarations + (level == 1 ? kLevel1Body : kLevel2Body);
    // Replaces the first occurrence only, so a body may hold each marker once. A marker that is
    // not found leaves the text as it was.
    auto replace = [&](std::string_view marker, const char* text) {
        const size_t at = body.find(marker);
        if (at != std::string::npos) body.replace(at, marker.size(), text);
    };
    replace("HAND_FILTERING_SET_UP", kHandFilteringSetUp);
    replace("HAND_FILTERING_END", kHandFilteringEnd);
    return body;
}

// One row of the table below. Both strings are compared whole, so a driver reporting a slightly
// different renderer name falls through to level 2.
struct RendererLevel {
    const char* vendor;
    const char* renderer;
    unsigned level;
};

// Cards whose fragment shaders cannot take the full program.
constexpr RendererLevel kRendererLevels[] = {
    { "Intel Inc.", "Intel GMA 950 OpenGL Engine", 0 },
    { "Intel Inc.", "Intel GMA X3100 OpenGL Engine", 0 },
    { "ATI Technologies Inc.", "ATI Radeon X800 XT OpenGL Engine", 1 },
    { "ATI Technologies Inc.", "ATI Radeon 9550 OpenGL Engine", 1 },
    { "ATI Technologies Inc.", "ATI Radeon 9600 OpenGL Engine", 1 },
    { "ATI Technologies Inc.", "ATI Radeon 9600 XT OpenGL Engine", 1 },
    { "NVIDIA Corporation", "NVIDIA NV34MAP OpenGL Engine", 1 },
};

// The MD5 of a profile's bytes; nothing for a space without profile bytes.
std::optional<std::array<uint8_t, 16>> profileDigest(plat::ColorSpace* profile)
{
    if (!profile) return std::nullopt;
    const std::vector<uint8_t> bytes = profile->copyICCData();
    if (bytes.empty()) return std::nullopt;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
    if (!checksum) return std::nullopt;
    g_checksum_update(checksum, bytes.data(), gssize(bytes.size()));
    std::array<uint8_t, 16> digest {};
    // In and out: the room in the buffer before the call, the bytes written after it. The digest
    // is accepted only at its full 16 bytes.
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    if (length != digest.size()) return std::nullopt;
    return digest;
}

// The table from the working profile to the destination: grid × grid × grid RGBA entries, red
// fastest. False when either profile cannot be read or the transform cannot be made.
bool fillColorLUT(plat::ColorSpace* working, plat::ColorSpace* destination, std::vector<uint8_t>& table)
{
    const std::vector<uint8_t> from = working->copyICCData(), to = destination->copyICCData();
    cmsHPROFILE input = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE output = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM transform = nullptr;
    // Both sides are declared as RGBA bytes, so a grey or CMYK profile is refused here and the
    // function returns false.
    if (input && output && cmsGetColorSpace(input) == cmsSigRgbData && cmsGetColorSpace(output) == cmsSigRgbData)
        transform = cmsCreateTransform(input, TYPE_RGBA_8, output, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    // Little CMS lets the profiles go once the transform exists, so they are closed here for the
    // successful and the failing cases alike.
    if (input) cmsCloseProfile(input);
    if (output) cmsCloseProfile(output);
    if (!transform) return false;
    constexpr unsigned n = KXMovieOpenGLRenderer::kColorLUTGridPoints;
    std::vector<uint8_t> grid(size_t(n) * n * n * 4);
    uint8_t* entry = grid.data();
    // Red is innermost because glTexImage3D takes the first axis as the fastest. The shader then
    // looks up red, green and blue as s, t and r without reordering.
    for (unsigned blue = 0; blue < n; ++blue)
        for (unsigned green = 0; green < n; ++green)
            for (unsigned red = 0; red < n; ++red, entry += 4) {
                // Spreads the grid points evenly over 0 to 255 with rounding. With 32 points,
                // index 16 gives (4080 + 15) / 31 = 132 and index 31 gives 255. The shader's 31.0
                // / 32.0 and 0.5 / 32.0 are written for 32 points, so kColorLUTGridPoints cannot
                // change alone.
                entry[0] = uint8_t((red * 255 + (n - 1) / 2) / (n - 1));
                entry[1] = uint8_t((green * 255 + (n - 1) / 2) / (n - 1));
                entry[2] = uint8_t((blue * 255 + (n - 1) / 2) / (n - 1));
                entry[3] = 255;
            }
    table.resize(grid.size());
    // The count is in pixels, not bytes.
    cmsDoTransform(transform, grid.data(), table.data(), cmsUInt32Number(size_t(n) * n * n));
    cmsDeleteTransform(transform);
    // The transform is made without the flag that copies alpha, so the fourth byte is filled in
    // here. The shader reads only the rgb of the table.
    for (size_t i = 3; i < table.size(); i += 4) table[i] = 255;
    return true;
}

} // namespace

// The two digits finish the open #define lines, which gives each level four variants. A linked
// program is tied to its variant, so a change of level or of colour matching calls for a new link.
std::string KXMovieOpenGLRenderer::fragmentShaderSource(unsigned level, bool textureRectangle, bool matchColors)
{
    return std::string(kShaderPrologue) + (textureRectangle ? "1" : "0") + kShaderMatchColors
        + (matchColors ? "1" : "0") + levelBody(level);
}

// MARK: - Levels

unsigned KXMovieOpenGLRenderer::fragmentShaderLevelForRenderer(std::string_view vendor, std::string_view renderer)
{
    // A card that is not in the table gets the full program.
    for (const RendererLevel& entry : kRendererLevels)
        if (vendor == entry.vendor && renderer == entry.renderer) return entry.level;
    return 2;
}

// Run on each draw, so a changed renderer is noticed. A new level only marks the programs as
// unlinked; drawPixelBuffer rebuilds the one it needs.
void KXMovieOpenGLRenderer::chooseFragmentShaderLevel()
{
    const plat::OpenGLRendererInfo info = plat::openGLRendererInfo();
    const unsigned level = fragmentShaderLevelForRenderer(info.vendor, info.renderer);
    if (level == level_) return;
    clearProgramFlags();
    level_ = level;
}

// Keeps the OpenGL objects and needs no current context; the next draw compiles new source into
// the same shader. The sampler flag goes too, because linking sets uniforms back to zero.
void KXMovieOpenGLRenderer::clearProgramFlags()
{
    for (FrameProgram* program : { frameProgram2D_, frameProgramRectangle_ })
        if (program) program->linked = program->colorLUTSamplerSet = false;
}

// MARK: - Programs

KXMovieOpenGLRenderer::FrameProgram* KXMovieOpenGLRenderer::createFrameOpenGLProgram()
{
    // Needs a current context. The record holds empty OpenGL objects until
    // updateFrameOpenGLProgram gives them source.
    auto* record = new FrameProgram();
    record->fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    record->program = glCreateProgram();
    // Either object can fail alone, so whichever was made is deleted before giving up.
    if (!record->fragmentShader || !record->program) {
        if (record->program) glDeleteProgram(record->program);
        if (record->fragmentShader) glDeleteShader(record->fragmentShader);
        delete record;
        return nullptr;
    }
    glAttachShader(record->program, record->fragmentShader);
    // It stays attached; it goes with the program.
    glDeleteShader(record->fragmentShader);
    return record;
}

bool KXMovieOpenGLRenderer::updateFrameOpenGLProgram(FrameProgram* program, bool textureRectangle, bool matchColors)
{
    // Cleared first, so that every failing return below leaves the record unlinked and the next
    // draw tries again.
    program->linked = program->colorLUTSamplerSet = false;
    const std::string source = fragmentShaderSource(level_, textureRectangle, matchColors);
    const char* text = source.c_str();
    glShaderSource(program->fragmentShader, 1, &text, nullptr);
    glCompileShader(program->fragmentShader);
    GLint status = GL_FALSE;
    glGetShaderiv(program->fragmentShader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) return false;
    glLinkProgram(program->program);
    glGetProgramiv(program->program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) return false;

    // Locations hold for one link only and are read again each time. A uniform the variant does
    // not declare gets -1, which glUniform calls ignore; drawPixelBuffer relies on this when it
    // sets textureRect at level 0.
    auto location = [&](const char* name) { return glGetUniformLocation(program->program, name); };
    program->matchColorsLocation = matchColors ? location("matchColors") : -1;
    program->textureRectLocation = level_ >= 1 ? location("textureRect") : -1;
    program->textureDimensionsLocation = level_ >= 1 && !textureRectangle ? location("textureDimensions") : -1;
    program->alphaPremultiplicationFlagLocation = level_ == 1 ? location("isAlphaPremultiplied") : -1;
    program->transparentColorLocation = level_ == 2 ? location("transparentColor") : -1;
    program->transparentColorHCLLocation = level_ == 2 ? location("transparentColorHCL") : -1;
    program->transparentColorToleranceHCLLocation = level_ == 2 ? location("transparentColorToleranceHCL") : -1;
    // A uniform the variant needs but lacks counts as failure, since its values would be dropped
    // without an error.
    if ((matchColors && program->matchColorsLocation < 0) || (level_ >= 1 && program->textureRectLocation < 0)
        || (level_ >= 1 && !textureRectangle && program->textureDimensionsLocation < 0)
        || (level_ == 1 && program->alphaPremultiplicationFlagLocation < 0)
        || (level_ == 2
            && (program->transparentColorLocation < 0 || program->transparentColorHCLLocation < 0
                || program->transparentColorToleranceHCLLocation < 0)))
        return false;
    program->linked = true;
    ++programLinkCount_;
    return true;
}

// Needs the renderer's context current. The attached shader, already marked for deletion, goes
// with the program, and the caller's pointer is cleared.
void KXMovieOpenGLRenderer::deleteFrameOpenGLProgram(FrameProgram*& program)
{
    if (!program) return;
    glDeleteProgram(program->program);
    delete program;
    program = nullptr;
}

// MARK: - The lookup table

bool KXMovieOpenGLRenderer::updateColorLUTIfNeededWithDestinationColorProfile(plat::ColorSpace* profile)
{
    // A false result makes drawPixelBuffer abandon the draw. That includes a null profile or one
    // without bytes.
    const auto working = profileDigest(workingProfile_.get());
    const auto destination = profileDigest(profile);
    if (!working || !destination) return false;
    // Profiles are compared by content, so a different object with the same bytes keeps the table.
    if (*destination != destinationProfileDigest_) {
        lutTextureValid_ = false;
        // The programs must be rebuilt with colour matching.
        if (colorLUT_.empty()) clearProgramFlags();
        destinationProfileDigest_ = *destination;
        colorLUTStale_ = true;
    }
    // Equal profiles need no conversion. Dropping the table also turns colour matching off,
    // because drawPixelBuffer takes it from whether the table is empty; programs linked with
    // matching must therefore be rebuilt.
    if (*destination == *working) {
        lutTextureValid_ = true; // nothing to upload
        if (!colorLUT_.empty()) {
            clearProgramFlags();
            discardColorLUT();
        }
        return true;
    }
    if (colorLUTStale_ || colorLUT_.empty()) {
        std::vector<uint8_t> table;
        if (!fillColorLUT(workingProfile_.get(), profile, table)) {
            // Without a table the programs are wanted without matching, so any linked with it are
            // marked first.
            if (!colorLUT_.empty()) clearProgramFlags();
            discardColorLUT();
            return false;
        }
        colorLUT_ = std::move(table);
        colorLUTStale_ = false;
        // The texture name is kept; bindCLUTTextureIfNeeded uploads the new bytes into it at the
        // next draw.
        lutTextureValid_ = false;
    }
    return true;
}

void KXMovieOpenGLRenderer::discardColorLUT()
{
    if (colorLUTTexture_ && openGLContext_) {
        // The inner block ends the scope before the lock is released.
        openGLContext_->lock();
        {
            plat::OpenGLContextScope scope(openGLContext_.get());
            if (scope.isCurrent()) glDeleteTextures(1, &colorLUTTexture_);
        }
        openGLContext_->unlock();
    }
    colorLUTTexture_ = 0;
    colorLUT_.clear();
    colorLUT_.shrink_to_fit();
    // Forces a refill if the same destination profile comes back.
    colorLUTStale_ = true;
}

// On the active texture unit of the current context. Without a table there is nothing to bind.
bool KXMovieOpenGLRenderer::bindCLUTTextureIfNeeded()
{
    // Returns false only when the table could not be uploaded, and the caller then ends the draw.
    if (colorLUT_.empty()) return true;
    if (colorLUTTexture_) glBindTexture(GL_TEXTURE_3D, colorLUTTexture_);
    if (lutTextureValid_) return true;
    if (!colorLUTTexture_) {
        glGenTextures(1, &colorLUTTexture_);
        if (!colorLUTTexture_) return lutTextureValid_;
        glBindTexture(GL_TEXTURE_3D, colorLUTTexture_);
    }
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Linear filtering also supplies the colours between grid points.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // The context may be the destination's, so its unpack state is saved here and put back below.
    GLint rowLength = 0, alignment = 4, unpackBuffer = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    // With an unpack buffer bound, the table's address would be taken as an offset into that
    // buffer.
    if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Empties the queue of older errors, so the check after the upload reports on the upload
    // alone.
    while (glGetError() != GL_NO_ERROR) { }
    constexpr GLsizei n = kColorLUTGridPoints;
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, n, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, colorLUT_.data());
    // After a failure the flag stays false and the next draw uploads again.
    lutTextureValid_ = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
    return lutTextureValid_;
}
