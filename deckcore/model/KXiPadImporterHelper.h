// What the tablet import needs to know about the package's elements: which card-object class an
// object element names, and which action class an action element names.
//
// The names come from the program's property lists "CardObjectsByIPadObjectNames" and
// "ActionClassesByIPadActions" (element name -> class name) when its bundle has them; a name
// they do not list (or every name, without them) is looked up in the element-name table the
// kinds and actions fill when the library loads. An unknown name answers the empty string, so
// that nothing is made for it.
#pragma once

#include <string>

class KXiPadImporterHelper {
public:
    static std::string cardObjectClassNameForIPadObjectName(const std::string& name);
    static std::string actionClassNameForIPadActionName(const std::string& name);
    // The element name of a card-object class, or the empty string.
    static std::string iPadObjectNameForCardObjectClassName(const std::string& className);
};

// The table of action elements, filled like the card objects' (KXRegisterXMLElementClass).
void KXRegisterXMLActionElementClass(const std::string& elementName, const std::string& className);
