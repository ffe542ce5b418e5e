// Reading the plain values of the exchange form's attributes (numbers written with "%f" or "%d",
// flags written "1"/"0" or "YES"/"NO"), shared by the objects that read that form.
#pragma once

#include "platform/runtime/Object.h"

#include <optional>
#include <string>

struct KXXMLElement;
namespace plat {
class AttributedString;
}

// `text` without the white space (space, tab, CR, LF) at either end.
std::string KXExchangeTrimmed(const std::string& text);

// The number `text` holds, white space at the ends aside; nothing unless the whole of it is one
// finite number (in the C locale).
std::optional<double> KXExchangeFiniteNumber(const std::string& text);

// A flag: after leading white space, "Y", "y", "T" or "t" starts a true text, as does a finite
// non-zero number; anything else, and no text at all, is false.
bool KXExchangeBoolValue(const std::string* text);

// A styled text in the exchange form: its keyed archive, base64, in the element's "archive"
// attribute. Nothing is set for a text that cannot be archived.
void KXExchangeSetStyledTextArchive(KXXMLElement& element, const plat::AttributedString& text);
// The styled text of the element's "archive" attribute; null when it is missing or holds no
// styled text (only the classes of styled text are read from it).
plat::Ref<plat::AttributedString> KXExchangeStyledTextArchive(const KXXMLElement& element);
