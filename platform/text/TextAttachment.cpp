#include "platform/text/TextAttachment.h"

#include "platform/foundation/FileWrapper.h"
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
    image_ = nullptr;
    imageRead_ = false;
}

Image* TextAttachment::image() const { return nullptr; }

Size TextAttachment::cellSize() const { return {}; }

bool TextAttachment::isEqual(const Object* other) const { return other == this; }

size_t TextAttachment::hash() const { return std::hash<const void*>()(this); }

void TextAttachment::encodeWithCoder(KeyedArchiver&) const { }

bool TextAttachment::initWithCoder(KeyedUnarchiver&) { return false; }

} // namespace plat
