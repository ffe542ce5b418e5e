#include "deckcore/node/KXUniqueNameGenerator.h"

#include "deckcore/node/KXNode.h"

#include <charconv>
#include <unordered_set>

QUOR_DEFINE_CLASS(KXUniqueNameGenerator, "KXUniqueNameGenerator")

void KXUniqueNameGenerator::initWithDataSourceItemNameSelector(plat::Object* dataSource, plat::Sel itemNameSelector)
{
    dataSource_ = dataSource;
    itemNameSelector_ = itemNameSelector;
    itemsFunction_ = nullptr;
    nameFunction_ = nullptr;
}

void KXUniqueNameGenerator::initWithItemsAndNames(ItemsFunction items, NameFunction itemName)
{
    dataSource_ = nullptr;
    itemNameSelector_ = plat::Sel();
    itemsFunction_ = std::move(items);
    nameFunction_ = std::move(itemName);
}

std::vector<plat::Ref<plat::Object>> KXUniqueNameGenerator::items() const
{
    if (itemsFunction_) return itemsFunction_();
    std::vector<plat::Ref<plat::Object>> answer;
    static const plat::Sel enumeratorSel("enumeratorForGenerator:");
    if (!dataSource_ || !dataSource_->respondsToSelector(enumeratorSel)) return answer;
    plat::Value items = dataSource_->perform(enumeratorSel, plat::Value(const_cast<KXUniqueNameGenerator*>(this)));
    if (!items.isArray()) return answer;
    for (const plat::Value& item : items.asArray())
        if (plat::Object* object = item.asObject()) answer.emplace_back(object);
    return answer;
}

std::string KXUniqueNameGenerator::nameOfItem(plat::Object* item) const
{
    if (!item) return {};
    if (nameFunction_) return nameFunction_(item);
    if (!itemNameSelector_ || !item->respondsToSelector(itemNameSelector_)) return {};
    plat::Value name = item->perform(itemNameSelector_);
    return name.isString() ? name.asString() : std::string();
}

namespace {

// "Card_5" with the separator "_": the stem "Card" and 5. Only numbers above 1 count, so that
// "Card_1" is a name of its own rather than the first of a series.
bool splitNumberedName(const std::string& name, const std::string& separator, std::string& stem, uint64_t& number)
{
    if (separator.empty()) return false;
    size_t at = name.rfind(separator);
    if (at == std::string::npos || at + separator.size() >= name.size()) return false;
    const char* first = name.data() + at + separator.size();
    const char* last = name.data() + name.size();
    for (const char* c = first; c < last; ++c)
        if (*c < '0' || *c > '9') return false;
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || end != last || number < 2 || number > (uint64_t(1) << 53)) return false;
    stem = name.substr(0, at);
    return true;
}

} // namespace

std::string KXUniqueNameGenerator::uniqueNameOmittingItemIdenticalTo(const std::string& baseName, plat::Object* item)
{
    plat::Ref<KXUniqueNameGenerator> keep(this);
    KXNode* itemNode = dynamic_cast<KXNode*>(item);
    const KXNodeData* itemNodeData = itemNode ? itemNode->nodeData() : nullptr;

    std::unordered_set<std::string> taken;
    for (const plat::Ref<plat::Object>& other : items()) {
        if (other.get() == item) continue;
        if (itemNodeData)
            if (auto* otherNode = dynamic_cast<KXNode*>(other.get());
                otherNode && otherNode->nodeData() == itemNodeData)
                continue;
        std::string name = nameOfItem(other.get());
        if (!name.empty()) taken.insert(std::move(name));
    }
    auto isFree = [&](const std::string& candidate) {
        return !taken.contains(candidate) && !(isReserved_ && isReserved_(candidate));
    };

    if (isFree(baseName)) return baseName;
    std::string stem = baseName;
    uint64_t number = 1;
    splitNumberedName(baseName, separator_, stem, number);
    // The names taken and reserved are finitely many, so the search ends.
    for (;;) {
        ++number;
        std::string candidate = stem + separator_ + std::to_string(number);
        if (isFree(candidate)) return candidate;
    }
}
