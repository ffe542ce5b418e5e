// An attachment of text: a file (a picture, as pasted or dropped into text) that stands in the
// text as one character, U+FFFC, and is laid out in a cell of its image's size.
//
// Keyed archive: "NSFileWrapper" (the wrapper's serialized form). The image is read lazily from the
// wrapper's regular file through the platform's image reading, with its size checks.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

namespace plat {

class Image;

class TextAttachment : public Object, public Coding {
    QUOR_OBJECT(TextAttachment, Object)
public:
    TextAttachment() = default;
    static Ref<TextAttachment> create(Ref<FileWrapper> fileWrapper);
    ~TextAttachment() override;

    FileWrapper* fileWrapper() const { return fileWrapper_.get(); }
    void setFileWrapper(Ref<FileWrapper> fileWrapper);
    // The wrapper's picture (null when it holds none that reads).
    Image* image() const;
    // The image's size in points; 0 × 0 without one.
    Size cellSize() const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

private:
    Ref<FileWrapper> fileWrapper_;
    mutable Ref<Image> image_;
    mutable bool imageRead_ = false;
};

} // namespace plat
