// A table in text: its column count and layout settings. The least the stored text-layout values
// need; its cells are paragraphs whose blocks (TextTableBlock) name the table.
//
// The core stores it (deckcore/util/text/KXTextLayoutValuesCoding.cpp) under the platform's class
// name "NSTextTable" with "numberOfColumns", "layoutAlgorithm", "collapsesBorders" and
// "hidesEmptyCells" (generic coding: loading may change an existing table in place).
#pragma once

#include "platform/runtime/Class.h"

namespace plat {

class TextTable : public Object {
    QUOR_OBJECT(TextTable, Object)
public:
    enum LayoutAlgorithm : int64_t { AutomaticLayoutAlgorithm = 0, FixedLayoutAlgorithm = 1 };

    TextTable() = default;

    int64_t numberOfColumns() const { return columns_; }
    void setNumberOfColumns(int64_t columns) { columns_ = columns; }
    int64_t layoutAlgorithm() const { return algorithm_; }
    void setLayoutAlgorithm(int64_t algorithm) { algorithm_ = algorithm; }
    bool collapsesBorders() const { return collapsesBorders_; }
    void setCollapsesBorders(bool collapses) { collapsesBorders_ = collapses; }
    bool hidesEmptyCells() const { return hidesEmptyCells_; }
    void setHidesEmptyCells(bool hides) { hidesEmptyCells_ = hides; }

private:
    int64_t columns_ = 0;
    int64_t algorithm_ = AutomaticLayoutAlgorithm;
    bool collapsesBorders_ = false;
    bool hidesEmptyCells_ = false;
};

} // namespace plat
