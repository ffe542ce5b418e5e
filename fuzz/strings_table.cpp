// ".strings" tables: any bytes are read without harm; a table that reads is a dictionary of
// strings, and written in the old text form (which the table reader also takes) it reads back
// as the same table.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace PL = plat::PropertyList;
    plat::Value table = PL::readStringsTable(fuzz::bytes(data, size));
    if (table.isNull()) return 0;
    if (!table.isDictionary()) fuzz::fail("a strings table is not a dictionary");
    for (const auto& [key, value] : table.asDictionary())
        if (!value.isString()) fuzz::fail("a strings table holds a value that is not a string");

    plat::Error error;
    std::string written = PL::writeOpenStep(table, &error);
    if (written.empty()) fuzz::fail("a strings table that was read cannot be written", error);
    plat::Value again
        = PL::readStringsTable(fuzz::bytes(reinterpret_cast<const uint8_t*>(written.data()), written.size()), &error);
    if (again.isNull())
        fuzz::failTexts(
            "a written strings table does not read back (" + error.description() + ")", table.description(), written);
    if (!fuzz::sameValue(table, again)) fuzz::failValues("a strings table changed in a round trip", table, again);
    return 0;
}
