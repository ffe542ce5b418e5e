/*
 * Registers the text table with the runtime and exposes its four settings by name, so that generic
 * coding can read them and set them in place.
 */
#include "platform/text/TextTable.h"

namespace plat {

QUOR_DEFINE_CLASS(TextTable, "KXTextTable", [](Class& c) {
    c.alias("NSTextTable");
    c.property("numberOfColumns", &TextTable::numberOfColumns, &TextTable::setNumberOfColumns);
    c.property("layoutAlgorithm", &TextTable::layoutAlgorithm, &TextTable::setLayoutAlgorithm);
    c.property("collapsesBorders", &TextTable::collapsesBorders, &TextTable::setCollapsesBorders);
    c.property("hidesEmptyCells", &TextTable::hidesEmptyCells, &TextTable::setHidesEmptyCells);
})

} // namespace plat
