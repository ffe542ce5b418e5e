// Web, file-transfer, file and mail addresses in a text-view object's text become hypertext links
// of the stack, named by the address as written, whose click opens the address. The search runs
// over the whole text when it is set, and over the word around the caret when a word ends while
// the object is a text view's delegate. Each search makes at most one link: the first address.
//
// An address starts with a prefix in all lower or all upper case at the start of a word, goes on
// over the characters URLs allow, ends at the end of the text or at a word delimiter, and is at
// least seven characters long. Only what GLib's strict URI check takes becomes a link.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/text/AttributedString.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <array>
#include <glib.h>
#include <vector>

namespace {

struct LinkTables {
    // Prefixes grouped by length, shortest first.
    std::vector<std::pair<size_t, std::vector<std::u16string>>> prefixesByLength;
    // The scheme put before addresses that are written without one.
    std::vector<std::pair<std::u16string, std::string>> schemes;
    plat::CharacterSet delimiters;
    plat::CharacterSet allowedPunctuation;
};

std::u16string utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string upper(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return text;
}

const LinkTables& tables()
{
    static const LinkTables t = [] {
        LinkTables t;
        const std::array<const char*, 6> prefixes { "www.", "http://", "ftp.", "ftp://", "file://", "mailto:" };
        for (const char* prefix : prefixes) {
            for (const std::u16string& form : { utf16(prefix), upper(utf16(prefix)) }) {
                if (form.empty() || form.size() > 255) continue;
                auto group = std::find_if(t.prefixesByLength.begin(), t.prefixesByLength.end(),
                    [&](const auto& g) { return g.first == form.size(); });
                if (group == t.prefixesByLength.end())
                    group = t.prefixesByLength.insert(t.prefixesByLength.end(), { form.size(), {} });
                group->second.push_back(form);
            }
        }
        std::sort(t.prefixesByLength.begin(), t.prefixesByLength.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [prefix, scheme] : { std::pair { "www.", "http://" }, std::pair { "ftp.", "ftp://" } }) {
            t.schemes.emplace_back(utf16(prefix), scheme);
            t.schemes.emplace_back(upper(utf16(prefix)), scheme);
        }
        t.delimiters = plat::CharacterSet::characterSetWithCharactersInString(",!`'\"?;:()<>{}[]");
        t.allowedPunctuation = plat::CharacterSet::characterSetWithCharactersInString("$-_.+!*'(),;/?:@@=&");
        return t;
    }();
    return t;
}

bool isDelimiter(char16_t c)
{
    return plat::CharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(c)
        || tables().delimiters.characterIsMember(c);
}

bool isAllowed(char16_t c)
{
    return (c < 0xD800 || c > 0xDFFF) && (g_unichar_isalnum(c) || tables().allowedPunctuation.characterIsMember(c));
}

std::string utf8(std::u16string_view text)
{
    gchar* converted = g_utf16_to_utf8(
        reinterpret_cast<const gunichar2*>(text.data()), glong(text.size()), nullptr, nullptr, nullptr);
    std::string out = converted ? converted : "";
    g_free(converted);
    return out;
}

// One address at `p` (which moves past it and the delimiters after it), or nothing.
std::optional<std::string> scanLink(const std::u16string& s, uint64_t& p, uint64_t end, plat::Range* found)
{
    const std::optional<plat::Range> prefix = KXSystemTextView::rangeOfLinkPrefixAtIndex(p, s, end);
    if (!prefix) return std::nullopt;
    const uint64_t start = p;
    p = prefix->location + prefix->length;
    while (p < s.size() && isAllowed(s[p])) ++p;
    const uint64_t length = p - start;
    std::optional<std::string> address;
    if (length >= KXSystemTextView::minimumDetectableLinkLength() && (p == s.size() || isDelimiter(s[p]))) {
        const std::u16string_view written(s.data() + start, length);
        std::string scheme;
        for (const auto& [form, added] : tables().schemes)
            if (written.substr(0, form.size()) == form) scheme = added;
        address = scheme + utf8(written);
        if (found) *found = { start, length };
    }
    while (p < s.size() && isDelimiter(s[p])) ++p;
    return address;
}

} // namespace

std::optional<plat::Range> KXSystemTextView::rangeOfLinkPrefixAtIndex(
    uint64_t index, const std::u16string& string, uint64_t end)
{
    for (const auto& [length, prefixes] : tables().prefixesByLength) {
        if (index > string.size() || length > string.size() - index || index + length >= end) return std::nullopt;
        const std::u16string_view candidate(string.data() + index, length);
        if (std::find(prefixes.begin(), prefixes.end(), candidate) != prefixes.end())
            return plat::Range { index, length };
    }
    return std::nullopt;
}

std::optional<std::string> KXSystemTextView::firstQuorLinkInString(
    const std::u16string& s, plat::Range range, plat::Range* found)
{
    const uint64_t total = s.size();
    if (range.location > total) return std::nullopt;
    const uint64_t end = range.location + std::min(range.length, total - range.location);
    const uint64_t minimum = minimumDetectableLinkLength();
    uint64_t p = range.location;
    // A range that starts inside a word starts at the next word.
    if (p != 0 && p < total && !isDelimiter(s[p - 1]) && !isDelimiter(s[p]))
        while (p < total && !isDelimiter(s[p])) ++p;
    if (p < end && isDelimiter(s[p]))
        while (p < total && isDelimiter(s[p])) ++p;
    while (p < end && end - p >= minimum) {
        if (std::optional<std::string> address = scanLink(s, p, end, found)) return address;
        if (p >= end || end - p < minimum) break;
        // The rest of the word, then the delimiters after it.
        const uint64_t wordStart = p;
        while (p < total && !isDelimiter(s[p])) ++p;
        if (p == wordStart) break;
        if (p < end) {
            const uint64_t delimiterStart = p;
            while (p < total && isDelimiter(s[p])) ++p;
            if (p == delimiterStart) break;
        }
    }
    return std::nullopt;
}

void KXSystemTextView::checkForQuorLinksInString(const std::u16string& string, plat::Range range)
{
    plat::Range found;
    const std::optional<std::string> address = firstQuorLinkInString(string, range, &found);
    if (!address || address->empty() || !g_uri_is_valid(address->c_str(), G_URI_FLAGS_NONE, nullptr)) return;
    plat::Ref<KXURL> url = KXURL::URLWithString(*address);
    const std::string title = utf8(std::u16string_view(string.data() + found.location, found.length));
    // The root node's links (the stack's); a link of that name is left as it is.
    KXNode* root = this;
    while (root->quorParent()) root = root->quorParent();
    auto* container = plat::query<KXHypertextLinkContainerAttributes>(root);
    if (!container || title.empty() || container->linkWithTitle(title)) return;
    KXHypertextLink* link = container->addLinkWithTitle(title);
    KXActor* actor = link ? link->actor() : nullptr;
    if (!actor) return;
    // A mail address composes a mail, anything else opens a page.
    plat::Ref<KXGoToURLAction> action = KXGoToURLAction::actionWithURL(url.get());
    actor->addQuorActionForEvent(action.get(), KXActionEvent::click());
}

void KXSystemTextView::textViewWillInsertText(KXNonOpaqueTextView* view, const plat::Value& text)
{
    if (!view || !view->textStorage()) return;
    // A styled insertion counts by its characters.
    std::u16string inserted;
    if (text.isString()) {
        if (plat::Ref<plat::AttributedString> plain = plat::AttributedString::createWithUTF8(text.asString()))
            inserted = plain->characters();
    } else if (auto* styled = plat::objectCast<plat::AttributedString>(text.asObject())) {
        inserted = styled->characters();
    }
    if (inserted.empty()) return;
    plat::Ref<KXNonOpaqueTextView> keep(view);
    checkForQuorLinksBeforeInsertion(view->textStorage()->characters(), view->selectedRange(), inserted);
}

void KXSystemTextView::checkForQuorLinksBeforeInsertion(
    const std::u16string& string, plat::Range selection, const std::u16string& inserted)
{
    // A single character starts a search only when it ends a word; an empty text never does.
    if (inserted.empty() || (inserted.size() == 1 && !isDelimiter(inserted[0]))) return;
    // A selection that starts past the end of the string is no place in it (a view's own
    // selection never is): nothing would be inserted there.
    const uint64_t total = string.size();
    if (selection.location > total) return;
    const uint64_t location = selection.location;
    const uint64_t length = std::min<uint64_t>(selection.length, total - location);
    uint64_t b = location;
    while (b > 0 && isAllowed(string[b - 1])) --b;
    if (b > 0) --b;
    uint64_t f = location + length;
    while (f < total && isAllowed(string[f])) ++f;
    if (f < total) ++f;
    std::u16string future = string;
    future.replace(location, length, inserted);
    checkForQuorLinksInString(future, { b, f + inserted.size() - length - b });
}
