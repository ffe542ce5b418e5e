/*
 * Registers the table block with the runtime, exposing its table and the four integers of its cell
 * by name.
 */
#include "platform/text/TextTableBlock.h"

namespace plat {

QUOR_DEFINE_CLASS(TextTableBlock, "KXTextTableBlock", [](Class& c) {
    c.alias("NSTextTableBlock");
    // table() answers a bare pointer while setTable takes a Ref, so these two functions bridge
    // them. A block without a table gives a null Ref.
    c.key<TextTableBlock>(
        "table", [](const TextTableBlock& b) { return Ref<TextTable>(b.table()); },
        [](TextTableBlock& b, Ref<TextTable> table) { b.setTable(std::move(table)); });
    c.property("startingRow", &TextTableBlock::startingRow, &TextTableBlock::setStartingRow);
    c.property("rowSpan", &TextTableBlock::rowSpan, &TextTableBlock::setRowSpan);
    c.property("startingColumn", &TextTableBlock::startingColumn, &TextTableBlock::setStartingColumn);
    c.property("columnSpan", &TextTableBlock::columnSpan, &TextTableBlock::setColumnSpan);
})

} // namespace plat
