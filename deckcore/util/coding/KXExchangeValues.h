// Reading the plain values of the exchange form's attributes (numbers written with "%f" or "%d",
// flags written "1"/"0" or "YES"/"NO"), shared by the objects that read that form.
#pragma once

#include <optional>
#include <string>

// `text` without the white space (space, tab, CR, LF) at either end.
std::string KXExchangeTrimmed(const std::string& text);

// The number `text` holds, white space at the ends aside; nothing unless the whole of it is one
// finite number (in the C locale).
std::optional<double> KXExchangeFiniteNumber(const std::string& text);

// A flag: after leading white space, "Y", "y", "T" or "t" starts a true text, as does a finite
// non-zero number; anything else, and no text at all, is false.
bool KXExchangeBoolValue(const std::string* text);
