// Writes the benchmark document (PropertyListDocument.h) with a given number of records as
// XML and as binary, for plist-process-compare.
//
//     plist_make_document RECORDS XML_FILE BINARY_FILE
#include "bench/PropertyListDocument.h"
#include "platform/foundation/PropertyList.h"

#include <cstdio>
#include <cstdlib>

using namespace plat;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RECORDS XML_FILE BINARY_FILE\n", argv[0]);
        return 2;
    }
    Value document = benchdoc::makeDocument(std::atoi(argv[1]));
    Error error;
    if (!PropertyList::writeFile(document, argv[2], PropertyListFormat::XML, &error)
        || !PropertyList::writeFile(document, argv[3], PropertyListFormat::Binary, &error)) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    return 0;
}
