/*
 * Creates OpenGL contexts that can share objects and tracks which of them do, through records kept
 * in one process-wide registry. The category factories look for a live context to share with, and
 * the new context either joins its record or starts another. Registered records, their members and
 * their categories change only under the registry lock. An effective count runs beside the
 * platform's own reference count; when it falls to 0 the context leaves its record, and the last
 * one out ends that record.
 */
#include "basekit/views/NSEOpenGLContext.h"

#include "basekit/views/NSEOpenGLContextShareRecord.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <vector>

const char* const NSEDefaultOpenGLContextShareCategory = "NSEDefaultOpenGLContextShareCategory";

QUOR_DEFINE_CLASS(NSEOpenGLContext, "NSEOpenGLContext")
QUOR_DEFINE_CLASS(NSEOpenGLShareContexts, "__NSEOpenGLContextShareContexts")

NSEOpenGLShareRegistry& NSEOpenGLShareRegistry::shared()
{
    // Never destroyed: contexts and textures may be released from static destructors.
    static NSEOpenGLShareRegistry* registry = new NSEOpenGLShareRegistry();
    return *registry;
}

// Compares by identity, one record after another. Null is an ordinary answer, since textures may
// keep a contexts object after its record has gone. The caller holds the registry lock for as long
// as it relies on the result.
NSEOpenGLContextShareRecord* NSEOpenGLShareRegistry::recordOf(const NSEOpenGLShareContexts* contexts) const
{
    for (NSEOpenGLContextShareRecord* record : records) {
        if (record->contexts.get() == contexts) return record;
    }
    return nullptr;
}

// Returns the first format the platform accepts, so callers put their preferred list first. A 0
// where a list would start is the empty list that ends the sequence.
plat::Ref<plat::OpenGLPixelFormat> NSEPixelFormatWithAttributesSequence(std::span<const uint32_t> sequence)
{
    size_t start = 0;
    while (start < sequence.size() && sequence[start] != 0) {
        auto rest = sequence.subspan(start);
        if (auto format = plat::OpenGLPixelFormat::create(rest)) return format;
        // Skip past the list's ending 0 (values may be 0 too: follow the attributes' shapes by
        // asking for the end the way the platform reads the list).
        size_t end = start;
        bool found = false;
        // A plain search for 0 could stop inside a pair. Take { DepthSize, 0, 0, X, 0, 0 } with X
        // an attribute without a value: end steps from 0 to 2, where the first list ends, so start
        // becomes 3. X's list ends at 4, and start 5 meets the empty list.
        while (end < sequence.size()) {
            uint32_t attribute = sequence[end];
            if (attribute == 0) {
                found = true;
                break;
            }
            // Valued attributes carry one value each.
            switch (attribute) {
            // A valued attribute absent from these cases would have a value of 0 taken for the end
            // of its list. If the span ends before the value, end passes the size and found stays
            // false.
            case plat::kOpenGLPFAAuxBuffers:
            case plat::kOpenGLPFAColorSize:
            case plat::kOpenGLPFAAlphaSize:
            case plat::kOpenGLPFADepthSize:
            case plat::kOpenGLPFAStencilSize:
            case plat::kOpenGLPFAAccumSize:
            case plat::kOpenGLPFASampleBuffers:
            case plat::kOpenGLPFASamples:
            case plat::kOpenGLPFARendererID:
            case plat::kOpenGLPFAScreenMask:
            case plat::kOpenGLPFAVirtualScreenCount:
                ++end;
                break;
            default:
                break;
            }
            ++end;
        }
        if (!found) return nullptr;
        start = end + 1;
    }
    return nullptr;
}

// MARK: Making contexts

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::createWithFormat(
    plat::OpenGLPixelFormat* format, plat::OpenGLContext* share)
{
    auto context = plat::adopt(new NSEOpenGLContext());
    if (!context->initWithFormat(format, share)) return nullptr;
    // Only an NSEOpenGLContext has a record to join; for a plain platform context or null the cast
    // gives null and the new context stays without one. addShareContext lists the new context as a
    // member but leaves its shareRecord_ to be set here.
    if (auto* shareContext = dynamic_cast<NSEOpenGLContext*>(share)) {
        context->shareRecord_ = shareContext->addShareContext(context.get());
        if (!context->shareRecord_) return nullptr;
    }
    return context;
}

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::createWithFormatAttributes(
    std::span<const uint32_t> attributes, plat::OpenGLContext* share)
{
    auto format = plat::OpenGLPixelFormat::create(attributes);
    return format ? createWithFormat(format.get(), share) : nullptr;
}

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::createWithFormatAttributesSequence(
    std::span<const uint32_t> sequence, plat::OpenGLContext* share)
{
    auto format = NSEPixelFormatWithAttributesSequence(sequence);
    return format ? createWithFormat(format.get(), share) : nullptr;
}

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::contextWithFormat(
    plat::OpenGLPixelFormat* format, const std::optional<std::string>& category)
{
    // With a category, the context joins the first record whose candidate the platform lets it
    // share with, or else starts a new record in that category. One category can therefore hold
    // several records whose contexts do not share with each other.
    if (!format) return nullptr;
    if (category) {
        // One context of each record of the category, each kept alive by an effective
        // reference taken under the lock (a context whose count already reached 0 is leaving
        // and is not tried).
        std::vector<plat::Ref<NSEOpenGLContext>> candidates;
        {
            auto& registry = NSEOpenGLShareRegistry::shared();
            // Held for this block only. Making a context may reach addShareContext and releasing a
            // candidate may reach leaveShareRecord; both want this lock for writing and would wait
            // forever on a thread that still holds it for reading.
            std::shared_lock lock(registry.lock);
            auto found = registry.categories.find(*category);
            if (found != registry.categories.end()) {
                for (NSEOpenGLShareContexts* contexts : found->second) {
                    for (NSEOpenGLContext* member : contexts->members) {
                        if (member->NSEOpenGLContext_tryRetain()) {
                            // The Ref takes over the reference that the try just added. One live
                            // member is enough to stand for its record.
                            candidates.push_back(plat::adopt(member));
                            break;
                        }
                    }
                }
            }
        }
        for (auto& candidate : candidates) {
            if (auto context = createWithFormat(format, candidate.get())) return context;
        }
    }
    auto context = createWithFormat(format, nullptr);
    if (!context) return nullptr;
    context->shareInCategory(category);
    return context;
}

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::contextWithFormatAttributes(
    std::span<const uint32_t> attributes, const std::optional<std::string>& category)
{
    auto format = plat::OpenGLPixelFormat::create(attributes);
    return format ? contextWithFormat(format.get(), category) : nullptr;
}

plat::Ref<NSEOpenGLContext> NSEOpenGLContext::contextWithFormatAttributesSequence(
    std::span<const uint32_t> sequence, const std::optional<std::string>& category)
{
    auto format = NSEPixelFormatWithAttributesSequence(sequence);
    return format ? contextWithFormat(format.get(), category) : nullptr;
}

// MARK: Share records

plat::Ref<NSEOpenGLContext> NSEOffscreenContextFor(NSEOpenGLContext* context)
{
    // The attributes a pixel format is copied by: those that are on or off (double buffering
    // left out) and those that carry a value.
    static const uint32_t booleanAttributes[]
        = { 1, 6, 51, 52, 53, 54, 57, 58, 59, 60, 61, 71, 72, 73, 74, 75, 76, 78, 80, 81, 83, 90, 91, 96, 97 };
    static const uint32_t valuedAttributes[] = { 7, 8, 11, 12, 13, 14, 55, 56, 70, 84, 128 };

    plat::OpenGLPixelFormat* format = context->format();
    const int32_t screen = context->currentVirtualScreen();
    plat::Ref<NSEOpenGLContext> offscreen;
    // A single-buffered format is used as it is. On both branches `context` is the share, so the
    // offscreen context ends up in the same record.
    if (!format->valueForAttribute(plat::kOpenGLPFADoubleBuffer, screen)) {
        offscreen = NSEOpenGLContext::createWithFormat(format, context);
    } else {
        std::vector<uint32_t> attributes;
        for (uint32_t attribute : booleanAttributes) {
            if (format->valueForAttribute(attribute, screen)) attributes.push_back(attribute);
        }
        // Listed even when the value is 0, as the pair attribute and 0, while the on-or-off
        // attributes above are listed only when set, because naming one turns it on.
        for (uint32_t attribute : valuedAttributes) {
            attributes.push_back(attribute);
            attributes.push_back(static_cast<uint32_t>(format->valueForAttribute(attribute, screen)));
        }
        attributes.push_back(0);
        auto single = plat::OpenGLPixelFormat::create(attributes);
        if (!single) return nullptr;
        offscreen = NSEOpenGLContext::createWithFormat(single.get(), context);
    }
    if (offscreen) {
        int32_t opacity = 1;
        context->getValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
        offscreen->setValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
    }
    return offscreen;
}

// Neither context may have a record yet, because shareRecord_ is overwritten without leaving the
// old one. With `remainLocked` the function returns holding the registry lock for writing, and the
// caller must unlock it.
bool NSEOpenGLContext::createShareRecord(NSEOpenGLContext* share, bool remainLocked)
{
    auto* record = new NSEOpenGLContextShareRecord();
    record->contexts = plat::adopt(new NSEOpenGLShareContexts());
    record->contexts->members.push_back(this);
    if (share) record->contexts->members.push_back(share);
    auto& registry = NSEOpenGLShareRegistry::shared();
    registry.lock.lock();
    registry.records.insert(record);
    shareRecord_ = record;
    if (share) share->shareRecord_ = record;
    if (!remainLocked) registry.lock.unlock();
    return true;
}

// Looks for an existing record twice, because the lock is released while a new record is built and
// another thread may supply one in that gap. The result is the record that now lists `context`.
NSEOpenGLContextShareRecord* NSEOpenGLContext::addShareContext(NSEOpenGLContext* context)
{
    auto& registry = NSEOpenGLShareRegistry::shared();
    {
        std::unique_lock lock(registry.lock);
        if (shareRecord_) {
            shareRecord_->contexts->members.push_back(context);
            return shareRecord_;
        }
    }
    // The receiver has no record: one holding both. The new context is not yet visible to other
    // threads, so making it outside the lock above is safe.
    auto* record = new NSEOpenGLContextShareRecord();
    record->contexts = plat::adopt(new NSEOpenGLShareContexts());
    record->contexts->members = { this, context };
    std::unique_lock lock(registry.lock);
    if (shareRecord_) { // another thread gave the receiver a record meanwhile
        delete record;
        shareRecord_->contexts->members.push_back(context);
        return shareRecord_;
    }
    registry.records.insert(record);
    shareRecord_ = record;
    return record;
}

void NSEOpenGLContext::shareInCategory(const std::optional<std::string>& category)
{
    if (!category) return;
    auto& registry = NSEOpenGLShareRegistry::shared();
    // Both branches end with the registry lock held for writing, which the unlock at the end
    // matches. shareRecord_ is read here before locking, which relies on no other thread knowing
    // the context yet.
    if (!shareRecord_)
        createShareRecord(nullptr, true);
    else
        registry.lock.lock();
    // A record belongs to at most one category; the operation is used on fresh contexts.
    if (!shareRecord_->category) {
        // This pointer carries no reference, so leaveShareRecord has to remove it before the
        // record is deleted.
        registry.categories[*category].push_back(shareRecord_->contexts.get());
        shareRecord_->category = *category;
    }
    registry.lock.unlock();
}

std::optional<std::string> NSEOpenGLContext::shareCategory() const
{
    auto& registry = NSEOpenGLShareRegistry::shared();
    std::shared_lock lock(registry.lock);
    return shareRecord_ ? shareRecord_->category : std::nullopt;
}

bool NSEOpenGLContext::sharesContext(const plat::OpenGLContext* other) const
{
    auto* context = dynamic_cast<const NSEOpenGLContext*>(other);
    if (!context) return false;
    auto& registry = NSEOpenGLShareRegistry::shared();
    std::shared_lock lock(registry.lock);
    // Without the null test, two contexts that have no record would count as sharing.
    return shareRecord_ && shareRecord_ == context->shareRecord_;
}

// MARK: Effective references

void NSEOpenGLContext::retain() const
{
    effectiveRetainCount_.fetch_add(1, std::memory_order_relaxed);
    plat::OpenGLContext::retain();
}

// Unlike retain, it refuses a count of 0. A member can still be listed with that count in the
// moment between its last release and its removal from the record.
bool NSEOpenGLContext::NSEOpenGLContext_tryRetain() const
{
    uint64_t count = effectiveRetainCount_.load(std::memory_order_acquire);
    while (count > 0) {
        // A failed exchange reloads `count`, so the loop tests the fresh value: 2 becomes 3, while
        // a count that dropped from 1 to 0 in the meantime ends in false.
        if (effectiveRetainCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
            plat::OpenGLContext::retain();
            return true;
        }
    }
    return false;
}

void NSEOpenGLContext::release() const
{
    // fetch_sub returns the earlier count, so 1 means it has just reached 0. The record is left
    // before the base release, which may destroy the object while the members still hold a plain
    // pointer to it.
    if (effectiveRetainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) leaveShareRecord();
    plat::OpenGLContext::release();
}

void NSEOpenGLContext::leaveShareRecord() const
{
    auto& registry = NSEOpenGLShareRegistry::shared();
    NSEOpenGLContextShareRecord* last = nullptr;
    {
        std::unique_lock lock(registry.lock);
        NSEOpenGLContextShareRecord* record = shareRecord_;
        if (!record) return;
        auto& members = record->contexts->members;
        members.erase(std::remove(members.begin(), members.end(), this), members.end());
        shareRecord_ = nullptr;
        if (members.empty()) {
            registry.records.erase(record);
            if (record->category) {
                auto found = registry.categories.find(*record->category);
                if (found != registry.categories.end()) {
                    auto& sets = found->second;
                    sets.erase(std::remove(sets.begin(), sets.end(), record->contexts.get()), sets.end());
                    if (sets.empty()) registry.categories.erase(found);
                }
            }
            last = record;
        }
    }
    // Done after the registry lock is released. The record is by now out of the registry and its
    // category and has no members, so no lookup there can reach it.
    if (last) {
        last->tearDownTextures();
        delete last;
    }
}

// MARK: Colour, flushing, parameters

plat::ColorSpace* NSEOpenGLContext::colorSyncProfile()
{
    // A profile is kept until it is invalidated, but a null answer is not, so the format is asked
    // again next time. The returned pointer rests on the context's own reference.
    if (colorSyncProfile_) return colorSyncProfile_.get();
    plat::OpenGLPixelFormat* pixelFormat = format();
    if (!pixelFormat) return nullptr;
    auto mask
        = static_cast<uint32_t>(pixelFormat->valueForAttribute(plat::kOpenGLPFAScreenMask, currentVirtualScreen()));
    // The main display's profile is sRGB until the window layer reads the real one.
    if (!(mask & plat::kOpenGLMainDisplayMask)) return nullptr;
    colorSyncProfile_ = plat::ColorSpace::sRGB();
    return colorSyncProfile_.get();
}

void NSEOpenGLContext::invalidateColorProfile() { colorSyncProfile_ = nullptr; }

// The drawable may now be on another display, so the profile is dropped and chosen again on the
// next request.
void NSEOpenGLContext::update()
{
    invalidateColorProfile();
    plat::OpenGLContext::update();
}

void NSEOpenGLContext::clearDrawable()
{
    invalidateColorProfile();
    plat::OpenGLContext::clearDrawable();
}

void NSEOpenGLContext::setCurrentVirtualScreen(int32_t screen)
{
    invalidateColorProfile();
    plat::OpenGLContext::setCurrentVirtualScreen(screen);
}

void NSEOpenGLContext::flush()
{
    // The layer's surfaces are single-buffered and its flushBuffer is this context's own flush
    // (not that of whichever context is current), which also shows a view's surface: the
    // original's two paths, swap and flush, are one here.
    flushBuffer();
}

void NSEOpenGLContext::getValues(int32_t* values, int32_t parameter) const
{
    // Answers 1 until an opacity of 0 has been set. A null `values` goes on to the platform.
    if (parameter == plat::kOpenGLCPSurfaceOpacity && values) {
        *values = isSurfaceTransparent_ ? 0 : 1;
        return;
    }
    plat::OpenGLContext::getValues(values, parameter);
}

void NSEOpenGLContext::setValues(const int32_t* values, int32_t parameter)
{
    // Zero means transparent and any other value opaque: after setting 5, getValues answers 1.
    if (parameter == plat::kOpenGLCPSurfaceOpacity && values) isSurfaceTransparent_ = *values == 0;
    plat::OpenGLContext::setValues(values, parameter);
}
