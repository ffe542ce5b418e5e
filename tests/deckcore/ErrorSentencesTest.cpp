// Every error code whose alert texts are the "Alerts" table's has its own sentence in the core's
// table, naming the stack when the error carries its file, and something to do about it: none
// falls back to the platform's bare "The operation couldn't be completed" line.
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/errors/KXErrorCodes.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

TEST(ErrorSentences, EveryTableCodeHasItsOwnDescriptionAndSuggestion)
{
    const std::string path = "/home/ann/Trips/Lisbon Trip.stack";
    // The codes whose errors are made without their file, and the values their texts show.
    const std::set<int64_t> withoutFile
        = { KXInvalidEmailAddressErrorCode, KXAppleScriptErrorCode, KXAutosaveFailedErrorCode };
    std::map<std::string, int64_t> descriptions, suggestions;
    for (int64_t code : KXAlertsTableErrorCodes) {
        SCOPED_TRACE(code);
        plat::Ref<KXError> made = KXError::fileErrorWithKXCodeFilePath(code, path);
        plat::Dictionary info = made->userInfo();
        info.set(KXAdditionalInfo1ErrorKey, plat::Value("first line"));
        info.set(KXAdditionalInfo2ErrorKey, plat::Value("second line"));
        auto error = plat::make<KXError>(made->domain(), code, info);

        const std::optional<std::string> description = error->localizationForSuffix("Description");
        const std::optional<std::string> suggestion = error->localizationForSuffix("RecoverySuggestion");
        ASSERT_TRUE(description);
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(description->find("couldn't be completed"), std::string::npos) << *description;
        if (!withoutFile.count(code)) {
            EXPECT_NE(description->find("\"Lisbon Trip\""), std::string::npos) << *description;
        }
        EXPECT_TRUE(descriptions.emplace(*description, code).second)
            << "the same description as " << descriptions[*description] << ": " << *description;
        EXPECT_TRUE(suggestions.emplace(*suggestion, code).second)
            << "the same suggestion as " << suggestions[*suggestion] << ": " << *suggestion;
    }
}
