#include "ColoursTestSupport.h"
#include "basekit/graphics/CGEContextAttachments.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

Ref<BitmapContext> newContext()
{
    return BitmapContext::create(nullptr, 4, 4, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
}

std::string restoreMessages(GraphicsContext* context)
{
    testing::internal::CaptureStderr();
    CGEContextRestoreAttachments(context);
    return testing::internal::GetCapturedStderr();
}

const char* const kUnsaved = "Tried to restore unsaved context attachments.\n";

double number(GraphicsContext* context, const char* key)
{
    auto v = CGEContextGetAttachmentForKey(context, key);
    return v ? v->asDouble() : -1;
}

struct Destination : Object, NSEOpenGLCGContextDestination {
    Object* destinationOpenGLContext() override { return nullptr; }
    Object* flushCGContext(GraphicsContext*) override { return nullptr; }
};

} // namespace

// Readers and restore on a context that never had anything find nothing and change nothing.
TEST(ContextAttachments, AContextWithoutAttachments)
{
    auto ctx = newContext();
    EXPECT_FALSE(CGEContextGetAttachmentForKey(ctx.get(), "anything"));
    auto copy = CGEContextCopyAttachments(ctx.get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->empty());
    EXPECT_FALSE(CGEContextCopyAttachments(nullptr));
    EXPECT_EQ(restoreMessages(ctx.get()), kUnsaved);
    EXPECT_FALSE(CGEContextGetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey));
    // NULL contexts: setters do nothing, getters answer nothing.
    CGEContextSetAttachmentForKey(nullptr, "k", Value(1));
    CGEContextSaveAttachments(nullptr);
    CGEContextRestoreAttachments(nullptr);
    EXPECT_FALSE(CGEContextGetAttachmentForKey(nullptr, "k"));
}

TEST(ContextAttachments, SettingAndRemoving)
{
    auto ctx = newContext();
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineWidthAttachmentKey, Value(2.5));
    EXPECT_EQ(number(ctx.get(), kCGEContextLineWidthAttachmentKey), 2.5);
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineWidthAttachmentKey, Value(3));
    EXPECT_EQ(number(ctx.get(), kCGEContextLineWidthAttachmentKey), 3);
    // Null is a value (the solid dash), not a removal.
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineDashLengthsAttachmentKey, Value());
    auto dash = CGEContextGetAttachmentForKey(ctx.get(), kCGEContextLineDashLengthsAttachmentKey);
    ASSERT_TRUE(dash);
    EXPECT_TRUE(dash->isNull());
    EXPECT_EQ(CGEContextCopyAttachments(ctx.get())->size(), 2u);
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineDashLengthsAttachmentKey, std::nullopt);
    // Removing a key that is not there from a set with one other entry changes nothing.
    CGEContextSetAttachmentForKey(ctx.get(), "absent", std::nullopt);
    EXPECT_EQ(number(ctx.get(), kCGEContextLineWidthAttachmentKey), 3);
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextLineWidthAttachmentKey, std::nullopt);
    EXPECT_TRUE(CGEContextCopyAttachments(ctx.get())->empty());
    // No entry left: a restore has nothing to restore.
    EXPECT_EQ(restoreMessages(ctx.get()), kUnsaved);

    // Contexts do not see each other's attachments.
    auto other = newContext();
    CGEContextSetAttachmentForKey(ctx.get(), "mine", Value("a"));
    EXPECT_FALSE(CGEContextGetAttachmentForKey(other.get(), "mine"));

    // The key strings are the constants' names (the colour-management keys keep their k).
    EXPECT_STREQ(kCGEContextFontAttachmentKey, "CGEContextFontAttachmentKey");
    EXPECT_STREQ(kCGEContextColorSpaceAttachmentKey, "kCGEContextColorSpaceAttachmentKey");
    EXPECT_STREQ(NSEOpenGLCGContextDestinationKey, "NSEOpenGLCGContextDestination");
}

TEST(ContextAttachments, SaveAndRestore)
{
    // Save, set, restore on a context without attachments: nothing is left.
    auto ctx = newContext();
    CGEContextSaveAttachments(ctx.get());
    CGEContextSetAttachmentForKey(ctx.get(), "k", Value(1));
    EXPECT_EQ(number(ctx.get(), "k"), 1);
    EXPECT_EQ(restoreMessages(ctx.get()), "");
    EXPECT_FALSE(CGEContextGetAttachmentForKey(ctx.get(), "k"));
    EXPECT_EQ(restoreMessages(ctx.get()), kUnsaved);

    // Save with attachments, change, restore: the earlier value is back; the entry stays a
    // one-level stack, so a further restore complains and keeps it.
    auto drawn = newContext();
    CGEContextSetAttachmentForKey(drawn.get(), kCGEContextLineWidthAttachmentKey, Value(1));
    CGEContextSaveAttachments(drawn.get());
    CGEContextSetAttachmentForKey(drawn.get(), kCGEContextLineWidthAttachmentKey, Value(5));
    CGEContextSetAttachmentForKey(drawn.get(), kCGEContextAlphaAttachmentKey, Value(0.5));
    EXPECT_EQ(number(drawn.get(), kCGEContextLineWidthAttachmentKey), 5);
    EXPECT_EQ(restoreMessages(drawn.get()), "");
    EXPECT_EQ(number(drawn.get(), kCGEContextLineWidthAttachmentKey), 1);
    EXPECT_FALSE(CGEContextGetAttachmentForKey(drawn.get(), kCGEContextAlphaAttachmentKey));
    EXPECT_EQ(restoreMessages(drawn.get()), kUnsaved);
    EXPECT_EQ(number(drawn.get(), kCGEContextLineWidthAttachmentKey), 1);
    // In a stack, removing the last key leaves an empty level (and the entry)...
    CGEContextSetAttachmentForKey(drawn.get(), kCGEContextLineWidthAttachmentKey, std::nullopt);
    EXPECT_TRUE(CGEContextCopyAttachments(drawn.get())->empty());
    // ...which the next restore removes, still complaining.
    EXPECT_EQ(restoreMessages(drawn.get()), kUnsaved);
    EXPECT_EQ(restoreMessages(drawn.get()), kUnsaved);

    // Nested saves restore in reverse order; an empty level becomes a set at its first value.
    auto nested = newContext();
    CGEContextSaveAttachments(nested.get());
    CGEContextSaveAttachments(nested.get());
    CGEContextSetAttachmentForKey(nested.get(), "depth", Value(2));
    CGEContextSaveAttachments(nested.get());
    CGEContextSetAttachmentForKey(nested.get(), "depth", Value(3));
    CGEContextSetAttachmentForKey(nested.get(), "inner", Value(true));
    EXPECT_EQ(number(nested.get(), "depth"), 3);
    CGEContextRestoreAttachments(nested.get());
    EXPECT_EQ(number(nested.get(), "depth"), 2);
    EXPECT_FALSE(CGEContextGetAttachmentForKey(nested.get(), "inner"));
    CGEContextRestoreAttachments(nested.get());
    EXPECT_FALSE(CGEContextGetAttachmentForKey(nested.get(), "depth"));
    EXPECT_EQ(restoreMessages(nested.get()), "");
    EXPECT_EQ(restoreMessages(nested.get()), kUnsaved);
    EXPECT_TRUE(CGEContextCopyAttachments(nested.get())->empty());

    // Destinations take no part in save and restore.
    auto view = make<Destination>();
    CGEContextSaveAttachments(nested.get());
    CGEContextSetDestination(nested.get(), NSEOpenGLCGContextDestinationKey, view.get());
    CGEContextRestoreAttachments(nested.get());
    EXPECT_EQ(CGEContextGetDestination(nested.get(), NSEOpenGLCGContextDestinationKey), view.get());
    CGEContextSetDestination(nested.get(), NSEOpenGLCGContextDestinationKey, nullptr);
}

TEST(ContextAttachments, ColourAttachments)
{
    auto ctx = newContext();
    double red[] = { 1, 0, 0, 1 };
    CGEColorRef colour = CGEColorCreateSolid(ColorSpace::sRGB().get(), red);
    Ref<CallbackArray> handed;
    CGEContextSetColorAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey, colour, &handed);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->count(), 1u);
    EXPECT_EQ(handed->get(0), colour);
    char expected[40];
    snprintf(expected, sizeof expected, "<CGEColor 0x%x>", unsigned(reinterpret_cast<uintptr_t>(colour)));
    EXPECT_NE(handed->description().find(expected), std::string::npos) << handed->description();
    CGEColorRelease(colour); // the array holds its own reference

    auto value = CGEContextGetAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey);
    ASSERT_TRUE(value);
    CGEColorRef back = CGEColorCreateWithAttachmentValue(*value);
    EXPECT_EQ(back, colour);
    CGEColorRelease(back);
    // A platform colour is read as a solid colour.
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextStrokeColorAttachmentKey, Value(Color::createSRGB(0, 0, 1)));
    CGEColorRef stroke = CGEColorCreateWithAttachmentValue(
        *CGEContextGetAttachmentForKey(ctx.get(), kCGEContextStrokeColorAttachmentKey));
    ASSERT_TRUE(stroke);
    EXPECT_EQ(CGEColorGetCGColor(stroke)->rgba(), (RGBA { 0, 0, 1, 1 }));
    CGEColorRelease(stroke);
    EXPECT_FALSE(CGEColorCreateWithAttachmentValue(Value(3)));

    // Removing with a null colour clears the array pointer too.
    CGEContextSetColorAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey, nullptr, &handed);
    EXPECT_FALSE(handed);
    EXPECT_FALSE(CGEContextGetAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey));
    CGEContextSetAttachmentForKey(ctx.get(), kCGEContextStrokeColorAttachmentKey, std::nullopt);
}

TEST(ContextAttachments, Destinations)
{
    auto ctx = newContext();
    auto view = make<Destination>();
    auto bitmap = make<Destination>();
    CGEContextSetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey, view.get());
    CGEContextSetDestination(ctx.get(), kCGEContextDestinationBitmapData, bitmap.get());
    EXPECT_EQ(CGEContextGetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey), view.get());
    EXPECT_EQ(view->retainCount(), 1u); // not retained
    auto* destination = dynamic_cast<NSEOpenGLCGContextDestination*>(
        CGEContextGetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey));
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->flushCGContext(ctx.get()), nullptr);
    CGEContextSetDestination(ctx.get(), kCGEContextDestinationBitmapData, nullptr);
    CGEContextSetDestination(ctx.get(), "never set", nullptr); // one other entry: unchanged
    EXPECT_EQ(CGEContextGetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey), view.get());
    CGEContextSetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey, nullptr);
    EXPECT_FALSE(CGEContextGetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey));
    EXPECT_EQ(NSEOpenGLCGContextDestination::protocol().name(), "NSEOpenGLCGContextDestination");
}

TEST(ContextAttachments, AContextTakesItsEntriesWithIt)
{
    // A context released with attachments, a saved level and a destination still in place: a
    // later context at the same address must not inherit them, and what they held is freed.
    struct Counter {
        int draws = 0, releases = 0;
    } counter;
    double alpha = 1;
    CGEColorRef pattern = CGEColorCreateUserPattern(
        &counter, PatternTiling::ConstantSpacing, nullptr, &alpha,
        [](void* info, GraphicsContext*) { static_cast<Counter*>(info)->draws++; },
        [](void* info) { static_cast<Counter*>(info)->releases++; }, 1, 1, { 0, 0, 1, 1 });
    auto view = make<Destination>();
    const GraphicsContext* address = nullptr;
    {
        auto ctx = newContext();
        address = ctx.get();
        CGEContextSetColorAttachmentForKey(ctx.get(), kCGEContextFillColorAttachmentKey, pattern, nullptr);
        CGEContextSaveAttachments(ctx.get());
        CGEContextSetAttachmentForKey(ctx.get(), "k", Value(1));
        CGEContextSetDestination(ctx.get(), NSEOpenGLCGContextDestinationKey, view.get());
    }
    CGEColorRelease(pattern);
    EXPECT_EQ(counter.releases, 0); // still held by the entry of the context that went away

    // Looking the address up finds nothing (the tables only compare it; it is not used).
    auto* sameAddress = const_cast<GraphicsContext*>(address);
    EXPECT_FALSE(CGEContextGetAttachmentForKey(sameAddress, kCGEContextFillColorAttachmentKey));
    EXPECT_FALSE(CGEContextGetDestination(sameAddress, NSEOpenGLCGContextDestinationKey));
    EXPECT_EQ(counter.releases, 1); // the stale entry let go of the colour

    // Entries of contexts that went away are also cleared out when other contexts store theirs.
    CGEColorRef second = CGEColorCreateUserPattern(
        &counter, PatternTiling::ConstantSpacing, nullptr, &alpha, [](void*, GraphicsContext*) {},
        [](void* info) { static_cast<Counter*>(info)->releases++; }, 1, 1, { 0, 0, 1, 1 });
    {
        auto ctx = newContext();
        CGEContextSetColorAttachmentForKey(ctx.get(), kCGEContextStrokeColorAttachmentKey, second, nullptr);
    }
    CGEColorRelease(second);
    auto fresh = newContext();
    CGEContextSetAttachmentForKey(fresh.get(), "other", Value(1));
    EXPECT_EQ(counter.releases, 2);
    CGEContextSetAttachmentForKey(fresh.get(), "other", std::nullopt);
}
