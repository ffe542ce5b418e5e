/*
 * Translates between element names of the package and class names. Lookups from element to class
 * ask the program's property list first and turn to the registered names only when the list lacks
 * the element, so a program can override a registration. The opposite direction uses the
 * registered names alone.
 */
#include "deckcore/model/KXiPadImporterHelper.h"

#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <map>
#include <mutex>

namespace {

// The program's list of that name: element name -> class name (entries that are not text are
// left out). Read once per file.
const std::map<std::string, std::string>& programTable(const char* name)
{
    // Guards the lookup and filling of the cached tables. The returned reference outlives the
    // lock, which works because map entries do not move when others are added and a filled table
    // is not changed again.
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, std::string>> tables;
    std::lock_guard guard(lock);
    plat::Bundle* bundle = KXExecutableResourceProvider::sharedInstance()->executableBundle();
    const std::string path = bundle ? bundle->pathForResource(name, "plist") : std::string();
    // By path: a program that changes its bundle reads the other bundle's list.
    if (auto it = tables.find(path); it != tables.end()) return it->second;
    // The entry is made before the file is read, so a list that is missing or is not a dictionary
    // leaves an empty table and is not tried again.
    std::map<std::string, std::string>& table = tables[path];
    if (path.empty()) return table;
    plat::Value list = plat::PropertyList::readFile(path);
    if (!list.isDictionary()) return table;
    for (const auto& [key, value] : list.asDictionary())
        if (value.isString()) table[key] = value.asString();
    return table;
}

std::map<std::string, std::string>& actionTable()
{
    // Made on first use, so registrations that run while the library loads find it whatever their
    // order. It is never deleted and stays usable during exit.
    static auto* table = new std::map<std::string, std::string>;
    return *table;
}

} // namespace

void KXRegisterXMLActionElementClass(const std::string& elementName, const std::string& className)
{
    // The last registration of an element name wins.
    actionTable()[elementName] = className;
}

std::string KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(const std::string& name)
{
    const auto& program = programTable("CardObjectsByIPadObjectNames");
    if (auto it = program.find(name); it != program.end()) return it->second;
    return KXClassNameForXMLElementName(name);
}

std::string KXiPadImporterHelper::actionClassNameForIPadActionName(const std::string& name)
{
    const auto& program = programTable("ActionClassesByIPadActions");
    if (auto it = program.find(name); it != program.end()) return it->second;
    auto it = actionTable().find(name);
    return it == actionTable().end() ? std::string() : it->second;
}

std::string KXiPadImporterHelper::iPadObjectNameForCardObjectClassName(const std::string& className)
{
    return KXXMLElementNameForClassName(className);
}
