#include "deckcore/node/KXUniqueNameGenerator.h"

#include "deckcore/node/KXNode.h"

#include <algorithm>
#include <charconv>

QUOR_DEFINE_CLASS(KXUniqueNameGenerator, "KXUniqueNameGenerator")

void KXUniqueNameGenerator::initWithDataSourceItemNameSelector(plat::Object* dataSource, plat::Sel itemNameSelector)
{
    dataSource_ = dataSource;
    itemNameSelector_ = itemNameSelector;
    itemsFunction_ = nullptr;
    nameFunction_ = nullptr;
    visitFunction_ = nullptr;
}

void KXUniqueNameGenerator::initWithItemsAndNames(ItemsFunction items, NameFunction itemName)
{
    dataSource_ = nullptr;
    itemNameSelector_ = plat::Sel();
    itemsFunction_ = std::move(items);
    nameFunction_ = std::move(itemName);
    visitFunction_ = nullptr;
}

void KXUniqueNameGenerator::initWithNamedItems(VisitFunction visit)
{
    dataSource_ = nullptr;
    itemNameSelector_ = plat::Sel();
    itemsFunction_ = nullptr;
    nameFunction_ = nullptr;
    visitFunction_ = std::move(visit);
}

void KXUniqueNameGenerator::visitNamedItems(const NameVisitor& visit) const
{
    if (visitFunction_) {
        visitFunction_(visit);
        return;
    }
    for (const plat::Ref<plat::Object>& item : items()) visit(item.get(), nameOfItem(item.get()));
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
    KXNode* itemNode = plat::objectCast<KXNode>(item);
    const KXNodeData* itemNodeData = itemNode ? itemNode->nodeData() : nullptr;

    std::string stem = baseName;
    uint64_t number = 1;
    splitNumberedName(baseName, separator_, stem, number);
    const uint64_t first = number + 1;

    // The names taken matter only as the candidates they rule out: the base name itself, and
    // "stem_N" for N from `first` on. Those are noted by number (written as the candidates are,
    // without leading zeros): a folder of n children costs n checks, not n names hashed and up
    // to n candidate strings made, so that naming all of them stays cheap.
    bool baseTaken = false;
    std::vector<uint64_t> numbered; // taken numbers, counted from `first`
    size_t count = 0;
    const size_t digits = stem.size() + separator_.size();
    visitNamedItems([&](plat::Object* other, const std::string& name) {
        ++count;
        if (other == item || name.empty()) return;
        const bool isBase = name == baseName;
        uint64_t taken = 0;
        bool isNumbered = name.size() > digits && name.size() <= digits + 19 && name.compare(0, stem.size(), stem) == 0
            && name.compare(stem.size(), separator_.size(), separator_) == 0 && name[digits] != '0';
        if (isNumbered) {
            auto [end, ec] = std::from_chars(name.data() + digits, name.data() + name.size(), taken);
            isNumbered = ec == std::errc() && end == name.data() + name.size() && taken >= first;
        }
        if (!isBase && !isNumbered) return;
        // Copies of the item (one node data) do not take its names.
        if (itemNodeData)
            if (auto* otherNode = plat::objectCast<KXNode>(other); otherNode && otherNode->nodeData() == itemNodeData)
                return;
        if (isBase) baseTaken = true;
        if (isNumbered) numbered.push_back(taken - first);
    });
    // Among `count` + 1 numbers from `first` on, one is free of the items' names; the search
    // goes further only past reserved names, and then looks among the larger numbers taken.
    std::vector<bool> numberTaken(count + 1, false);
    std::vector<uint64_t> farTaken;
    for (uint64_t offset : numbered)
        if (offset < numberTaken.size())
            numberTaken[size_t(offset)] = true;
        else
            farTaken.push_back(offset);
    auto isTaken = [&](uint64_t offset) {
        if (offset < numberTaken.size()) return bool(numberTaken[size_t(offset)]);
        return std::find(farTaken.begin(), farTaken.end(), offset) != farTaken.end();
    };

    if (!baseTaken && !(isReserved_ && isReserved_(baseName))) return baseName;
    // The names taken and reserved are finitely many, so the search ends.
    for (uint64_t n = first;; ++n) {
        if (isTaken(n - first)) continue;
        std::string candidate = stem + separator_ + std::to_string(n);
        if (!(isReserved_ && isReserved_(candidate))) return candidate;
    }
}
