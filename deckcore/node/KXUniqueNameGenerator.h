// Makes names that no other item of a collection has. A node uses one to name the files of its
// children ("Card.kxcard", "Card_2.kxcard"); the model uses them for object names and card
// titles.
//
// The items come from a data source and their names from an item operation: by name
// (`initWithDataSourceItemNameSelector`: the data source answers "enumeratorForGenerator:" with
// an array of items, each item answers the selector with its name; without a selector, items
// that are texts are their own names) or, for callers in C++, from functions. Items that have no
// name (an empty answer) take none.
//
// When the name asked for is taken, the naming strategy proposes candidates (KXUniqueNaming):
// by default KXUniqueDisplayNamingStrategy, which with the separator "_" gives "Card_2",
// "Card_3"..., and from "Card_5" continues with "Card_6".
#pragma once

#include "deckcore/node/KXUniqueNaming.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <string>
#include <vector>

// The separator of generators made without one.
inline constexpr const char* KXDefaultUniqueNameSeparator = "_";

class KXUniqueNameGenerator : public plat::Object {
    QUOR_OBJECT(KXUniqueNameGenerator, plat::Object)
public:
    using ItemsFunction = std::function<std::vector<plat::Ref<plat::Object>>()>;
    using NameFunction = std::function<std::string(plat::Object* item)>;

    // Calls its argument once for each item, with the item's name. A caller that names many
    // items (a node naming every child of a new folder) asks for all names each time: this form
    // costs no list of items and no call per name beyond the one.
    using NameVisitor = std::function<void(plat::Object* item, const std::string& name)>;
    using VisitFunction = std::function<void(const NameVisitor& visit)>;

    KXUniqueNameGenerator() = default;
    // The data source is not retained. An empty separator is "_".
    void initWithDataSourceItemNameSelector(plat::Object* dataSource, plat::Sel itemNameSelector);
    void initWithDataSourceItemNameSelectorSeparator(
        plat::Object* dataSource, plat::Sel itemNameSelector, const std::string& separator);
    void initWithItemsAndNames(ItemsFunction items, NameFunction itemName);
    void initWithNamedItems(VisitFunction visit);

    plat::Object* dataSource() const { return dataSource_; }
    const std::string& uniqueSeparator() const { return separator_; }
    void setUniqueSeparator(std::string separator)
    {
        separator_ = separator.empty() ? std::string(KXDefaultUniqueNameSeparator) : std::move(separator);
    }

    // The strategy set, or the shared KXUniqueDisplayNamingStrategy (which is then set).
    KXUniqueNaming* namingStrategy();
    // An object adopting KXUniqueNaming (retained); null goes back to the default.
    void setNamingStrategy(plat::Object* strategy);

    // Names that count as taken besides the items' own (entries of a folder that belong to no
    // item, for instance).
    void setReservedNamePredicate(std::function<bool(const std::string&)> isReserved)
    {
        isReserved_ = std::move(isReserved);
    }

    // Whether an item other than `item`, and other than the items with the same node data as
    // `item` (the copies of a group object), has the name, or the name is reserved.
    bool containsItemWithNameOmittingItemIdenticalTo(const std::string& name, plat::Object* item);

    // `baseName` when it is free, else the first free candidate of the strategy. Items with the
    // same node data as `item` do not count.
    std::string uniqueNameOmittingItemIdenticalTo(const std::string& baseName, plat::Object* item);
    std::string uniqueName(const std::string& baseName) { return uniqueNameOmittingItemIdenticalTo(baseName, nullptr); }

private:
    std::string nameOfItem(plat::Object* item) const;
    void visitNamedItems(const NameVisitor& visit) const;
    std::string uniqueNameInSeries(
        const std::string& baseName, plat::Object* item, const KXUniqueNaming::Series& series);
    std::string uniqueNameStepByStep(const std::string& baseName, plat::Object* item, KXUniqueNaming* strategy);

    plat::Object* dataSource_ = nullptr; // not retained
    plat::Sel itemNameSelector_;
    ItemsFunction itemsFunction_;
    NameFunction nameFunction_;
    VisitFunction visitFunction_;
    std::function<bool(const std::string&)> isReserved_;
    std::string separator_ = KXDefaultUniqueNameSeparator;
    plat::Ref<plat::Object> namingStrategy_;
};
