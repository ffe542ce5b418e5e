/*
 * Registers the table class for key-value coding, with "NSTextTable" as an alias; the property
 * names must match the keys the class lists for storing.
 */
#include "deckcore/util/text/KXTextTable.h"

QUOR_DEFINE_CLASS(KXTextTable, "KXTextTable", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSTextTable");
    c.property("numberOfColumns", &KXTextTable::numberOfColumns, &KXTextTable::setNumberOfColumns);
    c.property("layoutAlgorithm", &KXTextTable::layoutAlgorithm, &KXTextTable::setLayoutAlgorithm);
    c.property("collapsesBorders", &KXTextTable::collapsesBorders, &KXTextTable::setCollapsesBorders);
    c.property("hidesEmptyCells", &KXTextTable::hidesEmptyCells, &KXTextTable::setHidesEmptyCells);
})
