#include "basekit/graphics/CGEGlyphCache.h"

#include "basekit/foundation/NSEModuleFinalizers.h"
#include "basekit/graphics/CGEBitmapCache.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

using plat::AffineTransform;
using plat::Font;
using plat::Glyph;
using plat::GraphicsFont;
using plat::MutablePath;
using plat::Path;
using plat::Ref;

namespace {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
constexpr double kComputing = -std::numeric_limits<double>::infinity();

size_t hashOf(const CGEGlyphMaskKey* key)
{
    size_t lineLength = key->lineInfoKey ? key->lineInfoKey->size() : 0;
    size_t h = size_t(key->kind());
    h = h * 31 + lineLength;
    h = h * 1000003 + size_t(key->height);
    h = h * 1000003 + size_t(key->width);
    h = h * 1000003 + size_t(key->placement & 0xFFFF);
    // Tables take the low bits: mix the high ones in.
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

bool equal(const CGEGlyphMaskKey* a, const CGEGlyphMaskKey* b)
{
    if (a == b) return true;
    if (!a || !b) return false;
    return a->placement == b->placement && a->width == b->width && a->height == b->height && a->skew == b->skew
        && a->rotation == b->rotation && a->lineInfoKey.has_value() == b->lineInfoKey.has_value()
        && (!a->lineInfoKey || *a->lineInfoKey == *b->lineInfoKey);
}

struct GlyphTable;
struct MaskEntry {
    explicit MaskEntry(const CGEGlyphMaskKey& k)
        : key(k)
    {
    }
    CGEGlyphMaskKey key; // the entry's own copy
    plat::Ref<plat::GraphicsFont> font;
    plat::Glyph glyph = 0;
    CGEGlyphMask* mask = nullptr; // null while pending
    double offsetX = 0, offsetY = 0;
    size_t hash = 0;
    // Used since it last came round as the oldest (see the eviction in SetPendingMask).
    bool used = false;
    MaskEntry* previous = nullptr; // in the mask list
    MaskEntry* next = nullptr;
    CGEGlyphRecord* record = nullptr;
};

// A glyph's masks by key: open addressing over a power-of-two array of (hash, entry) slots,
// linear probing, deletion by shifting back. A lookup reads one slot line and the entry; the
// batch lookup reaches every level ahead of time with prefetches.
class MaskTable {
public:
    ~MaskTable()
    {
        for (const Slot& slot : slots_) delete slot.entry;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Where a lookup of `hash` starts (to prefetch).
    const void* slotFor(size_t hash) const { return slots_.empty() ? nullptr : &slots_[hash & (slots_.size() - 1)]; }

    MaskEntry* find(const CGEGlyphMaskKey& key, size_t hash) const
    {
        if (slots_.empty()) return nullptr;
        size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (!slot.entry) return nullptr;
            if (slot.hash == hash && equal(&slot.entry->key, &key)) return slot.entry;
        }
    }
    // A new entry for a key that is not in the table.
    MaskEntry* insert(const CGEGlyphMaskKey& key, size_t hash)
    {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        auto* entry = new MaskEntry(key);
        entry->hash = hash;
        place(entry);
        ++count_;
        return entry;
    }
    // Takes the entry out and frees it.
    void erase(MaskEntry* entry)
    {
        size_t mask = slots_.size() - 1;
        size_t i = entry->hash & mask;
        while (slots_[i].entry != entry) i = (i + 1) & mask;
        // Shift later members of the probe run back over the hole.
        for (size_t j = (i + 1) & mask; slots_[j].entry; j = (j + 1) & mask) {
            size_t home = slots_[j].hash & mask;
            bool movable = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot();
        --count_;
        delete entry;
    }
    MaskEntry* any() const
    {
        for (const Slot& slot : slots_)
            if (slot.entry) return slot.entry;
        return nullptr;
    }
    template <class F> void forEach(F f) const
    {
        for (const Slot& slot : slots_)
            if (slot.entry) f(*slot.entry);
    }

private:
    struct Slot {
        size_t hash = 0;
        MaskEntry* entry = nullptr;
    };
    void place(MaskEntry* entry)
    {
        size_t mask = slots_.size() - 1;
        size_t i = entry->hash & mask;
        while (slots_[i].entry) i = (i + 1) & mask;
        slots_[i] = Slot { entry->hash, entry };
    }
    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 8 : old.size() * 2, Slot());
        for (const Slot& slot : old)
            if (slot.entry) place(slot.entry);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

} // namespace

struct CGEGlyphRecord {
    uint32_t useCount = 0;
    double emWidth = kUnknown;
    double emHeight = kUnknown;
    // The font has no glyph of this number: no outline, no mask, whatever asks first.
    bool missing = false;
    std::unique_ptr<MaskTable> masks;
    Ref<Path> outline;
    bool makingOutline = false;
    size_t outlineSize = 0;
    CGEGlyphRecord* previous = nullptr; // in the outline list
    CGEGlyphRecord* next = nullptr;
    bool inOutlineList = false;
    GlyphTable* table = nullptr;
    Glyph glyph = 0;
};

namespace {

// A font's records. The glyph number is the key itself: pages of 256 records, made as glyphs
// are met, so finding a record is two indexings.
struct GlyphTable {
    using Page = std::array<std::unique_ptr<CGEGlyphRecord>, 256>;
    Ref<GraphicsFont> font;
    std::array<std::unique_ptr<Page>, 256> pages;
    size_t count = 0;

    CGEGlyphRecord* find(Glyph glyph) const
    {
        const auto& page = pages[glyph >> 8];
        return page ? (*page)[glyph & 255].get() : nullptr;
    }
    CGEGlyphRecord* insert(std::unique_ptr<CGEGlyphRecord> record)
    {
        auto& page = pages[record->glyph >> 8];
        if (!page) page = std::make_unique<Page>();
        auto& slot = (*page)[record->glyph & 255];
        if (!slot) ++count;
        slot = std::move(record);
        return slot.get();
    }
    void erase(Glyph glyph)
    {
        auto& page = pages[glyph >> 8];
        if (page && (*page)[glyph & 255]) {
            (*page)[glyph & 255].reset();
            --count;
        }
    }
};

struct FontHash {
    size_t operator()(const GraphicsFont* font) const { return font->hash(); }
};
struct FontEqual {
    bool operator()(const GraphicsFont* a, const GraphicsFont* b) const { return a->isEqual(b); }
};

struct Cache {
    // Keys point at their table's own font.
    std::unordered_map<const GraphicsFont*, std::unique_ptr<GlyphTable>, FontHash, FontEqual> fonts;
    CGEGlyphRecord* oldestOutline = nullptr;
    CGEGlyphRecord* newestOutline = nullptr;
    size_t outlineTotal = 0;
    MaskEntry* oldestMask = nullptr;
    MaskEntry* newestMask = nullptr;
    size_t maskTotal = 0;
    uint64_t outlinesMade = 0;
    uint64_t masksStored = 0;
    // The table last looked up, by font object: a run asks for the same font glyph after
    // glyph. The reference keeps the font alive, so its address stands for it.
    Ref<GraphicsFont> lastFont;
    GlyphTable* lastTable = nullptr;
};

// The lock and the condition live as long as the process; the tables are freed by the module
// finaliser.
std::mutex& cacheLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::condition_variable& cacheCondition()
{
    static std::condition_variable* condition = new std::condition_variable;
    return *condition;
}

std::atomic<Cache*> gCache { nullptr };

using Lock = std::unique_lock<std::mutex>;

Cache& cacheLocked()
{
    Cache* cache = gCache.load(std::memory_order_relaxed);
    if (!cache) {
        cache = new Cache;
        gCache.store(cache, std::memory_order_release);
        NSEAddModuleFinalizer([] { CGEGlyphCacheRemoveAll(); });
    }
    return *cache;
}

void wait(Lock& lock) { cacheCondition().wait(lock); }
void broadcast() { cacheCondition().notify_all(); }

// MARK: Lists

// Both lists run from the oldest to the newest through the nodes' previous and next.
template <class Node> void unlink(Node*& oldest, Node*& newest, Node* n)
{
    (n->previous ? n->previous->next : oldest) = n->next;
    (n->next ? n->next->previous : newest) = n->previous;
    n->previous = n->next = nullptr;
}

template <class Node> void linkNewest(Node*& oldest, Node*& newest, Node* n)
{
    n->previous = newest;
    n->next = nullptr;
    (newest ? newest->next : oldest) = n;
    newest = n;
}

void unlinkOutline(Cache& cache, CGEGlyphRecord* r)
{
    if (!r->inOutlineList) return;
    unlink(cache.oldestOutline, cache.newestOutline, r);
    r->inOutlineList = false;
}

void linkNewestOutline(Cache& cache, CGEGlyphRecord* r)
{
    linkNewest(cache.oldestOutline, cache.newestOutline, r);
    r->inOutlineList = true;
}

void unlinkMask(Cache& cache, MaskEntry* e) { unlink(cache.oldestMask, cache.newestMask, e); }

void linkNewestMask(Cache& cache, MaskEntry* e) { linkNewest(cache.oldestMask, cache.newestMask, e); }

// MARK: Records and entries

CGEGlyphRecord* findRecord(Cache& cache, const GraphicsFont* font, Glyph glyph, bool create)
{
    GlyphTable* table = nullptr;
    if (cache.lastFont.get() == font) {
        table = cache.lastTable;
    } else {
        auto it = cache.fonts.find(font);
        if (it == cache.fonts.end()) {
            if (!create) return nullptr;
            auto made = std::make_unique<GlyphTable>();
            made->font = const_cast<GraphicsFont*>(font);
            table = made.get();
            cache.fonts.emplace(table->font.get(), std::move(made));
        } else {
            table = it->second.get();
        }
        cache.lastFont = const_cast<GraphicsFont*>(font);
        cache.lastTable = table;
    }
    if (CGEGlyphRecord* found = table->find(glyph)) return found;
    if (!create) return nullptr;
    auto record = std::make_unique<CGEGlyphRecord>();
    record->table = table;
    record->glyph = glyph;
    return table->insert(std::move(record));
}

void forgetTable(Cache& cache, GlyphTable* table)
{
    if (cache.lastTable == table) {
        cache.lastTable = nullptr;
        cache.lastFont = nullptr;
    }
    cache.fonts.erase(table->font.get());
}

void removeEntry(Cache& cache, MaskEntry* e)
{
    unlinkMask(cache, e);
    cache.maskTotal -= CGEGlyphMaskGetPixelCount(e->mask);
    CGEGlyphMaskRelease(e->mask);
    e->record->masks->erase(e); // frees the entry, its key and its font reference
}

// Removes a record that nothing uses any more (with its entries), and its font's table when
// it was the last record.
void removeRecord(Cache& cache, CGEGlyphRecord* r)
{
    if (r->masks) {
        while (MaskEntry* e = r->masks->any()) removeEntry(cache, e);
    }
    if (r->inOutlineList) {
        unlinkOutline(cache, r);
        cache.outlineTotal -= r->outlineSize;
    }
    GlyphTable* table = r->table;
    table->erase(r->glyph);
    if (table->count == 0) forgetTable(cache, table);
}

bool recordIsDisposable(const CGEGlyphRecord* r)
{
    return r->useCount == 0 && !r->outline && !r->makingOutline && (!r->masks || r->masks->empty());
}

MaskEntry* findEntry(CGEGlyphRecord* r, const CGEGlyphMaskKey* key)
{
    if (!r || !r->masks || !key) return nullptr;
    return r->masks->find(*key, hashOf(key));
}

// Lock held. Gives up a reservation without a mask: its hold on the record, the pending entry,
// and the record itself when nothing else keeps it.
void abandonPending(Cache& cache, CGEGlyphRecord* record, const CGEGlyphMaskKey* key)
{
    --record->useCount;
    if (MaskEntry* pending = findEntry(record, key); pending && !pending->mask) removeEntry(cache, pending);
    if (recordIsDisposable(record)) removeRecord(cache, record);
}

// MARK: Outlines

size_t outlineStorage(const Path* path)
{
    size_t size = 0;
    for (const plat::PathElement& e : path->elements()) {
        switch (e.type) {
        case plat::PathElementType::MoveToPoint:
        case plat::PathElementType::AddLineToPoint:
            size += 16;
            break;
        case plat::PathElementType::AddQuadCurveToPoint:
            size += 32;
            break;
        case plat::PathElementType::AddCurveToPoint:
            size += 48;
            break;
        case plat::PathElementType::CloseSubpath:
            break;
        default:
            std::fputs("Invalid path element.\n", stderr);
            break;
        }
    }
    return size;
}

// The record's outline, made when missing and `mayMake` (the lock is let go meanwhile and the
// record marked, so other threads wait instead of making it too).
Ref<Path> recordOutline(
    Cache& cache, Lock& lock, CGEGlyphRecord* r, const Font* font, const AffineTransform& glyphMatrix, bool mayMake)
{
    if (r->outline) {
        unlinkOutline(cache, r);
        linkNewestOutline(cache, r);
        return r->outline;
    }
    if (!mayMake) return {};
    r->makingOutline = true;
    lock.unlock();
    Ref<Path> made = font ? font->createPathForGlyph(r->glyph, &glyphMatrix) : Ref<Path>();
    size_t size = made ? outlineStorage(made.get()) : 0;
    lock.lock();
    r->makingOutline = false;
    if (made)
        ++cache.outlinesMade;
    else
        r->missing = true;
    if (made && size > 0 && size <= kCGEGlyphCacheOutlineBudget) {
        while (cache.oldestOutline && cache.outlineTotal + size > kCGEGlyphCacheOutlineBudget) {
            CGEGlyphRecord* old = cache.oldestOutline;
            unlinkOutline(cache, old);
            cache.outlineTotal -= old->outlineSize;
            old->outline = nullptr;
            old->outlineSize = 0;
        }
        r->outline = made;
        r->outlineSize = size;
        linkNewestOutline(cache, r);
        cache.outlineTotal += size;
    } else if (made && size == 0) {
        // An empty glyph: later lookups learn it from the size and stop early.
        while (r->emWidth == kComputing) wait(lock);
        r->emWidth = r->emHeight = 0;
    }
    broadcast();
    return made;
}

bool emSizeIsEmpty(const CGEGlyphRecord* r)
{
    return !std::isnan(r->emWidth) && r->emWidth != kComputing && (r->emWidth <= 0 || r->emHeight <= 0);
}

// MARK: Keys

int64_t roundToInt64(double value)
{
    if (!std::isfinite(value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return int64_t(std::floor(value + 0.5));
}

double positiveFraction(double value)
{
    if (!std::isfinite(value)) return 0;
    double f = value - std::floor(value);
    return f >= 1 ? 0 : f;
}

// The angle by which the far corner of a glyph of width + height `extent` (device pixels) moves
// 1/256 pixel: the unit of a key's skew and rotation.
double angleStep(double extent) { return std::max(std::atan2(1.0 / 256, extent), std::ldexp(1.0, -49)); }

// The key's fields for a placement (see CGEGlyphMaskKeyCreate).
void fillKey(CGEGlyphMaskKey& key, CGEGlyphMaskKind kind, const plat::Data* lineInfoKey, double emWidth,
    double emHeight, const AffineTransform& m, const CGEGlyphMaskKey* baseKey)
{
    if (lineInfoKey)
        key.lineInfoKey = *lineInfoKey;
    else
        key.lineInfoKey.reset();
    if (baseKey) {
        key.width = baseKey->width;
        key.height = baseKey->height;
        key.skew = baseKey->skew;
        key.rotation = baseKey->rotation;
        key.placement = (baseKey->placement & 0xFFFF) | (uint32_t(kind & 3) << 16);
        return;
    }
    bool upright = m.b == 0 && m.c == 0 && m.a > 0;
    double xLength = upright ? m.a : (m.a == 0 && m.b == 0) ? 0 : std::hypot(m.a, m.b);
    double width = xLength * emWidth;
    double height = (upright ? std::fabs(m.d) : std::hypot(m.c, m.d)) * emHeight;
    double skew = 0, rotation = 0;
    bool flip = false;
    if (upright) {
        // Upright (the usual placement): no skew and no rotation, flipped when y is.
        flip = m.d < 0;
    } else {
        double determinant = m.a * m.d - m.b * m.c;
        if (m.a != 0 || m.b != 0) {
            skew = std::atan2(m.a * m.c + m.b * m.d, determinant);
            if (skew > M_PI / 2)
                skew -= M_PI;
            else if (skew < -M_PI / 2)
                skew += M_PI;
            flip = determinant < 0;
            rotation = std::atan2(m.b, m.a);
        } else {
            rotation = std::atan2(m.d, m.c) - M_PI / 2;
        }
        if (rotation < 0) rotation += 2 * M_PI;
    }
    key.width = roundToInt64(width * 256);
    key.height = roundToInt64(height * 256);
    if (skew != 0 || rotation != 0) {
        double step = angleStep(width + height);
        key.skew = roundToInt64(skew / step) * 2 + (flip ? 1 : 0);
        key.rotation = roundToInt64(rotation / step);
    } else {
        key.skew = flip ? 1 : 0;
        key.rotation = 0;
    }
    // A fraction that rounds up to a whole pixel wraps to 0 (the mask is rendered for the
    // glyph's own placement, so the two are the same within 1/256 pixel).
    double fx = positiveFraction(m.tx), fy = positiveFraction(m.ty);
    uint32_t qx = uint32_t(int(fx * 256 + 0.5)) & 0xFF;
    uint32_t qy = uint32_t(int(fy * 256 + 0.5)) & 0xFF;
    key.placement = qx | (qy << 8) | (uint32_t(kind & 3) << 16);
}

CGEGlyphMaskKey* copyKey(const CGEGlyphMaskKey& key) { return new (std::nothrow) CGEGlyphMaskKey(key); }

const char* kindName(CGEGlyphMaskKind kind)
{
    static const char* const names[] = { "fill", "stroke", "inside stroke", "outside stroke" };
    return names[kind & 3];
}

std::string printed(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

// MARK: Fonts

bool CGEFontPairMake(const plat::Object* object, CGEFontPair& pair)
{
    if (auto* graphicsFont = plat::objectCast<GraphicsFont>(object)) {
        pair.font = Font::createWithGraphicsFont(const_cast<GraphicsFont*>(graphicsFont), 12);
        if (!pair.font) return false;
        pair.graphicsFont = const_cast<GraphicsFont*>(graphicsFont);
        pair.glyphMatrix = plat::transformMakeScale(1.0 / 12, 1.0 / 12);
        return true;
    }
    if (auto* font = plat::objectCast<Font>(object)) {
        pair.font = const_cast<Font*>(font);
        pair.graphicsFont = font->graphicsFont();
        AffineTransform inverse = plat::transformInvert(font->matrix());
        double s = 1.0 / font->size();
        pair.glyphMatrix
            = { inverse.a * s, inverse.b * s, inverse.c * s, inverse.d * s, inverse.tx * s, inverse.ty * s };
        return pair.graphicsFont != nullptr;
    }
    return false;
}

// MARK: Outlines

Ref<Path> CGEGlyphCacheCopyOutline(
    const Font* font, const GraphicsFont* graphicsFont, const AffineTransform& glyphMatrix, Glyph glyph)
{
    if (!font || !graphicsFont) return {};
    Lock lock(cacheLock());
    Cache& cache = cacheLocked();
    CGEGlyphRecord* r = findRecord(cache, graphicsFont, glyph, true);
    ++r->useCount;
    while (r->emWidth == kComputing) wait(lock);
    Ref<Path> outline;
    if (r->missing) {
        outline = nullptr;
    } else if (emSizeIsEmpty(r)) {
        outline = MutablePath::create();
    } else {
        while (r->makingOutline) wait(lock);
        outline = recordOutline(cache, lock, r, font, glyphMatrix, true);
    }
    --r->useCount;
    return outline;
}

void CGEPathAddGlyphRun(MutablePath* path, const AffineTransform* transform, const AffineTransform* textMatrix,
    const CGEFontPair& pair, const Glyph* glyphs, const plat::Size* advances, size_t count, plat::Point* position)
{
    AffineTransform text = textMatrix ? *textMatrix : AffineTransform();
    double startX = text.tx, startY = text.ty;
    for (size_t i = 0; i < count; ++i) {
        Ref<Path> outline
            = CGEGlyphCacheCopyOutline(pair.font.get(), pair.graphicsFont.get(), pair.glyphMatrix, glyphs[i]);
        if (!outline) break;
        if (path && !outline->isEmpty()) {
            AffineTransform m = transform ? plat::transformConcat(text, *transform) : text;
            path->addPath(*outline, &m);
        }
        if (advances) {
            text.tx += advances[i].width;
            text.ty += advances[i].height;
        }
    }
    if (position) {
        position->x += text.tx - startX;
        position->y += text.ty - startY;
    }
}

void CGEPathAddGlyphs(MutablePath* path, const AffineTransform* transform, const AffineTransform* textMatrix,
    const plat::Object* font, const Glyph* glyphs, const plat::Size* advances, size_t count)
{
    if (!path || !font || count == 0 || !glyphs) return;
    CGEFontPair pair;
    if (!CGEFontPairMake(font, pair)) return;
    CGEPathAddGlyphRun(path, transform, textMatrix, pair, glyphs, advances, count, nullptr);
}

Ref<Path> CGEPathCreateWithGlyph(const AffineTransform* transform, const plat::Object* font, Glyph glyph)
{
    CGEFontPair pair;
    if (!font || !CGEFontPairMake(font, pair)) return {};
    Ref<Path> outline = CGEGlyphCacheCopyOutline(pair.font.get(), pair.graphicsFont.get(), pair.glyphMatrix, glyph);
    if (!outline || !transform || outline->isEmpty()) return outline;
    auto path = MutablePath::create();
    path->addPath(*outline, transform);
    return path;
}

// MARK: Keys

CGEGlyphMaskKey* CGEGlyphMaskKeyCreate(CGEGlyphMaskKind kind, const plat::Data* lineInfoKey, double emWidth,
    double emHeight, const AffineTransform& m, const CGEGlyphMaskKey* baseKey)
{
    auto* key = new (std::nothrow) CGEGlyphMaskKey;
    if (key) fillKey(*key, kind, lineInfoKey, emWidth, emHeight, m, baseKey);
    return key;
}

CGEGlyphMaskKey* CGEGlyphMaskKeyRetain(CGEGlyphMaskKey* key)
{
    if (key) key->retainCount.fetch_add(1, std::memory_order_relaxed);
    return key;
}

void CGEGlyphMaskKeyRelease(CGEGlyphMaskKey* key)
{
    if (!key) return;
    if (key->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        delete key;
    }
}

bool CGEGlyphMaskKeyEqual(const CGEGlyphMaskKey* a, const CGEGlyphMaskKey* b) { return equal(a, b); }

size_t CGEGlyphMaskKeyHash(const CGEGlyphMaskKey* key) { return key ? hashOf(key) : 0; }

std::string CGEGlyphMaskKeyCopyDescription(const CGEGlyphMaskKey* key)
{
    if (!key) return "<null>";
    double step = angleStep((key->width + key->height) / 256.0);
    std::string geometry = printed(
        "width: %.3f, height: %.3f, vertical flip: %s, skew angle: %.3f, rotation angle: %.3f, offset fraction: "
        "{%.3f, %.3f}",
        key->width / 256.0, key->height / 256.0, (key->skew & 1) ? "yes" : "no",
        double(key->skew >> 1) * step * 180 / M_PI, double(key->rotation) * step * 180 / M_PI,
        (key->placement & 0xFF) / 256.0, ((key->placement >> 8) & 0xFF) / 256.0);
    std::string text = "{type: ";
    text += kindName(key->kind());
    if (key->lineInfoKey) {
        text += '<';
        text += CGEBitmapCacheCopyLineInfoKeyDescription(*key->lineInfoKey, 1.0 / 256).value_or("<invalid>");
        text += '>';
    }
    text += ", ";
    text += geometry;
    text += '}';
    return text;
}

// MARK: Masks

CGEGlyphMask* CGEGlyphCacheCopyMask(const Font* font, const AffineTransform& glyphMatrix,
    const GraphicsFont* graphicsFont, Glyph glyph, CGEGlyphMaskKind kind, const plat::Data* lineInfoKey,
    const AffineTransform& glyphToDevice, const CGEGlyphMaskKey* baseKey, CGEGlyphMaskKey** keyOut,
    CGEGlyphRecord** pendingOut, plat::Size* offsetOut, bool outlineOnMiss, bool outlineOnHit, Ref<Path>* outlineOut)
{
    if (keyOut) *keyOut = nullptr;
    if (pendingOut) *pendingOut = nullptr;
    if (offsetOut) *offsetOut = plat::Size();
    if (outlineOut) *outlineOut = nullptr;
    if (!graphicsFont) return nullptr;
    bool mayCreate = pendingOut || (outlineOnMiss && outlineOut);
    if (!gCache.load(std::memory_order_acquire) && !mayCreate) return nullptr;

    Lock lock(cacheLock());
    Cache& cache = cacheLocked();
    CGEGlyphRecord* r = findRecord(cache, graphicsFont, glyph, mayCreate);
    if (!r) return nullptr;
    ++r->useCount;
    CGEGlyphMask* mask = nullptr;
    // The key is made on the stack for the lookup; only a reservation or the caller keeps one.
    CGEGlyphMaskKey probe;
    bool haveKey = false;

    bool empty = false;
    if (!r->masks && mayCreate) {
        if (std::isnan(r->emWidth)) {
            r->emWidth = kComputing;
            lock.unlock();
            plat::Rect box;
            double width = 0, height = 0;
            int unitsPerEm = graphicsFont->unitsPerEm();
            bool found = graphicsFont->getGlyphBBoxes({ &glyph, 1 }, &box);
            if (found && unitsPerEm > 0) {
                width = box.size.width / unitsPerEm;
                height = box.size.height / unitsPerEm;
            }
            lock.lock();
            if (!found) r->missing = true;
            r->emWidth = width;
            r->emHeight = height;
            broadcast();
        } else {
            while (r->emWidth == kComputing) wait(lock);
        }
        if (r->emWidth <= 0 || r->emHeight <= 0) {
            if (outlineOut && !r->missing) *outlineOut = MutablePath::create();
            empty = true;
        }
    }

    if (!empty) {
        if (r->masks || pendingOut) {
            fillKey(probe, kind, lineInfoKey, r->emWidth, r->emHeight, glyphToDevice, baseKey);
            haveKey = true;
        }
        for (; haveKey;) {
            if (MaskEntry* e = findEntry(r, &probe)) {
                if (e->mask) {
                    // Marked rather than moved: moving touches two other entries each time.
                    // Eviction gives a used entry another round instead.
                    e->used = true;
                    mask = CGEGlyphMaskRetain(e->mask);
                    if (offsetOut) *offsetOut = plat::Size { e->offsetX, e->offsetY };
                    break;
                }
                wait(lock); // another thread is rendering it
                continue;
            }
            if (pendingOut) {
                if (!r->masks) r->masks = std::make_unique<MaskTable>();
                MaskEntry& entry = *r->masks->insert(probe, hashOf(&probe));
                entry.font = const_cast<GraphicsFont*>(graphicsFont);
                entry.glyph = glyph;
                entry.record = r;
                linkNewestMask(cache, &entry);
                ++r->useCount; // the reservation's hold
                *pendingOut = r;
            }
            break;
        }
        // An outline the cache has is handed out with a mask only when asked for: the caller
        // has what it draws.
        if (outlineOut && (!mask || outlineOnHit)) {
            while (r->makingOutline) wait(lock);
            *outlineOut = recordOutline(cache, lock, r, font, glyphMatrix, mask ? outlineOnHit : outlineOnMiss);
        }
    }
    --r->useCount;
    lock.unlock();
    if (keyOut && haveKey) *keyOut = copyKey(probe);
    return mask;
}

size_t CGEGlyphCacheCopyFillMasks(const CGEFontPair& pair, const Glyph* glyphs, const AffineTransform* glyphToDevice,
    size_t count, CGEGlyphMask** masks, plat::Size* offsets, CGEGlyphMaskConsumer consume, void* context)
{
    for (size_t i = 0; i < count; ++i) masks[i] = nullptr;
    const GraphicsFont* graphicsFont = pair.graphicsFont.get();
    if (!graphicsFont || !gCache.load(std::memory_order_acquire)) return 0;
    Lock lock(cacheLock());
    Cache& cache = cacheLocked();
    // In stages over the batch, each reaching ahead for what the next needs, so that the
    // memory reads of different glyphs overlap instead of waiting one after another.
    constexpr size_t kMost = 64;
    if (count > kMost) count = kMost;
    MaskTable* tables[kMost];
    CGEGlyphMaskKey probes[kMost];
    size_t hashes[kMost];
    MaskEntry* entries[kMost];
    bool empty[kMost];
    for (size_t i = 0; i < count; ++i) {
        CGEGlyphRecord* r = findRecord(cache, graphicsFont, glyphs[i], false);
        // Known to draw nothing: a space, or a glyph number the font lacks.
        empty[i] = r && (r->missing || emSizeIsEmpty(r));
        // A record with masks knows its glyph's size (it was measured before the first one).
        tables[i] = (r && r->masks && !r->missing && r->emWidth > 0 && r->emHeight > 0) ? r->masks.get() : nullptr;
        if (!tables[i]) continue;
        fillKey(probes[i], CGEGlyphMaskKindFill, nullptr, r->emWidth, r->emHeight, glyphToDevice[i], nullptr);
        hashes[i] = hashOf(&probes[i]);
        __builtin_prefetch(tables[i]->slotFor(hashes[i]));
    }
    for (size_t i = 0; i < count; ++i) {
        entries[i] = tables[i] ? tables[i]->find(probes[i], hashes[i]) : nullptr;
        if (CGEGlyphMask* mask = entries[i] ? entries[i]->mask : nullptr) {
            // The mask and its bytes, for the accumulation that follows.
            const char* start = reinterpret_cast<const char*>(mask);
            size_t size = offsetof(CGEGlyphMask, bytes) + CGEGlyphMaskGetPixelCount(mask);
            for (size_t at = 0; at < size && at < 1024; at += 64) __builtin_prefetch(start + at);
        }
    }
    size_t found = 0;
    bool consuming = consume != nullptr;
    for (size_t i = 0; i < count; ++i) {
        MaskEntry* e = entries[i];
        if (!e || !e->mask) {
            if (empty[i] && consuming && consume(context, i, nullptr, plat::Size())) continue;
            consuming = false; // the glyphs after one the cache lacks keep their order
            continue;
        }
        e->used = true;
        ++found;
        // Consumed here, under the lock, the mask needs no reference of its own.
        if (consuming && consume(context, i, e->mask, plat::Size { e->offsetX, e->offsetY })) continue;
        consuming = false;
        masks[i] = CGEGlyphMaskRetain(e->mask);
        offsets[i] = plat::Size { e->offsetX, e->offsetY };
    }
    return found;
}

void CGEGlyphCacheSetPendingMask(
    CGEGlyphRecord* record, const CGEGlyphMaskKey* key, CGEGlyphMask* mask, double offsetX, double offsetY)
{
    if (!record || !key) return;
    Lock lock(cacheLock());
    Cache& cache = cacheLocked();
    size_t size = CGEGlyphMaskGetPixelCount(mask);
    if (mask && size <= kCGEGlyphCacheMaskBudget) {
        // Oldest first; an entry that another thread has reserved (a pending entry of a busy
        // record) is passed over, never removed.
        MaskEntry* e = cache.oldestMask;
        while (e && cache.maskTotal > kCGEGlyphCacheMaskBudget - size) {
            MaskEntry* next = e->next;
            CGEGlyphRecord* owner = e->record;
            if (e->used && e->mask) {
                // Used since it was last the oldest: another round at the newest end.
                e->used = false;
                unlinkMask(cache, e);
                linkNewestMask(cache, e);
                if (!next) next = e;
                e = next;
                continue;
            }
            if (owner->useCount == 0 && !owner->outline && !owner->makingOutline && owner->masks->size() == 1)
                removeRecord(cache, owner);
            else if (owner->useCount == 0 || e->mask)
                removeEntry(cache, e);
            e = next;
        }
        if (MaskEntry* pending = findEntry(record, key); pending && !pending->mask) {
            pending->mask = CGEGlyphMaskRetain(mask);
            pending->offsetX = offsetX;
            pending->offsetY = offsetY;
            cache.maskTotal += size;
            ++cache.masksStored;
        }
        --record->useCount;
    } else {
        abandonPending(cache, record, key);
    }
    broadcast();
}

void CGEGlyphCacheAbandonPendingMask(CGEGlyphRecord* record, const CGEGlyphMaskKey* key)
{
    if (!record || !key) return;
    Lock lock(cacheLock());
    abandonPending(cacheLocked(), record, key);
    broadcast();
}

// MARK: Housekeeping

CGEGlyphCacheStatistics CGEGlyphCacheGetStatistics()
{
    CGEGlyphCacheStatistics s;
    Lock lock(cacheLock());
    Cache* cache = gCache.load(std::memory_order_acquire);
    if (!cache) return s;
    s.outlineBytes = cache->outlineTotal;
    s.maskPixels = cache->maskTotal;
    s.outlinesMade = cache->outlinesMade;
    s.masksStored = cache->masksStored;
    for (auto* r = cache->oldestOutline; r; r = r->next) ++s.outlineCount;
    for (auto* e = cache->oldestMask; e; e = e->next) ++(e->mask ? s.maskCount : s.pendingCount);
    for (auto& [font, table] : cache->fonts) s.recordCount += table->count;
    return s;
}

std::optional<std::string> CGEGlyphCacheCopyRecordDescription(const GraphicsFont* graphicsFont, Glyph glyph)
{
    if (!graphicsFont) return std::nullopt;
    Lock lock(cacheLock());
    Cache* cache = gCache.load(std::memory_order_acquire);
    if (!cache) return std::nullopt;
    CGEGlyphRecord* r = findRecord(*cache, graphicsFont, glyph, false);
    if (!r) return std::nullopt;
    std::string size = (std::isnan(r->emWidth) || r->emWidth == kComputing)
        ? "<null>"
        : printed("{%.3f, %.3f}", r->emWidth, r->emHeight);
    std::string path = r->outline ? r->outline->description() : "<null>";
    std::string caches = "<null>";
    if (r->masks) {
        caches = "{";
        r->masks->forEach([&](const MaskEntry& entry) {
            std::string mask = entry.mask ? printed("%ux%u", entry.mask->width, entry.mask->height) : "<null>";
            caches += ' ';
            caches += CGEGlyphMaskKeyCopyDescription(&entry.key);
            caches += " = ";
            caches += printed("{mask: %s, offset: {%.3f, %.3f}}", mask.c_str(), entry.offsetX, entry.offsetY);
            caches += ';';
        });
        caches += " }";
    }
    std::string text = printed("{lock count: %u, size: ", r->useCount);
    text += size;
    text += ", path: ";
    text += path;
    text += printed(" (%u), caches: ", unsigned(r->outlineSize));
    text += caches;
    text += '}';
    return text;
}

void CGEGlyphCacheRemoveAll()
{
    Lock lock(cacheLock());
    Cache* cache = gCache.load(std::memory_order_acquire);
    if (!cache) return;
    while (cache->oldestMask) removeEntry(*cache, cache->oldestMask);
    cache->lastFont = nullptr;
    cache->lastTable = nullptr;
    cache->fonts.clear();
    cache->oldestOutline = cache->newestOutline = nullptr;
    cache->outlineTotal = 0;
    cache->maskTotal = 0;
}
