/*
 * Builds error objects and works out the texts they show. Several factories pass through
 * errorWithError, which makes a temporary error, asks it for its texts and stores the answers in a
 * new error's user info. Those texts come first from localizationForSuffix, which looks up a table
 * entry by code and fills its numbered placeholders from the user info; where the table has none,
 * the text getters fall back on other sources. KXPresentError hands a finished error to the
 * installed presenter or writes it to stderr.
 */
#include "deckcore/util/errors/KXError.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"

#include <array>
#include <atomic>
#include <cstdio>

QUOR_DEFINE_CLASS(KXError, "KXError")

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads a user-info value as text. A missing key and a null value both give nothing, while a value
// that is not a string is shown by its description, so a number can still fill a placeholder.
std::optional<std::string> userInfoText(const plat::Dictionary& info, const char* key)
{
    const plat::Value* v = info.find(key);
    if (!v || v->isNull()) return std::nullopt;
    return v->isString() ? v->asString() : v->description();
}

} // namespace

std::string KXFileURLWithPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // Taking bytes as unsigned keeps c >> 4 within 0 to 15 for UTF-8 bytes above 127. A space
    // (0x20) becomes "%20", and the bytes C3 A9 become "%C3%A9".
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Undoes KXFileURLWithPath and also accepts the short "file:/path" form, a "localhost" host and a
// query or fragment, which is cut off. Cutting happens before decoding, so an encoded "%3F" stays
// in the path as a question mark.
std::string KXPathOfFileURL(const std::string& url)
{
    std::string rest;
    if (url.compare(0, 7, "file://") == 0)
        rest = url.substr(7);
    else if (url.compare(0, 5, "file:") == 0)
        rest = url.substr(5);
    else
        return {};
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    if (rest.empty() || rest.front() != '/') return {}; // another host
    if (size_t end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // A percent sign without two hex digits after it is kept as it stands. For "%2f" the
        // digits give 2 * 16 + 15 = 47, a slash, and i skips both.
        if (rest[i] == '%' && i + 2 < rest.size() && digit(rest[i + 1]) >= 0 && digit(rest[i + 2]) >= 0) {
            path += char(digit(rest[i + 1]) * 16 + digit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

KXError::KXError(std::string domain, int64_t code, plat::Dictionary userInfo)
    : domain_(std::move(domain))
    , code_(code)
    , userInfo_(std::move(userInfo))
{
}

plat::Ref<KXError> KXError::fileErrorWithKXCodeURL(int64_t code, const std::string& url)
{
    plat::Dictionary info;
    if (!url.empty()) {
        info.set(KXURLErrorKey, plat::Value(url));
        std::string path = KXPathOfFileURL(url);
        if (!path.empty()) info.set(KXFilePathErrorKey, plat::Value(path));
    }
    // Code 9999 still gets the platform's domain and 10000 the specific one. The plain error holds
    // only the URL and path; errorWithError adds the texts, which may name that path.
    KXError plain(code > 9999 ? KXSpecificErrorDomain : KXCocoaErrorDomain, code, std::move(info));
    return errorWithError(plain.error());
}

plat::Ref<KXError> KXError::fileErrorWithKXCodeFilePath(int64_t code, const std::string& path)
{
    return fileErrorWithKXCodeURL(code, path.empty() ? std::string() : KXFileURLWithPath(path));
}

plat::Ref<KXError> KXError::errorWithKXCode(int64_t code) { return fileErrorWithKXCodeURL(code, {}); }

plat::Ref<KXError> KXError::errorWithError(const KXError& error) { return errorWithError(error.error()); }

plat::Ref<KXError> KXError::errorWithError(const plat::Error& error)
{
    // The probe keeps the original user info while info, a separate copy, takes the answers, so
    // storing one text cannot change how the next is worked out. Options are stored again as an
    // array of strings, whatever their elements were before.
    auto probe = plat::make<KXError>(error);
    plat::Dictionary info = error.userInfo;
    info.set(KXLocalizedDescriptionKey, plat::Value(probe->localizedDescription()));
    if (auto reason = probe->localizedFailureReason()) info.set(KXLocalizedFailureReasonErrorKey, plat::Value(*reason));
    if (auto suggestion = probe->localizedRecoverySuggestion())
        info.set(KXLocalizedRecoverySuggestionErrorKey, plat::Value(*suggestion));
    if (auto options = probe->localizedRecoveryOptions()) {
        plat::Array titles;
        for (const std::string& title : *options) titles.push_back(plat::Value(title));
        info.set(KXLocalizedRecoveryOptionsErrorKey, plat::Value(std::move(titles)));
    }
    return plat::make<KXError>(error.domain, error.code, std::move(info));
}

plat::Ref<KXError> KXError::appleScriptErrorWithDictionary(const plat::Dictionary&)
{
    // Both texts sit under the keys behind %8$@ and %9$@, so a table text for this code can
    // include them without quotes.
    plat::Dictionary info;
    info.set(KXAdditionalInfo1ErrorKey, plat::Value(KXAlertsText("NBA_RunAppleScript_Error_MessageText")));
    info.set(KXAdditionalInfo2ErrorKey, plat::Value(KXAlertsText("NBA_RunAppleScript_Error_DescriptionText")));
    return plat::make<KXError>(KXSpecificErrorDomain, KXAppleScriptFailedErrorCode, std::move(info));
}

plat::Ref<KXError> KXError::cantOpenFileErrorWithFileName(const std::string& fileName)
{
    plat::Bundle* main = plat::Bundle::mainBundle();
    // Without a main bundle the English key itself serves as the text, so the "%@" for the file
    // name is still there to fill.
    auto text = [&](const std::string& key) { return main ? main->localizedStringForKey(key, {}, {}) : key; };
    plat::Dictionary info;
    info.set(KXLocalizedDescriptionKey,
        plat::Value(plat::format(text("Cannot add the file \"%@\" to the card."), { plat::Value(fileName) })));
    info.set(KXLocalizedRecoverySuggestionErrorKey,
        plat::Value(text("The file may be damaged or its type might not be supported. Select another file and "
                         "try again.")));
    return plat::make<KXError>(KXSpecificErrorDomain, KXCannotAddFileErrorCode, std::move(info));
}

plat::Error KXError::error() const
{
    plat::Error e;
    e.domain = domain_;
    e.code = code_;
    e.userInfo = userInfo_;
    return e;
}

std::optional<std::string> KXError::localizationForSuffix(const std::string& suffix) const
{
    char number[32];
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(code_));
    // Code 20005 with the suffix "Description" gives the key "Err20005-Description".
    std::string key = std::string("Err") + number + "-" + suffix;
    std::string text = KXAlertsText(key);
    if (text.empty() || text == key) return std::nullopt;

    // Values are looked up only for the placeholders the text names.
    auto valueFor = [&](int n) -> std::string {
        auto path = userInfoText(userInfo_, KXFilePathErrorKey);
        switch (n) {
        case 1: {
            auto v = userInfoText(userInfo_, KXDisplayNameErrorKey);
            return v ? quoted(*v) : std::string();
        }
        case 2: {
            if (!path || path->empty()) return {};
            std::string name = plat::filepath::lastComponent(*path);
            // "/a/My Trip.stack" gives "My Trip" in quotes; only this extension is removed, so
            // "Photo.png" stays whole.
            if (plat::filepath::extension(name) == "stack") name = plat::filepath::deletingExtension(name);
            return quoted(name);
        }
        case 3: {
            if (!path || path->empty()) return {};
            return quoted(plat::filepath::lastComponent(plat::filepath::parent(*path)));
        }
        case 4:
        case 5:
        case 6:
        case 7: {
            static const std::array<const char*, 4> keys
                = { KXVolumeNameErrorKey, KXFileTypeErrorKey, KXURLTypeErrorKey, KXEncodingErrorKey };
            // Numbers 4 to 7 index the array from 0, so the order of the keys is part of the
            // table's format.
            auto v = userInfoText(userInfo_, keys[size_t(n - 4)]);
            return v ? quoted(*v) : std::string();
        }
        case 8:
            return userInfoText(userInfo_, KXAdditionalInfo1ErrorKey).value_or("");
        case 9:
            return userInfoText(userInfo_, KXAdditionalInfo2ErrorKey).value_or("");
        case 10: {
            plat::Bundle* main = plat::Bundle::mainBundle();
            return main ? plat::filepath::deletingExtension(plat::filepath::lastComponent(main->bundlePath()))
                        : std::string();
        }
        }
        return {};
    };

    // One pass over the table text, so that a value put in is never searched again.
    std::string filled;
    filled.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            size_t j = i + 1;
            int n = text[j++] - '0';
            // A 1 followed by 0 is read as ten before the "$@" check, otherwise "%10$@" would not
            // match. Sequences such as "%12$@" or "%1" fail the check and are copied unchanged.
            if (n == 1 && j < text.size() && text[j] == '0') {
                n = 10;
                ++j;
            }
            if (j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') {
                filled += valueFor(n);
                i = j + 2;
                continue;
            }
        }
        filled += text[i++];
    }
    return filled;
}

std::string KXError::localizedDescription() const
{
    if (auto text = localizationForSuffix("Description")) return *text;
    return error().description();
}

// An empty optional from the table lookup is the cue to try the user info. The fallback takes
// strings only, unlike userInfoText, so other value types give nothing.
std::optional<std::string> KXError::tableTextElseUserInfo(const char* suffix, const char* userInfoKey) const
{
    if (auto text = localizationForSuffix(suffix)) return text;
    if (!KXSystem::sharedSystem()->isTigerOrGreater()) return std::nullopt;
    const plat::Value* v = userInfo_.find(userInfoKey);
    return v && v->isString() ? std::optional<std::string>(v->asString()) : std::nullopt;
}

std::optional<std::string> KXError::localizedFailureReason() const
{
    return tableTextElseUserInfo("FailureReason", KXLocalizedFailureReasonErrorKey);
}

std::optional<std::string> KXError::localizedRecoverySuggestion() const
{
    return tableTextElseUserInfo("RecoverySuggestion", KXLocalizedRecoverySuggestionErrorKey);
}

std::optional<std::vector<std::string>> KXError::localizedRecoveryOptions() const
{
    if (!KXSystem::sharedSystem()->isTigerOrGreater()) return std::nullopt;
    const plat::Value* v = userInfo_.find(KXLocalizedRecoveryOptionsErrorKey);
    if (!v || !v->isArray()) return std::nullopt;
    std::vector<std::string> titles;
    // Every element yields one title, even one that is not a string, so the button positions still
    // match the option indexes given to the recovery attempter.
    for (const plat::Value& title : v->asArray())
        titles.push_back(title.isString() ? title.asString() : title.description());
    return titles;
}

plat::Object* KXError::recoveryAttempter() const
{
    const plat::Value* v = userInfo_.find(KXRecoveryAttempterErrorKey);
    return v && v->isObject() ? v->asObject() : nullptr;
}

std::string KXError::description() const
{
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}

// The pointer test only saves work: two separate errors with the same domain, code and user info
// are equal too.
bool KXError::isEqual(const plat::Object* other) const
{
    auto* e = plat::objectCast<KXError>(other);
    return e && (e == this || (e->domain_ == domain_ && e->code_ == code_ && e->userInfo_ == userInfo_));
}

// MARK: Presenting from below the application layer

namespace {
// Constant-initialized, so the error manager may install itself from a static initializer of
// any translation unit, in any order.
constinit std::atomic<KXErrorPresenterFunction> errorPresenter { nullptr };
}

void KXSetErrorPresenter(KXErrorPresenterFunction presenter) { errorPresenter.store(presenter); }

void KXPresentError(KXError* error)
{
    if (!error) return;
    // One load into a local variable keeps the tested pointer and the called one the same even if
    // another thread installs a presenter in between.
    if (KXErrorPresenterFunction presenter = errorPresenter.load()) {
        presenter(error);
        return;
    }
    std::fprintf(stderr, "%s\n", error->description().c_str());
}
