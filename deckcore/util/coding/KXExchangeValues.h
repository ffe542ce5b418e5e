// Reading the plain values of the exchange form's attributes (numbers written with "%f" or "%d",
// flags written "1"/"0" or "YES"/"NO"), shared by the objects that read that form.
#pragma once

#include "platform/runtime/Object.h"

#include <optional>
#include <string>
#include <vector>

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

// MARK: Writing and reading the model's plain values

// "1" or "0".
const char* KXExchangeFlag(bool flag);
// The number in a printf format of one floating-point conversion ("%.1f"), always with a point
// as decimal separator, whatever the locale.
std::string KXExchangeFormat(const char* format, double value);
// The number of an attribute: 0 when it is absent, not a number or not finite.
double KXExchangeNumber(const std::string* text);
// The text split at ",", each part read as by `KXExchangeNumber`; nothing for no text.
std::vector<double> KXExchangeNumberList(const std::string* text);
// An element holding `text` as its string value.
KXXMLElement KXExchangeTextElement(const char* name, const std::string& text);
// The string value of the first child of that name, empty when there is none.
std::string KXExchangeChildText(const KXXMLElement& element, const char* name);
// The attribute of the first child of that name, or null.
const std::string* KXExchangeChildAttribute(const KXXMLElement& element, const char* child, const char* attribute);
