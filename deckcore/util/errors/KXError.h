// The system's error object: domain, code and user info, whose description, failure reason
// and recovery suggestion come from the strings table "Alerts" of the running program first,
// under the keys "Err<code>-Description", "Err<code>-FailureReason" and
// "Err<code>-RecoverySuggestion". The texts may name values of the user info with the
// placeholders "%1$@" to "%10$@" (see `localizationForSuffix`).
//
// Codes above 9999 are the system's own (KXSpecificErrorDomain); lower codes are the
// platform's ("NSCocoaErrorDomain"). Code 10001 means the user cancelled: never shown.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Domains. A name the platform defines is the platform's constant here (an alias), never a second
// spelling of it.
inline constexpr const char* KXCocoaErrorDomain = plat::CocoaErrorDomain;
inline constexpr const char* KXSpecificErrorDomain = "KXSpecificErrorDomain";
inline constexpr const char* KXCompatibilityErrorDomain = "KXCompatibilityErrorDomain";
inline constexpr const char* KXWebCamDataProviderErrorDomain = "WebCamDataProviderErrorDomain";

// User-info keys: the platform's (aliases), then the system's own.
inline constexpr const char* KXUnderlyingErrorKey = plat::UnderlyingErrorKey;
inline constexpr const char* KXLocalizedDescriptionKey = plat::LocalizedDescriptionKey;
inline constexpr const char* KXLocalizedFailureReasonErrorKey = plat::LocalizedFailureReasonKey;
inline constexpr const char* KXLocalizedRecoverySuggestionErrorKey = plat::LocalizedRecoverySuggestionKey;
inline constexpr const char* KXLocalizedRecoveryOptionsErrorKey = plat::LocalizedRecoveryOptionsKey;
inline constexpr const char* KXRecoveryAttempterErrorKey = plat::RecoveryAttempterKey;
inline constexpr const char* KXStringEncodingErrorKey = plat::StringEncodingErrorKey;
inline constexpr const char* KXURLErrorKey = plat::URLErrorKey;
inline constexpr const char* KXFilePathErrorKey = plat::FilePathErrorKey;
inline constexpr const char* KXDisplayNameErrorKey = "KXDisplayName";
inline constexpr const char* KXFolderNameErrorKey = "KXFolderName";
inline constexpr const char* KXVolumeNameErrorKey = "KXVolumeName";
inline constexpr const char* KXFileTypeErrorKey = "KXFileType";
inline constexpr const char* KXURLTypeErrorKey = "KXURLType";
inline constexpr const char* KXEncodingErrorKey = "KXEncoding";
inline constexpr const char* KXAdditionalInfo1ErrorKey = "KXAdditionalInfo1";
inline constexpr const char* KXAdditionalInfo2ErrorKey = "KXAdditionalInfo2";
inline constexpr const char* KXCompatibilityDocumentVersionKey = "KXCompatibilityDocumentVersion";
inline constexpr const char* KXCompatibilityMinVersionKey = "KXCompatibilityMinVersion";
inline constexpr const char* KXCompatibilityMaxVersionKey = "KXCompatibilityMaxVersion";
inline constexpr const char* KXUserCancelledImportKey = "KXUserCancelledImport";

// Codes this layer gives meaning to.
enum : int64_t {
    KXUserCancelledErrorCode = 10001,
    KXAppleScriptFailedErrorCode = 20005,
    KXCannotAddFileErrorCode = 20516,
    KXWebCamGenericErrorCode = 590033,
    KXWebCamMissingDatabaseErrorCode = 590035,
};

class KXError : public plat::Object {
    QUOR_OBJECT(KXError, plat::Object)
public:
    KXError() = default;
    KXError(std::string domain, int64_t code, plat::Dictionary userInfo = {});
    explicit KXError(const plat::Error& error)
        : KXError(error.domain, error.code, error.userInfo)
    {
    }

    // MARK: Making errors (each carries its texts in the user info, see `errorWithError`)
    // KXSpecificErrorDomain above 9999, else "NSCocoaErrorDomain". A URL goes under "NSURL"
    // and, for a file URL, its path under "NSFilePath".
    static plat::Ref<KXError> fileErrorWithKXCodeURL(int64_t code, const std::string& url);
    // The same with a file URL made from the path (none when the path is empty).
    static plat::Ref<KXError> fileErrorWithKXCodeFilePath(int64_t code, const std::string& path);
    static plat::Ref<KXError> errorWithKXCode(int64_t code);
    // The same domain, code and user info, plus under the four text keys the texts such an
    // error answers (each only when there is one).
    static plat::Ref<KXError> errorWithError(const plat::Error& error);
    static plat::Ref<KXError> errorWithError(const KXError& error);
    // Code 20005 with the "Alerts" texts of the failed script's message and description.
    static plat::Ref<KXError> appleScriptErrorWithDictionary(const plat::Dictionary& scriptError);
    // Code 20516: the file cannot be added to a card.
    static plat::Ref<KXError> cantOpenFileErrorWithFileName(const std::string& fileName);

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    const plat::Dictionary& userInfo() const { return userInfo_; }
    // As the platform's error value.
    plat::Error error() const;

    // MARK: Texts
    // The "Alerts" text under "Err<code>-<suffix>" with its placeholders filled, or nothing
    // when the table has no text for the key (an empty text, or the key itself, count as none).
    // The placeholders, each replaced wherever it occurs in the table text (values put in are
    // never searched again):
    //   %1$@  "KXDisplayName", in double quotes
    //   %2$@  the file name of "NSFilePath", without a ".stack" extension, in double quotes
    //   %3$@  the name of the folder holding "NSFilePath", in double quotes
    //   %4$@ .. %7$@  "KXVolumeName", "KXFileType", "KXURLType", "KXEncoding", in double quotes
    //   %8$@, %9$@  "KXAdditionalInfo1", "KXAdditionalInfo2", as they are
    //   %10$@ the main bundle's file name without its extension
    // A placeholder without a value becomes the empty string.
    std::optional<std::string> localizationForSuffix(const std::string& suffix) const;
    // The table text, else the platform's description.
    std::string localizedDescription() const;
    // The table text, else the user info's (on Tiger-level systems and later).
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;
    // The user info's button titles (keys of the "Alerts" table), or nothing.
    std::optional<std::vector<std::string>> localizedRecoveryOptions() const;
    // The object under "NSRecoveryAttempter", or null.
    plat::Object* recoveryAttempter() const;

    std::string description() const override;
    bool isEqual(const plat::Object* other) const override;

private:
    // The table text under the suffix, else (on Tiger-level systems and later) the user info's
    // text under the key.
    std::optional<std::string> tableTextElseUserInfo(const char* suffix, const char* userInfoKey) const;

    std::string domain_;
    int64_t code_ = 0;
    plat::Dictionary userInfo_;
};

// "file://" URLs and paths, percent-encoded as URLs carry them.
std::string KXFileURLWithPath(const std::string& path);
// The path of a file URL, or empty for other URLs.
std::string KXPathOfFileURL(const std::string& url);

// Showing an error to the user from code below the application layer. The error manager
// (deckcore/app) installs itself as the presenter when the library loads; until one is
// installed, or in a build without it, the error is written to the log instead.
using KXErrorPresenterFunction = void (*)(KXError* error);
void KXSetErrorPresenter(KXErrorPresenterFunction presenter);
void KXPresentError(KXError* error);
