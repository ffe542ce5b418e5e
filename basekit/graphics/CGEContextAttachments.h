// Context attachments and destinations: values kept beside a graphics context, which keeps its
// own drawing state to itself.
//
// Attachments are named values attached to a context (the glyph drawing reads its font, paints,
// modes and line settings from them); callers bracket their drawing with
// CGEContextSaveAttachments and CGEContextRestoreAttachments, a stack separate from the
// context's graphics-state stack. Destinations are objects registered as the receivers of what
// is drawn into a context (a view compositing the drawing into its OpenGL surface), looked up
// by key.
//
//   CGEContextSaveAttachments(context);
//   CGEContextSetAttachmentForKey(context, kCGEContextLineWidthAttachmentKey, plat::Value(2.0));
//   ... draw glyphs ...
//   CGEContextRestoreAttachments(context);
//
// Values are plat::Value: numbers, data, objects (a font, a plat::Color, a colour array made by
// CGEContextSetColorAttachmentForKey) or null, which stands where the original put its null
// object (a level without attachments, a solid dash). Setting `std::nullopt` removes a key.
//
// The tables belong to the process and are guarded by one lock; any thread may use them. An
// entry lives only as long as its context: a context that goes away while it still has
// attachments or destinations takes them with it, and a later context never sees them.
#pragma once

#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/NSEOpenGLCGContextDestination.h"
#include "platform/foundation/CallbackCollections.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string_view>

// Attachment keys: each holds its own name without the leading k, except the two colour
// management keys, which keep it.
extern const char* const kCGEContextTextDrawingModeAttachmentKey; // number: the text drawing mode (0…7)
extern const char* const kCGEContextTextStrokingModeAttachmentKey; // number: 0 centred, 1 inside, 2 outside
extern const char* const kCGEContextFontAttachmentKey; // the font object
extern const char* const kCGEContextFillColorAttachmentKey; // a plat::Color or a colour array
extern const char* const kCGEContextFillColorBoundsAttachmentKey; // data: one plat::Rect (user space)
extern const char* const kCGEContextStrokeColorAttachmentKey; // as the fill colour
extern const char* const kCGEContextStrokeColorBoundsAttachmentKey; // data: one plat::Rect
extern const char* const kCGEContextLineWidthAttachmentKey; // number (1 when absent; 0 or less: no stroke)
extern const char* const kCGEContextLineCapAttachmentKey; // number: plat::LineCap
extern const char* const kCGEContextLineJoinAttachmentKey; // number: plat::LineJoin
extern const char* const kCGEContextMiterLimitAttachmentKey; // number (10 when absent)
extern const char* const kCGEContextLineDashPhaseAttachmentKey; // number
extern const char* const kCGEContextLineDashLengthsAttachmentKey; // data of doubles, or null: solid
extern const char* const kCGEContextAlphaAttachmentKey; // number: opacity applied by the caller
extern const char* const kCGEContextColorSyncProfileAttachmentKey; // the destination display's profile
extern const char* const kCGEContextColorSpaceAttachmentKey; // the destination's colour space

// Destination keys.
// "NSEOpenGLCGContextDestination": an NSEOpenGLCGContextDestination object. (The interface has
// the same name, so the key carries "Key" here.)
extern const char* const NSEOpenGLCGContextDestinationKey;
// "CGEContextDestinationBitmapData": for callers; nothing in the system registers it.
extern const char* const kCGEContextDestinationBitmapData;

// Attaches `value` to the context's current attachment set (replacing an earlier one);
// nothing removes the key.
void CGEContextSetAttachmentForKey(
    plat::GraphicsContext* context, std::string_view key, std::optional<plat::Value> value);
// Say which is meant: std::nullopt removes the key, plat::Value() attaches the null value (and a
// literal 0 would otherwise read as a null pointer, not as the number).
void CGEContextSetAttachmentForKey(plat::GraphicsContext* context, std::string_view key, std::nullptr_t) = delete;
// The attached value, or nothing.
std::optional<plat::Value> CGEContextGetAttachmentForKey(plat::GraphicsContext* context, std::string_view key);
// A copy of the current attachment set (empty when there is none); nothing for a null context.
std::optional<plat::Dictionary> CGEContextCopyAttachments(plat::GraphicsContext* context);

// Attaches the colour as a one-element colour array (CGEColorArrayCallBacks), or removes the
// key for a null colour. The array is handed out through `array` when one is given (null after
// a removal).
void CGEContextSetColorAttachmentForKey(
    plat::GraphicsContext* context, std::string_view key, CGEColorRef color, plat::Ref<plat::CallbackArray>* array);
// The colour an attachment value stands for, owned by the caller: a plat::Color becomes a solid
// colour, a colour array answers its first colour. NULL for anything else.
CGEColorRef CGEColorCreateWithAttachmentValue(const plat::Value& value);
// The element callbacks of colour arrays: CGEColorRetain, CGEColorRelease, "<CGEColor 0x...>",
// CGEColorEqualToColor.
extern const plat::ArrayCallBacks CGEColorArrayCallBacks;

// Pushes a copy of the current attachment set; the matching restore brings it back.
void CGEContextSaveAttachments(plat::GraphicsContext* context);
// Pops a level. Without a matching save it prints "Tried to restore unsaved context
// attachments." and changes nothing else.
void CGEContextRestoreAttachments(plat::GraphicsContext* context);

// Registers `destination` (not retained: the caller keeps it alive while it is registered, or
// removes it with null). Destinations do not take part in save and restore.
void CGEContextSetDestination(plat::GraphicsContext* context, std::string_view key, plat::Object* destination);
plat::Object* CGEContextGetDestination(plat::GraphicsContext* context, std::string_view key);
