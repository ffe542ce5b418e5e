// A table in text: its column count and layout settings. The least the stored text-layout values
// need; its cells are paragraphs whose blocks (KXTextTableBlock) name the table.
//
// Stored under the platform's class name "NSTextTable" with "numberOfColumns",
// "layoutAlgorithm", "collapsesBorders" and "hidesEmptyCells" (generic coding: loading may
// change an existing table in place).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"

class KXTextTable : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXTextTable, plat::Object)
public:
    enum LayoutAlgorithm : int64_t { AutomaticLayoutAlgorithm = 0, FixedLayoutAlgorithm = 1 };

    KXTextTable() = default;

    int64_t numberOfColumns() const { return columns_; }
    void setNumberOfColumns(int64_t columns) { columns_ = columns; }
    int64_t layoutAlgorithm() const { return algorithm_; }
    void setLayoutAlgorithm(int64_t algorithm) { algorithm_ = algorithm; }
    bool collapsesBorders() const { return collapsesBorders_; }
    void setCollapsesBorders(bool collapses) { collapsesBorders_ = collapses; }
    bool hidesEmptyCells() const { return hidesEmptyCells_; }
    void setHidesEmptyCells(bool hides) { hidesEmptyCells_ = hides; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "numberOfColumns", "layoutAlgorithm", "collapsesBorders", "hidesEmptyCells" };
    }
    std::string extraClassNameForStoring() const override { return "NSTextTable"; }

private:
    int64_t columns_ = 0;
    int64_t algorithm_ = AutomaticLayoutAlgorithm;
    bool collapsesBorders_ = false;
    bool hidesEmptyCells_ = false;
};
