#include "platform/text/TextStorage.h"

#include "platform/text/LayoutManager.h"

namespace plat {

QUOR_DEFINE_CLASS(TextStorage, "NSTextStorage")

Ref<TextStorage> TextStorage::create(std::u16string characters, const Dictionary&)
{
    auto storage = make<TextStorage>();
    storage->characters_ = std::move(characters);
    return storage;
}

Ref<TextStorage> TextStorage::createWithAttributedString(const AttributedString&) { return make<TextStorage>(); }

TextStorage::~TextStorage() = default;

void TextStorage::addLayoutManager(LayoutManager* manager)
{
    if (!manager) return;
    layoutManagers_.emplace_back(manager);
    manager->setTextStorage(this);
}

void TextStorage::removeLayoutManager(LayoutManager* manager)
{
    std::erase_if(layoutManagers_, [&](const Ref<LayoutManager>& m) { return m.get() == manager; });
    if (manager) manager->setTextStorage(nullptr);
}

void TextStorage::endEditing() { MutableAttributedString::endEditing(); }

Ref<Object> TextStorage::copyObject() const { return AttributedString::createWithAttributedString(*this); }

void TextStorage::edited(bool characters, Range range, ptrdiff_t delta)
{
    MutableAttributedString::edited(characters, range, delta);
}

void TextStorage::processEditing() { }

} // namespace plat
