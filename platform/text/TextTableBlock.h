// The cell of a text table that a paragraph lies in: the table and the rows and columns the cell
// spans. The least the stored text-layout values need.
//
// The core stores it (deckcore/util/text/KXTextLayoutValuesCoding.cpp) under the platform's class
// name "NSTextTableBlock" with "table" (the stored table), "startingRow", "rowSpan",
// "startingColumn" and "columnSpan" (integers, 0 when missing); loading makes a new block. A stored
// block whose table cannot be made loads as a block without a table, which lays out as no table at
// all.
#pragma once

#include "platform/text/TextTable.h"

namespace plat {

class TextTableBlock : public Object {
    QUOR_OBJECT(TextTableBlock, Object)
public:
    TextTableBlock() = default;
    TextTableBlock(Ref<TextTable> table, int64_t row, int64_t rowSpan, int64_t column, int64_t columnSpan)
        : table_(std::move(table))
        , row_(row)
        , rowSpan_(rowSpan)
        , column_(column)
        , columnSpan_(columnSpan)
    {
    }

    TextTable* table() const { return table_.get(); }
    int64_t startingRow() const { return row_; }
    int64_t rowSpan() const { return rowSpan_; }
    int64_t startingColumn() const { return column_; }
    int64_t columnSpan() const { return columnSpan_; }

    // For loading only: a block handed out never changes.
    void setTable(Ref<TextTable> table) { table_ = std::move(table); }
    void setStartingRow(int64_t v) { row_ = v; }
    void setRowSpan(int64_t v) { rowSpan_ = v; }
    void setStartingColumn(int64_t v) { column_ = v; }
    void setColumnSpan(int64_t v) { columnSpan_ = v; }

private:
    Ref<TextTable> table_;
    int64_t row_ = 0, rowSpan_ = 0, column_ = 0, columnSpan_ = 0;
};

} // namespace plat
