// "mailto:" URLs as the send-mail action keeps them: the URL is the action's only stored value,
// so its recipients and subject are read out of it and written back into it.
//
// Layout: "mailto:", the recipients joined with ", ", then, for a non-empty subject,
// "?subject=" and the subject; recipients and subject are percent-escaped in UTF-8. Writing
// escapes every character a mail URL may not carry literally in an address or a header value:
// besides blanks, controls and non-ASCII letters also "%", "&", "=", "?", "#" and "/", so that a
// subject such as "A&cc=x@y" stays one subject instead of adding a recipient. Reading removes the
// escapes, so URLs written by earlier versions (which left "&" and "#" of a subject as they
// were) read the same.
//
// Reading is lenient: a text that is no mail URL reads as one empty recipient, a broken escape
// (or escapes that do not decode to UTF-8) leaves that text as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The recipients of a URL's text: the text after "mailto:" (none without that prefix), cut at the
// first "?subject=" (in any case), unescaped and split at ", ". An empty text gives one empty
// recipient.
std::vector<std::string> KXMailURLAddresses(std::string_view absoluteString);
// The subject: the text after the first "?subject=" (in any case), unescaped; empty without one.
std::string KXMailURLSubject(std::string_view absoluteString);

// "mailto:" and the addresses joined with ", ", not escaped.
std::string KXMailURLAddressString(const std::vector<std::string>& addresses);
// The escaped URL text of recipients and subject ("?subject=" only for a non-empty subject).
// Nothing when a text is not UTF-8 or holds a NUL byte.
std::optional<std::string> KXMailURLString(const std::vector<std::string>& addresses, const std::string& subject);

// Percent escapes of the UTF-8 bytes of `text` for a mail URL (see above); nothing when the text
// is not UTF-8 or holds a NUL byte (no URL reader takes an escaped NUL back).
std::optional<std::string> KXMailURLEscaped(std::string_view text);
// `text` with its percent escapes removed; nothing when an escape is broken or the bytes are not
// UTF-8.
std::optional<std::string> KXMailURLUnescaped(std::string_view text);
