// Hostile XML documents that more than one reader's tests feed in.
#pragma once

#include <string>

namespace testsupport {

// A "billion laughs" document: twenty levels of entities, each ten references to the one below
// ("lol" at the bottom), 10^19 copies of "lol" if expanded. `body` follows the internal subset
// and should refer to "&a19;".
inline std::string billionLaughs(const std::string& body)
{
    std::string document = "<!DOCTYPE svg [<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 20; ++i) {
        document += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) document += "&a" + std::to_string(i - 1) + ";";
        document += "\">";
    }
    return document + "]>" + body;
}

} // namespace testsupport
