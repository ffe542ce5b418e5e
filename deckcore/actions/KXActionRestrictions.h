// The restrictions put on the program (printing, external links), as actions ask them: the
// application's restrictions manager answers and installs itself when the library loads; before
// that, the boolean user default of the restriction's name answers (false when unset).
//
// Main thread only.
#pragma once

#include <string>

using KXRestrictionStateLookup = bool (*)(const std::string& name);
void KXSetRestrictionStateLookup(KXRestrictionStateLookup lookup);
// Whether the named restriction is in force.
bool KXActionRestrictionState(const std::string& name);
