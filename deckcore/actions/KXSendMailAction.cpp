/*
 * Opens a mail URL when run, and lets the recipients and the subject be edited separately although
 * the URL is the only place they are kept. Reading either one parses the URL; changing either one
 * builds a new URL from the new part and the current other part. The plain setters only swap the
 * URL, while the setQuor methods and setURL wrap the change in KXChangeActionSetting, which gets
 * the undo step and the attributes to announce. An action is valid as long as a first recipient
 * can be read from its URL.
 */
#include "deckcore/actions/KXSendMailAction.h"

#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXMailURL.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/Format.h"
#include "platform/ui/URLOpener.h"

#include <glib.h>

namespace {

// This text is both the key registered for loading and the one added to the stored keys, so
// changing it would leave the URL of existing documents unread.
constexpr const char* kSendMailActionURLKey = "URL";
constexpr const char* kSendMailActionBookAuthorDocumentType = "KXiBooksAuthorDocumentType";
constexpr int64_t kInvalidEmailAddressErrorCode = 20004;

bool hasControlCharacters(const std::string& text)
{
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would compare as -61, and every
    // address with a non-ASCII letter would be refused.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

struct KXSendMailActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSendMailAction;
        c.setFactory([]() -> plat::Object* { return new KXSendMailAction(); });
        c.adopt(KXSendMailActionAttributes::protocol());
        // Loading assigns the member directly rather than through setURL, so it makes no undo
        // step. A null value leaves the URL as it is.
        c.key<A>(
            kSendMailActionURLKey, [](const A& a) { return a.URL_ ? plat::Value(a.URL_.get()) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // A URL, or its text as older files may hold it.
                if (auto* url = value.asObject<KXURL>())
                    a.URL_ = url;
                else if (value.isString())
                    a.URL_ = KXURL::URLWithString(value.asString());
                else if (!value.isNull())
                    plat::log("KXSendMailAction: stored \"URL\" is no URL, left out");
            });
    }
};

QUOR_DEFINE_CLASS(KXSendMailAction, "KXSendMailAction", &KXSendMailActionStoring::configure)

KXSendMailAction::~KXSendMailAction() = default;

// MARK: The URL

void KXSendMailAction::setURL(KXURL* url)
{
    // Covers the same object, two nulls and equal URLs, so none of these leaves an empty undo
    // step.
    if (url == URL_.get() || (url && URL_ && url->isEqual(URL_.get()))) return;
    // The undo closure holds this reference and the old URL, so both outlive the edit. Undo runs
    // through setURL again and is thereby handled as a change of its own.
    plat::Ref<KXSendMailAction> keep(this);
    // The recipients are read out of the URL: its change is a change of validity too.
    KXChangeActionSetting(
        this, "Change Action URL", [keep, old = URL_] { keep->setURL(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXURLAttribute::protocol() }, [&] { URL_ = url; });
}

// Neither announces nor registers undo; callers that need this run it inside the change closure of
// KXChangeActionSetting.
void KXSendMailAction::replaceURLWithString(const std::string& text) { URL_ = KXURL::URLWithString(text); }

// MARK: Recipients and subject

std::vector<std::string> KXSendMailAction::emailAddresses() const
{
    if (!URL_) return {};
    return KXMailURLAddresses(URL_->absoluteString());
}

std::string KXSendMailAction::emailAddress() const
{
    // Empty both without a URL and without recipients, which is what makes isValid false in either
    // case.
    std::vector<std::string> addresses = emailAddresses();
    return addresses.empty() ? std::string() : addresses.front();
}

std::string KXSendMailAction::emailSubject() const
{
    if (!URL_) return {};
    return KXMailURLSubject(URL_->absoluteString());
}

void KXSendMailAction::setEmailAddresses(const std::vector<std::string>& addresses)
{
    // Compared with the list parsed from the URL, so an equal list keeps the present URL object.
    if (addresses == emailAddresses()) return;
    // The subject has to be passed along, because the new URL replaces the old one whole. No value
    // means the text could not be built, and the old URL stays.
    std::optional<std::string> text = KXMailURLString(addresses, emailSubject());
    if (!text) {
        plat::log("KXSendMailAction: a recipient is no UTF-8 text, left as it was");
        return;
    }
    replaceURLWithString(*text);
}

void KXSendMailAction::setEmailSubject(const std::string& subject)
{
    if (subject == emailSubject()) return;
    // The mirror of setEmailAddresses: here the recipients are carried over and the subject is
    // new.
    std::optional<std::string> text = KXMailURLString(emailAddresses(), subject);
    if (!text) {
        plat::log("KXSendMailAction: the subject is no UTF-8 text, left as it was");
        return;
    }
    replaceURLWithString(*text);
}

// MARK: Editing

void KXSendMailAction::changeAddressesUndoably(const char* undoName, const std::vector<std::string>& addresses)
{
    plat::Ref<KXSendMailAction> keep(this);
    // Undo always goes through the list setter, even after a single-address edit: replacing a, b
    // by c has to bring back both a and b. The old list is read before the change closure runs.
    KXChangeActionSetting(
        this, undoName, [keep, old = emailAddresses()] { keep->setQuorEmailAddresses(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXEmailAddressesAttribute::protocol() },
        [&] { setEmailAddresses(addresses); });
}

void KXSendMailAction::setQuorEmailAddress(const std::string& address)
{
    // A refused address changes nothing but error_, which carries the text so that it can be
    // shown. An accepted one clears the error of an earlier attempt.
    if (!isEmailAddressValid(address)) {
        error_ = plat::make<KXError>(KXSpecificErrorDomain, kInvalidEmailAddressErrorCode,
            plat::Dictionary({ { KXAdditionalInfo1ErrorKey, plat::Value(address) } }));
        return;
    }
    error_ = nullptr;
    // The address replaces the whole list; it is not added to it.
    changeAddressesUndoably("Set Email Address", { address });
}

void KXSendMailAction::setQuorEmailAddresses(const std::vector<std::string>& addresses)
{
    // Undo of either address setter passes here as well, so it also clears an error left by a
    // refused address.
    error_ = nullptr;
    changeAddressesUndoably("Set Email Addresses", addresses);
}

void KXSendMailAction::setQuorEmailSubject(const std::string& subject)
{
    // As with the addresses, the old subject is captured before the edit, and undo goes back
    // through this method.
    plat::Ref<KXSendMailAction> keep(this);
    KXChangeActionSetting(
        this, "Set Email Subject", [keep, old = emailSubject()] { keep->setQuorEmailSubject(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXEmailSubjectAttribute::protocol() },
        [&] { setEmailSubject(subject); });
}

bool KXSendMailAction::isEmailAddressValid(const std::string& address) const
{
    // A control character is no part of an address (a line break would reach the mail's header).
    if (hasControlCharacters(address)) return false;
    // The address is tested inside the complete URL it would produce, current subject included. An
    // address that cannot be encoded comes back as empty text and is refused before GLib parses
    // anything.
    const std::string text = URLStringForEmailAddresses({ address });
    return !text.empty() && g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

std::string KXSendMailAction::URLAddressStringForEmailAddresses(const std::vector<std::string>& addresses) const
{
    return KXMailURLAddressString(addresses);
}

std::string KXSendMailAction::URLStringForEmailAddresses(const std::vector<std::string>& addresses) const
{
    // Turns a failed build into empty text, which isEmailAddressValid relies on.
    return KXMailURLString(addresses, emailSubject()).value_or(std::string());
}

// MARK: Running

bool KXSendMailAction::isValid() const { return !emailAddress().empty(); }

void KXSendMailAction::startInContext(KXActionExecutionContext*)
{
    // Listeners may drop their last reference when told of the finish, so the action holds itself
    // until the method returns.
    plat::Ref<KXSendMailAction> keep(this);
    // Whether a mail program took it is not reported: the run ends either way.
    if (URL_ && !plat::openURL(URL_->absoluteString()))
        plat::log("KXSendMailAction: no mail program took the mail URL");
    notifyDidFinish();
}

// MARK: Storing and web export

std::vector<std::string> KXSendMailAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    // Added to the base's keys, not in place of them; without this the URL would be missing from
    // the stored form.
    extraAppendKeys(keys, { extraKeyForMultiRepresentations(kSendMailActionURLKey) });
    return keys;
}

bool KXSendMailAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != kSendMailActionBookAuthorDocumentType;
}

plat::Value KXSendMailAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    // Whatever the base returns instead of a dictionary is passed on untouched, since the mail
    // entries could not be set on it.
    if (!representation.isDictionary()) return representation;
    // Two recipients become [{"email": a}, {"email": b}]; with none, the key is still written with
    // an empty array.
    plat::Array addresses;
    for (const std::string& address : emailAddresses())
        addresses.push_back(plat::Value::dict({ { "email", plat::Value(address) } }));
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("subject", emailSubject());
    dictionary.set("addresses", plat::Value(std::move(addresses)));
    return representation;
}
