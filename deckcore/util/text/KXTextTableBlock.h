// The cell of a text table that a paragraph lies in: the table and the rows and columns the
// cell spans. The least the stored text-layout values need.
//
// Stored under the platform's class name "NSTextTableBlock" with "table" (the stored table),
// "startingRow", "rowSpan", "startingColumn" and "columnSpan" (integers, 0 when missing);
// loading makes a new block. A stored block whose table cannot be made loads as a block
// without a table, which lays out as no table at all.
#pragma once

#include "deckcore/util/text/KXTextTable.h"

class KXTextTableBlock : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXTextTableBlock, plat::Object)
public:
    KXTextTableBlock() = default;
    KXTextTableBlock(plat::Ref<KXTextTable> table, int64_t row, int64_t rowSpan, int64_t column, int64_t columnSpan)
        : table_(std::move(table))
        , row_(row)
        , rowSpan_(rowSpan)
        , column_(column)
        , columnSpan_(columnSpan)
    {
    }

    KXTextTable* table() const { return table_.get(); }
    int64_t startingRow() const { return row_; }
    int64_t rowSpan() const { return rowSpan_; }
    int64_t startingColumn() const { return column_; }
    int64_t columnSpan() const { return columnSpan_; }

    // For loading only: a block handed out never changes.
    void setTable(plat::Ref<KXTextTable> table) { table_ = std::move(table); }
    void setStartingRow(int64_t v) { row_ = v; }
    void setRowSpan(int64_t v) { rowSpan_ = v; }
    void setStartingColumn(int64_t v) { column_ = v; }
    void setColumnSpan(int64_t v) { columnSpan_ = v; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "table", "startingRow", "rowSpan", "startingColumn", "columnSpan" };
    }
    std::string extraClassNameForStoring() const override { return "NSTextTableBlock"; }
    bool canBeExtraPostLoaded() const override { return false; }

private:
    plat::Ref<KXTextTable> table_;
    int64_t row_ = 0, rowSpan_ = 0, column_ = 0, columnSpan_ = 0;
};
