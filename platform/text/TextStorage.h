// The text store of laid-out text: a mutable attributed string that tells its layout managers
// what each edit changed, so they lay out again only what the edit touched.
//
// Each mutation records its edit (characters or attributes, the range it now covers, the change
// in length); edits inside a beginEditing/endEditing batch merge, and at the outermost
// endEditing (or at once outside a batch) every layout manager hears
// `textStorageEdited(storage, mask, newRange, delta)`. The storage retains its layout managers;
// they do not retain it.
#pragma once

#include "platform/text/AttributedString.h"

namespace plat {

class LayoutManager;

// What an edit changed (the mask of textStorageEdited).
enum TextStorageEditActions : unsigned {
    TextStorageEditedAttributes = 1,
    TextStorageEditedCharacters = 2,
};

class TextStorage : public MutableAttributedString {
    QUOR_OBJECT(TextStorage, MutableAttributedString)
public:
    TextStorage() = default;
    static Ref<TextStorage> create(std::u16string characters = {}, const Dictionary& attributes = {});
    static Ref<TextStorage> createWithAttributedString(const AttributedString& other);
    ~TextStorage() override;

    void addLayoutManager(LayoutManager* manager);
    void removeLayoutManager(LayoutManager* manager);
    const std::vector<Ref<LayoutManager>>& layoutManagers() const { return layoutManagers_; }

    // The edit batched so far (mask 0 when none).
    unsigned editedMask() const { return editedMask_; }
    Range editedRange() const { return editedRange_; }
    ptrdiff_t changeInLength() const { return changeInLength_; }

    void endEditing() override;

protected:
    void edited(bool characters, Range edited, ptrdiff_t delta) override;

private:
    void processEditing();

    std::vector<Ref<LayoutManager>> layoutManagers_;
    unsigned editedMask_ = 0;
    Range editedRange_;
    ptrdiff_t changeInLength_ = 0;
};

} // namespace plat
