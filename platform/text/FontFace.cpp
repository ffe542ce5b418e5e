/*
 * Finds installed fonts through fontconfig and reads their metrics, outlines and colour bitmaps
 * through FreeType. A search turns a name, or a family with traits, into a file path and face
 * index. fontFaceAt turns such a pair into a shared FontFace, recording its names, metrics and
 * traits before putting it in the registry. The glyph methods then load into the FreeType face's
 * single glyph slot, so each holds the face's own lock until it has copied its result out.
 * Searches, loading and glyph work use three separate kinds of lock, and no function here holds
 * two at once.
 */
#include "platform/text/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/text/GraphicsFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace plat {

namespace {

// FreeType's library object: faces are created and destroyed under this lock, as FreeType
// asks; each face then has its own lock. Made on first use and kept for the process (faces
// live as long, so there is no safe moment to free it).
std::mutex& libraryLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Static initialisation runs the lambda once even when threads race. A failed FT_Init_FreeType is
// remembered as null, and fontFaceAt then returns null for every face not already loaded.
FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
        return l;
    }();
    return lib;
}

// Fontconfig's configuration is shared by the process; queries are serialised so that its
// lazily built caches are never filled by two threads at once.
std::mutex& fontconfigLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

using FaceRegistry = std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>>;

// Read and changed under libraryLock, which fontFaceAt holds from look-up to insertion. The map is
// not deleted, so its faces are not torn down at exit while other static objects may still use
// them.
FaceRegistry& registry()
{
    static FaceRegistry* faces = new FaceRegistry;
    return *faces;
}

// The methods that call this hold f.lock first, because even a plain glyph load rewrites the
// FreeType face's slot.
FT_Face faceOf(const FontFace& f) { return static_cast<FT_Face>(f.ftFace); }

// Loads the glyph's outline in font units, unhinted; false for glyphs the face lacks.
bool loadUnscaled(FT_Face face, Glyph glyph)
{
    // Glyph is unsigned, so the upper bound is the one check needed: a face of 100 glyphs accepts
    // 0 to 99.
    if (glyph >= face->num_glyphs) return false;
    // The result stays in face->glyph until the next load on the same face replaces it. The format
    // test turns away glyphs that loaded as something other than an outline, since callers go
    // straight to glyph->outline.
    return FT_Load_Glyph(
               face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM)
        == 0
        && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// Widens a loaded outline (font units) as synthetic bold does: a 24th of the em.
void embolden(FT_Face face, FT_Outline& outline)
{
    // Works in place on the slot's outline. The next load fetches a fresh one, so widening does
    // not build up from call to call.
    if (outline.n_points == 0) return;
    // Integer division in font units: an em of 1000 gives 41, an em of 2048 gives 85.
    const FT_Pos strength = FT_Pos(face->units_per_EM) / 24;
    FT_Outline_EmboldenXY(&outline, strength, strength);
}

// The top of a letter's outline in font units; 0 when the face has no outline for it.
int letterTop(FT_Face face, char letter)
{
    // Index 0 is the missing-glyph shape, so it counts as having no letter; measuring it would
    // give the height of a placeholder box.
    FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(letter));
    if (!glyph || !loadUnscaled(face, Glyph(glyph)) || !face->glyph->outline.n_points) return 0;
    FT_BBox cbox;
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    return int(cbox.yMax);
}

// State handed through FreeType's untyped `user` pointer to the four callbacks below. Both
// pointers are borrowed for the length of one decomposition, and `open` tells whether a contour
// has been started and still needs closing.
struct OutlineSink {
    MutablePath* path;
    const AffineTransform* transform;
    bool open = false;
};

Point pointOf(const FT_Vector* v) { return { double(v->x), double(v->y) }; }

// FreeType reports where a contour starts but not where it ends, so a new start closes the one
// before. The last contour has no successor and is closed by FontFace::outline. As in the other
// callbacks, returning 0 lets the walk go on; any other value would stop it.
int moveTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    if (s->open) s->path->closeSubpath();
    s->path->moveToPoint(pointOf(to), s->transform);
    s->open = true;
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    s->path->addLineToPoint(pointOf(to), s->transform);
    return 0;
}

// TrueType outlines yield these quadratic curves and PostScript ones the cubics below; both are
// passed on as they are, without conversion.
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    s->path->addQuadCurveToPoint(pointOf(control), pointOf(to), s->transform);
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* s = static_cast<OutlineSink*>(user);
    s->path->addCurveToPoint(pointOf(c1), pointOf(c2), pointOf(to), s->transform);
    return 0;
}

// FreeType gives null for a name the face lacks, and building a std::string from null is
// undefined.
std::string stringOf(const char* s) { return s ? std::string(s) : std::string(); }

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal would otherwise read past a shorter `b`. The
    // cast is needed since tolower is undefined for negative char values, which UTF-8 bytes can
    // be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A pattern without a file gives nothing, while a missing index leaves 0, the first face. The
// string still belongs to the pattern, so it is copied into the result before the caller destroys
// the pattern.
std::optional<FontLocation> locationOf(FcPattern* pattern)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return FontLocation { reinterpret_cast<const char*>(file), index };
}

// The scalable faces whose `object` (a name property) is `name`; the first by file name, so
// that the answer does not depend on the order of fontconfig's cache.
std::optional<FontLocation> listByName(const char* object, std::string_view name)
{
    // A string_view need not end in a null byte, which fontconfig's C strings require. The caller
    // holds fontconfigLock.
    std::string text(name);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(text.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // A listing fills in just the properties named here, and locationOf reads these two.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    std::optional<FontLocation> best;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            auto found = locationOf(set->fonts[i]);
            // Path decides first, then index: face 1 of "a.ttc" comes before face 0 of "b.ttf".
            if (found && (!best || std::tie(found->path, found->index) < std::tie(best->path, best->index)))
                best = found;
        }
        FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return best;
}

// Fontconfig's best face for the family and traits, with whether its family is the one asked
// for and whether it has the traits.
struct Matched {
    FontLocation location;
    bool familyMatches = false;
    bool traitsMatch = false;
};

// The caller holds fontconfigLock. Fontconfig answers with some face even for an unknown family,
// so callers that need the family itself must test familyMatches. An empty family adds no name to
// the pattern and leaves the choice to the defaults.
std::optional<Matched> matchFamily(std::string_view family, uint32_t traits)
{
    std::string text(family);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    if (!text.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
    bool bold = traits & FontTraitBold, italic = traits & FontTraitItalic;
    // Condensed wins when both widths are asked for; traitsMatch is then false whatever is found,
    // as no width is both below and above normal.
    int width = (traits & FontTraitCondensed) ? FC_WIDTH_CONDENSED
        : (traits & FontTraitExpanded)        ? FC_WIDTH_EXPANDED
                                              : FC_WIDTH_NORMAL;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, width);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been made, in this order: the configuration's
    // rules such as family aliases first, then defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<Matched> answer;
    if (auto location = locationOf(match)) {
        FcBool embolden = FcFalse;
        // Set when the configuration's rules ask for synthetic bold; it travels with the location
        // so that the drawing side can widen the outlines.
        if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) location->embolden = embolden;
        Matched m { *location };
        FcChar8* name = nullptr;
        // A face may carry several family names, for instance in different languages, and a match
        // on any one of them counts.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (name && equalIgnoringCase(reinterpret_cast<const char*>(name), family)) m.familyMatches = true;
        // These starting values stand when the match does not state a property, so such a face is
        // taken as regular, upright and of normal width.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, matchedWidth = FC_WIDTH_NORMAL;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        FcPatternGetInteger(match, FC_WIDTH, 0, &matchedWidth);
        // Each trait must agree both ways, so an unwanted bold fails as surely as a missing one.
        // Ranges are compared rather than exact values: a demibold face satisfies a request for
        // bold, a medium one does not, and a semi-condensed face satisfies condensed.
        m.traitsMatch = (weight >= FC_WEIGHT_DEMIBOLD) == bold && (slant != FC_SLANT_ROMAN) == italic
            && (matchedWidth < FC_WIDTH_NORMAL) == bool(traits & FontTraitCondensed)
            && (matchedWidth > FC_WIDTH_NORMAL) == bool(traits & FontTraitExpanded);
        answer = m;
    }
    FcPatternDestroy(match);
    return answer;
}

} // namespace

FontFace::~FontFace()
{
    // Null when no FreeType face was attached. The library lock is not recursive, so the last
    // reference to a face must not be dropped by code already holding it.
    if (ftFace) {
        std::lock_guard guard(libraryLock());
        FT_Done_Face(static_cast<FT_Face>(ftFace));
    }
}

bool FontFace::glyphBox(Glyph glyph, Rect& box, bool emboldened) const
{
    std::lock_guard guard(lock);
    FT_Face face = faceOf(*this);
    if (!loadUnscaled(face, glyph)) return false;
    FT_Outline& outline = face->glyph->outline;
    // Widening comes before measuring, so the box covers the same shape that `outline` returns for
    // the same flag.
    if (emboldened) embolden(face, outline);
    if (outline.n_points == 0) {
        box = Rect();
        return true;
    }
    FT_BBox cbox;
    // The control box encloses the curves' off-curve points too, so it can be larger than the ink
    // but not smaller. Corners become origin and size: xMin 50 and xMax 650 give x 50, width 600.
    FT_Outline_Get_CBox(&outline, &cbox);
    box = Rect(double(cbox.xMin), double(cbox.yMin), double(cbox.xMax - cbox.xMin), double(cbox.yMax - cbox.yMin));
    return true;
}

bool FontFace::glyphAdvance(Glyph glyph, int& advance) const
{
    std::lock_guard guard(lock);
    FT_Face face = faceOf(*this);
    if (glyph >= face->num_glyphs) return false;
    FT_Fixed value = 0;
    // With FT_LOAD_NO_SCALE the value is in whole font units, not the 16.16 pixels of a scaled
    // request, hence the plain cast. `advance` keeps its old value on failure.
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &value) != 0) return false;
    advance = int(value);
    return true;
}

Glyph FontFace::glyphForCharacter(char32_t character) const
{
    std::lock_guard guard(lock);
    FT_UInt index = FT_Get_Char_Index(faceOf(*this), FT_ULong(character));
    // Glyph has 16 bits. Without the test, index 0x10001 would wrap to 1 and show an unrelated
    // glyph; it becomes the missing glyph instead.
    return index <= 0xFFFF ? Glyph(index) : Glyph(0);
}

Ref<MutablePath> FontFace::outline(Glyph glyph, const AffineTransform* transform, bool emboldened) const
{
    std::lock_guard guard(lock);
    FT_Face face = faceOf(*this);
    if (!loadUnscaled(face, glyph)) return {};
    if (emboldened) embolden(face, face->glyph->outline);
    auto path = MutablePath::create();
    OutlineSink sink { path.get(), transform };
    // The two zeros are the shift and delta FreeType would apply to the coordinates; zero passes
    // font units through unchanged, and `transform` is applied as points join the path.
    FT_Outline_Funcs funcs { moveTo, lineTo, conicTo, cubicTo, 0, 0 };
    // A failure part-way drops the unfinished path and returns null.
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0) return {};
    if (sink.open) path->closeSubpath();
    return path;
}

bool FontFace::colorGlyph(Glyph glyph, double pixelsPerEm, ColorBitmap& bitmap) const
{
    // Can be read before taking the lock because it does not change once the face has been loaded.
    if (!hasColorGlyphs) return false;
    std::lock_guard guard(lock);
    FT_Face face = faceOf(*this);
    if (glyph >= face->num_glyphs) return false;
    FT_Int32 flags = FT_LOAD_COLOR;
    // The size chosen in either branch stays set on the FreeType face. The outline and advance
    // methods are unaffected, as they load with FT_LOAD_NO_SCALE.
    if (face->num_fixed_sizes > 0) {
        // Bitmap strikes: the one nearest the size drawn; the image is scaled into the box.
        int best = 0;
        // y_ppem is in 64ths of a pixel. With strikes of 20, 64 and 136 and 48 wanted, the
        // distances are 28, 16 and 88, so 64 is taken; a tie keeps the earlier strike.
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::abs(face->available_sizes[i].y_ppem / 64.0 - pixelsPerEm)
                < std::abs(face->available_sizes[best].y_ppem / 64.0 - pixelsPerEm))
                best = i;
        if (FT_Select_Size(face, best) != 0) return false;
    } else {
        // NaN would pass through std::clamp, and converting it to an integer is undefined.
        if (!std::isfinite(pixelsPerEm)) pixelsPerEm = 16;
        // A width of 0 means the same as the height. The fraction is cut off, so 47.9 renders at
        // 47.
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::clamp(pixelsPerEm, 1.0, 256.0))) != 0) return false;
        flags |= FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
    }
    if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& source = slot->bitmap;
    // A colour face may still hold plain glyphs, which load in another pixel mode, and blank ones
    // with no pixels. `bitmap` has not been touched up to here.
    if (source.pixel_mode != FT_PIXEL_MODE_BGRA || source.width == 0 || source.rows == 0) return false;
    // Read from the size now active, which for strikes may differ from pixelsPerEm; dividing by it
    // gives em units that hold at whatever size the image is drawn.
    const double ppemX = face->size->metrics.x_ppem, ppemY = face->size->metrics.y_ppem;
    if (ppemX <= 0 || ppemY <= 0) return false;
    bitmap.width = int(source.width);
    bitmap.height = int(source.rows);
    const size_t rowBytes = size_t(bitmap.width) * 4;
    bitmap.pixels.resize(rowBytes * size_t(bitmap.height));
    for (int row = 0; row < bitmap.height; ++row) {
        // Rows are copied one at a time because the pitch may include padding that the result
        // leaves out. A negative pitch means the bottom row is stored first, so with three rows,
        // output row 0 reads stored row 2.
        const unsigned char* from = source.pitch >= 0
            ? source.buffer + ptrdiff_t(row) * source.pitch
            : source.buffer + ptrdiff_t(bitmap.height - 1 - row) * -source.pitch;
        std::memcpy(bitmap.pixels.data() + rowBytes * size_t(row), from, rowBytes);
    }
    // bitmap_top is the distance from the baseline up to the top edge, so the bottom is top minus
    // height. At 100 pixels per em, a top of 90 and a height of 120 give y -0.3 and height 1.2.
    bitmap.box = Rect(slot->bitmap_left / ppemX, (slot->bitmap_top - bitmap.height) / ppemY, bitmap.width / ppemX,
        bitmap.height / ppemY);
    return true;
}

std::shared_ptr<const FontFace> fontFaceAt(const std::string& path, int index)
{
    // Held through the whole load, so two threads asking for the same face cannot both open it.
    // Failures are not recorded, and a later call tries the file again.
    std::lock_guard guard(libraryLock());
    FaceRegistry& faces = registry();
    auto key = std::make_pair(path, index);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    FT_Library lib = library();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, path.c_str(), FT_Long(index), &face) != 0) return nullptr;
    // Colour bitmap faces (emoji) are scalable too: their strikes are drawn scaled, in the units
    // and metrics of their head and hhea tables, which FreeType leaves out of a face without
    // outlines.
    int unitsPerEm = face->units_per_EM, ascent = face->ascender, descent = face->descender;
    int height = face->height;
    if (!FT_IS_SCALABLE(face) && FT_HAS_COLOR(face)) {
        auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        if (head && hhea) {
            unitsPerEm = head->Units_Per_EM;
            ascent = hhea->Ascender;
            descent = hhea->Descender;
            height = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
        }
    } else if (!FT_IS_SCALABLE(face)) {
        // A face with neither outlines nor colour strikes is refused by the test below.
        unitsPerEm = 0;
    }
    if (unitsPerEm <= 0) {
        // No FontFace owns the FreeType face yet, so it is released by hand; the library lock is
        // already held.
        FT_Done_Face(face);
        return nullptr;
    }
    // Character look-ups go through the selected map, so this must precede the letterTop calls
    // below and any use of glyphForCharacter.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto f = std::make_shared<FontFace>();
    f->path = path;
    f->index = index;
    // From here the FontFace owns the FreeType face, and its destructor releases it.
    f->ftFace = face;
    f->familyName = stringOf(face->family_name);
    f->styleName = stringOf(face->style_name);
    f->postScriptName = stringOf(FT_Get_Postscript_Name(face));
    f->fullName = f->styleName.empty() ? f->familyName : f->familyName + " " + f->styleName;
    f->unitsPerEm = unitsPerEm;
    f->ascent = ascent;
    f->descent = descent;
    // What remains of the line height after ascent and descent, the latter being negative: height
    // 1200, ascent 800 and descent -200 leave 200.
    f->lineGap = height - ascent + descent;
    FT_BBox bbox = face->bbox;
    if (!FT_IS_SCALABLE(face))
        if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)))
            bbox = { head->xMin, head->yMin, head->xMax, head->yMax };
    f->boundingBox
        = Rect(double(bbox.xMin), double(bbox.yMin), double(bbox.xMax - bbox.xMin), double(bbox.yMax - bbox.yMin));
    f->glyphCount = size_t(face->num_glyphs);
    if (face->style_flags & FT_STYLE_FLAG_BOLD) f->traits |= FontTraitBold;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) f->traits |= FontTraitItalic;
    if (FT_IS_FIXED_WIDTH(face)) f->traits |= FontTraitMonoSpace;
    // A first answer from the style flags, which a usable OS/2 weight class replaces below; hence
    // this order.
    if (f->traits & FontTraitBold) f->weightClass = 700;
    // FreeType marks an absent OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 600) f->traits |= FontTraitBold;
        // Some old fonts give the weight class divided by 100; out-of-range classes keep the
        // style flags' answer.
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 9)
            f->weightClass = int(os2->usWeightClass) * 100;
        else if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000)
            f->weightClass = int(os2->usWeightClass);
        if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) f->widthClass = int(os2->usWidthClass);
        // Earlier versions of the table lack these two fields; the heights then stay 0 and are
        // measured further down.
        if (os2->version >= 2) {
            f->capHeight = os2->sCapHeight;
            f->xHeight = os2->sxHeight;
        }
    }
    // Done after the OS/2 table has been read: class 3 gives condensed, 7 expanded, and the
    // default 5 neither.
    if (f->widthClass > 5) f->traits |= FontTraitExpanded;
    if (f->widthClass < 5) f->traits |= FontTraitCondensed;
    f->hasColorGlyphs = FT_HAS_COLOR(face);
    std::string style = f->styleName;
    for (char& c : style) c = char(std::tolower(static_cast<unsigned char>(c)));
    f->oblique = style.find("oblique") != std::string::npos;
    // The angle is 16.16 fixed point: -786432 divided by 65536 is -12 degrees.
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
        f->italicAngle = double(post->italicAngle) / 65536.0;
    // Heights the tables lack are measured on the letters that define them.
    if (f->capHeight == 0) f->capHeight = letterTop(face, 'H');
    if (f->xHeight == 0) f->xHeight = letterTop(face, 'x');
    // Added last: until now no other thread could reach the face, which is why letterTop may load
    // glyphs without the face's lock.
    faces.emplace(key, f);
    return f;
}

std::optional<FontLocation> findFontNamed(std::string_view name)
{
    if (name.empty()) return std::nullopt;
    std::lock_guard guard(fontconfigLock());
    // The most specific kind of name is tried first. The family step comes last and needs its
    // familyMatches test, or an unknown name would return fontconfig's fallback face.
    if (auto found = listByName(FC_POSTSCRIPT_NAME, name)) return found;
    if (auto found = listByName(FC_FULLNAME, name)) return found;
    if (auto matched = matchFamily(name, 0); matched && matched->familyMatches) return matched->location;
    return std::nullopt;
}

std::optional<FontLocation> findFontInFamily(std::string_view family, uint32_t traits, bool exactTraits)
{
    if (family.empty()) return std::nullopt;
    std::lock_guard guard(fontconfigLock());
    auto matched = matchFamily(family, traits);
    if (!matched || !matched->familyMatches || (exactTraits && !matched->traitsMatch)) return std::nullopt;
    return matched->location;
}

// Unlike the two searches above, an empty or unknown family is accepted here, and neither flag of
// the match is looked at.
std::optional<FontLocation> findSubstituteFont(std::string_view family, uint32_t traits)
{
    std::lock_guard guard(fontconfigLock());
    if (auto matched = matchFamily(family, traits)) return matched->location;
    return std::nullopt;
}

std::vector<FontLocation> facesOfFamily(std::string_view family)
{
    std::vector<FontLocation> faces;
    if (family.empty()) return faces;
    std::string text(family);
    std::lock_guard guard(fontconfigLock());
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return faces;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        // These locations come from a listing, not a match, so `embolden` stays false in all of
        // them.
        for (int i = 0; i < set->nfont; ++i)
            if (auto found = locationOf(set->fonts[i])) faces.push_back(std::move(*found));
        FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(faces.begin(), faces.end(), [](const FontLocation& a, const FontLocation& b) {
        return std::tie(a.path, a.index) < std::tie(b.path, b.index);
    });
    return faces;
}

std::vector<std::string> installedFontFamilies()
{
    std::vector<std::string> families;
    std::lock_guard guard(fontconfigLock());
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return families;
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            // All names of a face are collected, so a family known under two names is listed under
            // both.
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                if (name) families.emplace_back(reinterpret_cast<const char*>(name));
        }
        FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // std::unique removes neighbours only, so equal names must be brought together first; a family
    // with four faces arrives here four times. The order is by byte, with capitals before small
    // letters.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

void parseFontName(std::string_view name, std::string& family, uint32_t& traits)
{
    traits = 0;
    // The first hyphen splits the name: "My-Font-SemiBoldItalic" gives the family "My" and the
    // style "font-semibolditalic", which is bold and italic. Without a hyphen, substr takes the
    // whole name.
    size_t hyphen = name.find('-');
    family = std::string(name.substr(0, hyphen));
    if (hyphen == std::string_view::npos) return;
    std::string style(name.substr(hyphen + 1));
    for (char& c : style) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Words are found anywhere in the style, so run-together spellings work. Widths are not looked
    // for, and the traits returned are at most bold and italic.
    for (const char* word : { "bold", "black", "heavy", "semibold", "demibold" })
        if (style.find(word) != std::string::npos) traits |= FontTraitBold;
    for (const char* word : { "italic", "oblique" })
        if (style.find(word) != std::string::npos) traits |= FontTraitItalic;
}

} // namespace plat
