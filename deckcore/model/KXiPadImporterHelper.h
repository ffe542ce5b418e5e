// What the tablet import needs to know about the package's elements: which card-object class an
// object element names. The table holds the kinds this system reads and writes ("objImage",
// "objShape", "objText", "objButton", "objCelMovie", "objGIFMovie"); any other name answers the
// empty string, so that no object is made for it.
#pragma once

#include <string>

class KXiPadImporterHelper {
public:
    static std::string cardObjectClassNameForIPadObjectName(const std::string& name);
    // The element name of a card-object class of the table, or the empty string.
    static std::string iPadObjectNameForCardObjectClassName(const std::string& className);
};
