/*
 * Registers the table block class for key-value coding under its own name and the alias
 * "NSTextTableBlock".
 */
#include "deckcore/util/text/KXTextTableBlock.h"

QUOR_DEFINE_CLASS(KXTextTableBlock, "KXTextTableBlock", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSTextTableBlock");
    // The getter returns a raw pointer but the setter takes a Ref, so the lambdas bridge the two.
    c.key<KXTextTableBlock>(
        "table", [](const KXTextTableBlock& b) { return plat::Ref<KXTextTable>(b.table()); },
        [](KXTextTableBlock& b, plat::Ref<KXTextTable> table) { b.setTable(std::move(table)); });
    c.property("startingRow", &KXTextTableBlock::startingRow, &KXTextTableBlock::setStartingRow);
    c.property("rowSpan", &KXTextTableBlock::rowSpan, &KXTextTableBlock::setRowSpan);
    c.property("startingColumn", &KXTextTableBlock::startingColumn, &KXTextTableBlock::setStartingColumn);
    c.property("columnSpan", &KXTextTableBlock::columnSpan, &KXTextTableBlock::setColumnSpan);
})
