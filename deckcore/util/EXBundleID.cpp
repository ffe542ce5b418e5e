#include "deckcore/util/EXBundleID.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/foundation/PropertyList.h"

const void* EXBundleID::anchor()
{
    static const char mark = 0;
    return &mark;
}

plat::Bundle* EXBundleID::bundleForAnchor(const void* anchor) { return plat::Bundle::bundleContainingAddress(anchor); }

plat::Dictionary EXBundleID::infoDictionaryIn(const plat::Bundle* bundle)
{
    return bundle ? bundle->infoDictionary() : plat::Dictionary();
}

std::string EXBundleID::identifierIn(const plat::Bundle* bundle) { return bundle ? bundle->bundleIdentifier() : std::string(); }

uint32_t EXBundleID::fourCharCode(const std::string& text)
{
    // Characters, not bytes, decide the form; the code takes the UTF-8 bytes.
    size_t characters = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++characters;
    size_t first;
    if (characters == 4) first = 0;
    else if (characters == 6) first = 1;
    else return 0;
    if (text.size() < first + 4) return 0;
    uint32_t code = 0;
    for (size_t i = first; i < first + 4; ++i) code = (code << 8) | static_cast<unsigned char>(text[i]);
    return code;
}

uint32_t EXBundleID::signatureIn(const plat::Bundle* bundle)
{
    if (!bundle) return 0;
    return fourCharCode(bundle->infoDictionary()["CFBundleSignature"].asString());
}

namespace {

plat::Value dictionaryInFile(const std::string& path, bool stringsTable)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Value read = stringsTable ? plat::PropertyList::readStringsTable(bytes) : plat::PropertyList::read(bytes);
    return read.isDictionary() ? read : plat::Value();
}

}  // namespace

plat::Value EXBundleID::extraDictionaryNamedIn(const std::string& name, const plat::Bundle* bundle)
{
    if (!bundle || name.empty()) return {};
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        std::string type = name.substr(dot + 1);
        std::string path = bundle->pathForResource(name.substr(0, dot), type);
        if (!path.empty()) {
            plat::Value read = dictionaryInFile(path, type == "strings");
            if (read.isDictionary()) return read;
        }
    }
    for (const char* type : {"list", "plist", "toolbar", "strings", ""}) {
        std::string path = bundle->pathForResource(name, type);
        if (path.empty()) continue;
        plat::Value read = dictionaryInFile(path, std::string(type) == "strings");
        if (read.isDictionary()) return read;
    }
    return {};
}

std::string EXBundleID::localizedStringIn(const std::string& key, const std::string& table, const plat::Bundle* bundle)
{
    if (!bundle) return key;
    return bundle->localizedStringForKey(key, {}, table);
}
