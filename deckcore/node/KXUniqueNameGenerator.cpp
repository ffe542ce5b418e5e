#include "deckcore/node/KXUniqueNameGenerator.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUniqueDisplayNamingStrategy.h"

#include <algorithm>
#include <charconv>

QUOR_DEFINE_CLASS(KXUniqueNameGenerator, "KXUniqueNameGenerator")

void KXUniqueNameGenerator::initWithDataSourceItemNameSelector(plat::Object* dataSource, plat::Sel itemNameSelector)
{
    initWithDataSourceItemNameSelectorSeparator(dataSource, itemNameSelector, KXDefaultUniqueNameSeparator);
}

void KXUniqueNameGenerator::initWithDataSourceItemNameSelectorSeparator(
    plat::Object* dataSource, plat::Sel itemNameSelector, const std::string& separator)
{
    dataSource_ = dataSource;
    itemNameSelector_ = itemNameSelector;
    itemsFunction_ = nullptr;
    nameFunction_ = nullptr;
    visitFunction_ = nullptr;
    setUniqueSeparator(separator);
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

KXUniqueNaming* KXUniqueNameGenerator::namingStrategy()
{
    if (auto* strategy = dynamic_cast<KXUniqueNaming*>(namingStrategy_.get())) return strategy;
    namingStrategy_ = KXUniqueDisplayNamingStrategy::defaultNamingStrategy();
    return KXUniqueDisplayNamingStrategy::defaultNamingStrategy();
}

void KXUniqueNameGenerator::setNamingStrategy(plat::Object* strategy)
{
    namingStrategy_ = dynamic_cast<KXUniqueNaming*>(strategy) ? strategy : nullptr;
}

void KXUniqueNameGenerator::visitNamedItems(const NameVisitor& visit) const
{
    if (visitFunction_) {
        visitFunction_(visit);
        return;
    }
    if (itemsFunction_) {
        for (const plat::Ref<plat::Object>& item : itemsFunction_()) visit(item.get(), nameOfItem(item.get()));
        return;
    }
    static const plat::Sel enumeratorSel("enumeratorForGenerator:");
    if (!dataSource_ || !dataSource_->respondsToSelector(enumeratorSel)) return;
    plat::Ref<plat::Object> keep(dataSource_);
    plat::Value items = dataSource_->perform(enumeratorSel, plat::Value(const_cast<KXUniqueNameGenerator*>(this)));
    if (!items.isArray()) return;
    for (const plat::Value& item : items.asArray()) {
        if (plat::Object* object = item.asObject())
            visit(object, nameOfItem(object));
        else if (item.isString() && !itemNameSelector_)
            visit(nullptr, item.asString());
    }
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

// The node data of an item that is a node (copies of a group object share theirs).
const KXNodeData* nodeDataOf(plat::Object* item)
{
    KXNode* node = plat::objectCast<KXNode>(item);
    return node ? node->nodeData() : nullptr;
}

} // namespace

bool KXUniqueNameGenerator::containsItemWithNameOmittingItemIdenticalTo(const std::string& name, plat::Object* item)
{
    plat::Ref<KXUniqueNameGenerator> keep(this);
    if (isReserved_ && isReserved_(name)) return true;
    const KXNodeData* itemNodeData = nodeDataOf(item);
    bool found = false;
    visitNamedItems([&](plat::Object* other, const std::string& otherName) {
        if (found || (other && other == item) || otherName.empty() || otherName != name) return;
        if (itemNodeData && nodeDataOf(other) == itemNodeData) return;
        found = true;
    });
    return found;
}

std::string KXUniqueNameGenerator::uniqueNameOmittingItemIdenticalTo(const std::string& baseName, plat::Object* item)
{
    plat::Ref<KXUniqueNameGenerator> keep(this);
    KXUniqueNaming* strategy = namingStrategy();
    if (auto series = strategy->candidateSeries(baseName, separator_))
        return uniqueNameInSeries(baseName, item, *series);
    return uniqueNameStepByStep(baseName, item, strategy);
}

std::string KXUniqueNameGenerator::uniqueNameStepByStep(
    const std::string& baseName, plat::Object* item, KXUniqueNaming* strategy)
{
    std::string candidate = baseName;
    // Each step asks the items again; a strategy that never repeats a candidate ends the search
    // past the finitely many names taken.
    for (uint32_t step = 1; containsItemWithNameOmittingItemIdenticalTo(candidate, item); ++step)
        candidate = strategy->uniqueNameStepUniqueSeparator(baseName, step, separator_);
    return candidate;
}

std::string KXUniqueNameGenerator::uniqueNameInSeries(
    const std::string& baseName, plat::Object* item, const KXUniqueNaming::Series& series)
{
    const KXNodeData* itemNodeData = nodeDataOf(item);
    const std::string& prefix = series.prefix;
    const int64_t first = series.first;

    // The names taken matter only as the candidates they rule out: the base name itself, and
    // the prefix followed by a number from `first` on, written as a candidate is (no leading
    // zeros, no plus sign). Those are noted by number: a folder of n children costs n checks,
    // not n names hashed and up to n candidate strings made, so that naming all of them stays
    // cheap.
    bool baseTaken = false;
    std::vector<uint64_t> numbered; // taken numbers, counted from `first`
    size_t count = 0;
    visitNamedItems([&](plat::Object* other, const std::string& name) {
        ++count;
        if ((other && other == item) || name.empty()) return;
        const bool isBase = name == baseName;
        int64_t taken = 0;
        bool isNumbered = name.size() > prefix.size() && name.size() <= prefix.size() + 20
            && name.compare(0, prefix.size(), prefix) == 0;
        if (isNumbered) {
            const char* digits = name.data() + prefix.size();
            const char* end = name.data() + name.size();
            auto [last, ec] = std::from_chars(digits, end, taken);
            isNumbered = ec == std::errc() && last == end && taken >= first
                && std::to_string(taken).size() == size_t(end - digits);
        }
        if (!isBase && !isNumbered) return;
        // Copies of the item (one node data) do not take its names.
        if (itemNodeData && nodeDataOf(other) == itemNodeData) return;
        if (isBase) baseTaken = true;
        if (isNumbered) numbered.push_back(uint64_t(taken) - uint64_t(first));
    });
    if (!baseTaken && !(isReserved_ && isReserved_(baseName))) return baseName;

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
    // The names taken and reserved are finitely many, so the search ends.
    for (uint64_t offset = 0;; ++offset) {
        if (isTaken(offset)) continue;
        std::string candidate = prefix + std::to_string(int64_t(uint64_t(first) + offset));
        if (!(isReserved_ && isReserved_(candidate))) return candidate;
    }
}
