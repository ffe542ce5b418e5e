// The core's storing of the platform's text-layout values (lists, tab stops, tables and their
// blocks): their keys are their own properties, their stored names the platform's. The classes
// lie below the core and cannot derive from its coding interface, so each gets a coding object
// here when the library loads.
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTable.h"
#include "platform/text/TextTableBlock.h"

#include <initializer_list>

namespace {

class TextLayoutValueCoding : public EXKeyValueCoding {
public:
    // `postLoaded`: whether a stored value may load into an existing one. Lists, tab stops and
    // blocks never change once handed out, so loading makes new ones; a table loads in place.
    TextLayoutValueCoding(const char* storedName, std::initializer_list<const char*> keys, bool postLoaded)
        : storedName_(storedName)
        , keys_(keys.begin(), keys.end())
        , postLoaded_(postLoaded)
    {
    }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return keys_;
    }
    std::string extraClassNameForStoring() const override { return storedName_; }
    bool canBeExtraPostLoaded() const override { return postLoaded_; }

private:
    std::string storedName_;
    std::vector<std::string> keys_;
    bool postLoaded_;
};

[[maybe_unused]] const bool kTextLayoutValuesCodingRegistered = [] {
    static TextLayoutValueCoding list("NSTextList", { "markerFormat", "listOptions" }, false);
    static TextLayoutValueCoding tab("NSTextTab", { "location", "tabStopType" }, false);
    static TextLayoutValueCoding table(
        "NSTextTable", { "numberOfColumns", "layoutAlgorithm", "collapsesBorders", "hidesEmptyCells" }, true);
    static TextLayoutValueCoding block(
        "NSTextTableBlock", { "table", "startingRow", "rowSpan", "startingColumn", "columnSpan" }, false);
    EXRegisterPlatformClassCoding(plat::TextList::classObject(), list);
    EXRegisterPlatformClassCoding(plat::TextTab::classObject(), tab);
    EXRegisterPlatformClassCoding(plat::TextTable::classObject(), table);
    EXRegisterPlatformClassCoding(plat::TextTableBlock::classObject(), block);
    return true;
}();

} // namespace
