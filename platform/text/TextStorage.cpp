#include "platform/text/TextStorage.h"

#include "platform/text/LayoutManager.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(TextStorage, "NSTextStorage")

Ref<TextStorage> TextStorage::create(std::u16string characters, const Dictionary& attributes)
{
    auto storage = make<TextStorage>();
    storage->characters_ = std::move(characters);
    if (!storage->characters_.empty()) storage->runs_.push_back({ storage->characters_.size(), attributes });
    return storage;
}

Ref<TextStorage> TextStorage::createWithAttributedString(const AttributedString& other)
{
    auto storage = make<TextStorage>();
    storage->assignContents(other);
    return storage;
}

TextStorage::~TextStorage()
{
    // The managers outlive the storage only when someone else holds them; they must not keep
    // a pointer to it.
    for (const Ref<LayoutManager>& manager : layoutManagers_)
        if (manager->textStorage() == this) manager->setTextStorage(nullptr);
}

void TextStorage::addLayoutManager(LayoutManager* manager)
{
    if (!manager) return;
    if (std::ranges::any_of(layoutManagers_, [&](const Ref<LayoutManager>& m) { return m.get() == manager; })) return;
    layoutManagers_.emplace_back(manager);
    manager->setTextStorage(this);
}

void TextStorage::removeLayoutManager(LayoutManager* manager)
{
    if (!manager) return;
    Ref<LayoutManager> keep(manager); // the vector may hold the last reference
    auto removed = std::erase_if(layoutManagers_, [&](const Ref<LayoutManager>& m) { return m.get() == manager; });
    if (removed && manager->textStorage() == this) manager->setTextStorage(nullptr);
}

void TextStorage::endEditing()
{
    MutableAttributedString::endEditing();
    if (editingDepth_ == 0 && editedMask_ != 0) processEditing();
}

void TextStorage::edited(bool characters, Range range, ptrdiff_t delta)
{
    MutableAttributedString::edited(characters, range, delta);
    unsigned mask = characters ? TextStorageEditedCharacters : TextStorageEditedAttributes;
    if (editedMask_ == 0) {
        editedRange_ = range;
        changeInLength_ = delta;
    } else {
        // The range recorded so far is in the text before this edit: move what lies after the
        // replaced characters by the edit's delta, then take the union with the new range.
        uint64_t replacedEnd = uint64_t(ptrdiff_t(range.end()) - delta); // in the text before
        auto map = [&](uint64_t at) -> uint64_t {
            if (at <= range.location) return at;
            if (at >= replacedEnd) return uint64_t(ptrdiff_t(at) + delta);
            return range.end(); // inside the replaced characters: the union covers it
        };
        uint64_t start = std::min(map(editedRange_.location), range.location);
        uint64_t end = std::max(map(editedRange_.end()), range.end());
        start = std::min<uint64_t>(start, length());
        end = std::clamp<uint64_t>(end, start, length());
        editedRange_ = { start, end - start };
        changeInLength_ += delta;
    }
    editedMask_ |= mask;
    if (editingDepth_ == 0) processEditing();
}

void TextStorage::processEditing()
{
    unsigned mask = std::exchange(editedMask_, 0u);
    Range range = std::exchange(editedRange_, Range {});
    ptrdiff_t delta = std::exchange(changeInLength_, 0);
    if (mask == 0) return;
    // A manager may add or remove managers while it hears the edit.
    std::vector<Ref<LayoutManager>> managers = layoutManagers_;
    for (const Ref<LayoutManager>& manager : managers) manager->textStorageEdited(this, mask, range, delta);
}

} // namespace plat
