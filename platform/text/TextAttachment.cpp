/*
 * Ties a file wrapper to the picture read from it and to its archived form. The picture is read on
 * first use and kept, failure included, until another wrapper is set; the cell size comes from it.
 * Archiving stores the wrapper's serialized bytes, and equality falls back on comparing those
 * bytes.
 */
#include "platform/text/TextAttachment.h"

#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Image.h"

namespace plat {

QUOR_DEFINE_CLASS(TextAttachment, "NSTextAttachment", [](Class& c) { c.adopt(Coding::protocol()); })

Ref<TextAttachment> TextAttachment::create(Ref<FileWrapper> fileWrapper)
{
    auto attachment = make<TextAttachment>();
    attachment->fileWrapper_ = std::move(fileWrapper);
    return attachment;
}

TextAttachment::~TextAttachment() = default;

void TextAttachment::setFileWrapper(Ref<FileWrapper> fileWrapper)
{
    fileWrapper_ = std::move(fileWrapper);
    // Drops the picture of the old file, so that the next image() reads the new one.
    image_ = nullptr;
    imageRead_ = false;
}

Image* TextAttachment::image() const
{
    if (!imageRead_) {
        // Set before the attempt, so a file that gives no picture is not read again on each call.
        imageRead_ = true;
        // Image reading checks the file's kind and size; anything it refuses leaves no image.
        if (fileWrapper_ && fileWrapper_->isRegularFile()) {
            Data contents = fileWrapper_->regularFileContents();
            if (!contents.empty()) image_ = Image::createWithData(contents);
        }
    }
    return image_.get();
}

Size TextAttachment::cellSize() const
{
    // One point per pixel.
    Image* picture = image();
    return picture ? Size { double(picture->width()), double(picture->height()) } : Size {};
}

bool TextAttachment::isEqual(const Object* other) const
{
    auto* o = objectCast<TextAttachment>(other);
    if (!o) return false;
    // Also covers two attachments that both have no wrapper.
    if (o == this || o->fileWrapper_ == fileWrapper_) return true;
    // Attachments read back from an archive have a wrapper of their own: they are equal when the
    // wrappers hold the same files.
    if (!fileWrapper_ || !o->fileWrapper_) return false;
    auto mine = fileWrapper_->serializedRepresentation();
    // If either side cannot be serialized, the two count as different.
    auto theirs = o->fileWrapper_->serializedRepresentation();
    return mine && theirs && *mine == *theirs;
}

size_t TextAttachment::hash() const
{
    // Uses the name alone and does not serialize the file. Different files of the same name share
    // a hash, and isEqual() tells them apart.
    return fileWrapper_ ? std::hash<std::string>()(fileWrapper_->preferredFilename()) : 0;
}

void TextAttachment::encodeWithCoder(KeyedArchiver& coder) const
{
    // Without a wrapper the key is left out, which initWithCoder() accepts as an attachment
    // without a file.
    if (!fileWrapper_) return;
    Error error;
    std::optional<Data> serialized = fileWrapper_->serializedRepresentation(&error);
    if (!serialized) {
        coder.failWithError("the attachment's file cannot be read: " + error.description());
        return;
    }
    coder.encodeBytes(serialized->span(), "NSFileWrapper");
}

bool TextAttachment::initWithCoder(KeyedUnarchiver& coder)
{
    if (!coder.containsValueForKey("NSFileWrapper")) return !coder.failed();
    Data serialized = coder.decodeBytes("NSFileWrapper");
    if (coder.failed()) return false;
    Error error;
    Ref<FileWrapper> wrapper = FileWrapper::createWithSerializedRepresentation(serialized.span(), &error);
    if (!wrapper) {
        coder.failWithError("the attachment's file is damaged: " + error.description());
        return false;
    }
    // Goes through the setter so that a picture read earlier is dropped too.
    setFileWrapper(std::move(wrapper));
    return true;
}

} // namespace plat
