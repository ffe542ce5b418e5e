// Makes names that no other item of a collection has: "Card", then "Card_2", "Card_3" and so
// on. A node uses one to name the files of its children ("Card.kxcard", "Card_2.kxcard").
//
// The items come from a data source and their names from an item operation: by name
// (`initWithDataSourceItemNameSelector`: the data source answers "enumeratorForGenerator:" with
// an array of items, each item answers the selector with its name) or, for callers in C++, from
// two functions. Items that have no name (an empty answer) take none.
//
// A base name that already ends in the separator and a number above 1 continues from that
// number: from "Card_5" the tries are "Card_5", "Card_6", "Card_7".
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <string>
#include <vector>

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
    // The data source is not retained.
    void initWithDataSourceItemNameSelector(plat::Object* dataSource, plat::Sel itemNameSelector);
    void initWithItemsAndNames(ItemsFunction items, NameFunction itemName);
    void initWithNamedItems(VisitFunction visit);

    const std::string& separator() const { return separator_; }
    void setSeparator(std::string separator) { separator_ = std::move(separator); }

    // Names that count as taken besides the items' own (entries of a folder that belong to no
    // item, for instance).
    void setReservedNamePredicate(std::function<bool(const std::string&)> isReserved)
    {
        isReserved_ = std::move(isReserved);
    }

    // The first of `baseName`, `baseName`_2, `baseName`_3... that no item other than `item` has.
    // Items with the same node data as `item` (the copies of a group object) do not count.
    std::string uniqueNameOmittingItemIdenticalTo(const std::string& baseName, plat::Object* item);

private:
    std::vector<plat::Ref<plat::Object>> items() const;
    std::string nameOfItem(plat::Object* item) const;
    void visitNamedItems(const NameVisitor& visit) const;

    plat::Object* dataSource_ = nullptr; // not retained
    plat::Sel itemNameSelector_;
    ItemsFunction itemsFunction_;
    NameFunction nameFunction_;
    VisitFunction visitFunction_;
    std::function<bool(const std::string&)> isReserved_;
    std::string separator_ = "_";
};
