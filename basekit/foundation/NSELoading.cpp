/*
 * Builds method signatures from table strings and adds table entries to a class, subject to the
 * Foundation version.
 */
#include "basekit/foundation/NSELoading.h"

#include <algorithm>
#include <cstring>

plat::MethodSignature NSEMethodSignatureForEntry(const char* selectorName, const char* typeEncoding)
{
    plat::MethodSignature signature;
    signature.types = typeEncoding ? typeEncoding : "";
    // "setActionName:" gives 1 and "beginUndoGrouping" gives 0; the receiver and the selector are
    // not counted.
    signature.argumentCount = size_t(std::count(selectorName, selectorName + std::strlen(selectorName), ':'));
    signature.returnsVoid = typeEncoding && typeEncoding[0] == 'v';
    return signature;
}

size_t NSEAddMethodsFromTable(plat::Class& cls, std::span<const NSEMethodTableEntry> table, double foundationVersion)
{
    if (foundationVersion >= NSEFoundationAllOperationsVersion) return 0;
    size_t added = 0;
    for (const NSEMethodTableEntry& entry : table) {
        // At version 800 an entry with the default limit of 751 is skipped, while one with 833 is
        // still tried.
        if (foundationVersion >= entry.addedBelow) continue;
        plat::Sel sel(entry.selectorName);
        if (cls.addMethodIfAbsent(sel, NSEMethodSignatureForEntry(entry.selectorName, entry.typeEncoding),
                plat::Class::Imp(entry.implementation)))
            ++added;
    }
    return added;
}
