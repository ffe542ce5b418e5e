// Stack protection: the password change and its announcements, checking typed passwords, the
// salted one-way digest, and the earlier reversible digest read from old files.
#include "deckcore/model/KXStackProtection.h"

#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using Password = std::optional<std::string>;

// Records what a password change tells the stack's surroundings.
struct ChangeLog {
    // Kept in order of arrival, so a test can check the sequence as well as the values.
    std::vector<uint32_t> announced;
    int documentChanges = 0;
    KXStackProtectionChangeCallbacks callbacks()
    {
        // Both callbacks capture this, so the log must outlive every call made through them.
        return { [this](uint32_t change) { announced.push_back(change); }, [this] { ++documentChanges; } };
    }
};

TEST(StackProtection, PasswordChangesFollowTheTableOfStates)
{
    // The rows follow two rules. The flag ends up on exactly when the stack was not protected
    // before, by flag or digest; a digest exists afterwards exactly when a non-empty password was
    // given. Protection is either of the two. For "protected by its digest only, a password" the
    // flag stays off, but the new digest still protects.
    const struct {
        const char* row;
        bool flagBefore;
        Password passwordBefore; // given to setPassword before the change
        Password given;
        bool flagAfter;
        bool digestAfter;
        bool protectedAfter;
    } rows[] = {
        { "not protected, a password", false, std::nullopt, "secret", true, true, true },
        { "protected, none", true, "old", std::nullopt, false, false, false },
        { "protected, empty", true, "old", "", false, false, false },
        { "protected by its digest only, a password", false, "old", "secret", false, true, true },
        { "protected by its flag only, a password", true, std::nullopt, "secret", false, true, true },
        { "not protected, empty", false, std::nullopt, "", true, false, true },
        { "not protected, none", false, std::nullopt, std::nullopt, true, false, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        KXStackProtection protection;
        // The starting state is set before the log exists, so the log sees setQuorPassword alone.
        protection.setPassword(r.passwordBefore);
        protection.setStackProtected(r.flagBefore);
        ChangeLog log;
        protection.setQuorPassword(r.given, log.callbacks());
        EXPECT_EQ(protection.stackProtectedFlag(), r.flagAfter);
        EXPECT_EQ(protection.stackCompression().has_value(), r.digestAfter);
        EXPECT_EQ(protection.isStackProtected(), r.protectedAfter);
        // Every row announces 1 and then 2 and reports one document change, including the rows
        // that give no password.
        EXPECT_EQ(log.announced, (std::vector<uint32_t> { 1, 2 }));
        EXPECT_EQ(log.documentChanges, 1);

        // Which passwords open it now.
        const bool hasPassword = r.given && !r.given->empty();
        // Without a password, empty and absent input are both accepted, even where the flag still
        // marks the stack as protected, as in the last two rows.
        EXPECT_EQ(protection.isPasswordCorrect(""), !hasPassword);
        EXPECT_EQ(protection.isPasswordCorrect(std::nullopt), !hasPassword);
        EXPECT_EQ(protection.isPasswordCorrect("secret"), hasPassword);
        // Differs from the password only in case, so it fails in every row.
        EXPECT_FALSE(protection.isPasswordCorrect("Secret"));
    }
}

TEST(StackProtection, RecentPasswordShowsOnlyOnceTheStackIsOpen)
{
    KXStackProtection protection;
    ChangeLog log;
    protection.setQuorPassword("secret", log.callbacks());
    EXPECT_FALSE(protection.isPasswordCorrect("wrong"));
    EXPECT_TRUE(protection.isPasswordCorrect("secret"));
    EXPECT_EQ(protection.recentPassword(), std::nullopt); // still protected
    // An empty password given to a protected stack clears both flag and digest, which ends the
    // protection and lets recentPassword answer.
    protection.setQuorPassword("", log.callbacks());
    EXPECT_FALSE(protection.isStackProtected());
    EXPECT_EQ(protection.recentPassword(), "secret");
    // The empty text is kept as given and stays distinct from no password at all.
    EXPECT_EQ(protection.password(), "");
}

TEST(StackProtection, DigestIsSaltedOneWayAndSelfDescribing)
{
    const std::string password = "correct horse";
    std::optional<std::string> first = KXStackProtection::compressString(password);
    std::optional<std::string> second = KXStackProtection::compressString(password);
    // Stops here if either digest is missing, since both are dereferenced below.
    ASSERT_TRUE(first && second);
    // The parts are scheme, rounds, salt and hash, separated by dollar signs. 32 hex digits are 16
    // bytes of salt, and 64 are the 32 bytes of a SHA-256 result.
    EXPECT_TRUE(std::regex_match(*first, std::regex("pbkdf2-sha256\\$210000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << *first;
    EXPECT_NE(*first, *second); // a new salt each time
    EXPECT_EQ(first->find("correct"), std::string::npos);
    // Empty and absent passwords give no digest, so neither can protect a stack by digest.
    EXPECT_FALSE(KXStackProtection::compressString(""));
    EXPECT_FALSE(KXStackProtection::compressString(std::nullopt));

    // What a file holds opens the stack after reading, through the digest alone.
    KXStackProtection read;
    read.setStackCompression(*first);
    EXPECT_TRUE(read.isStackProtected());
    EXPECT_TRUE(read.isPasswordCorrect(password));
    EXPECT_FALSE(read.isPasswordCorrect("correct horsE"));
    EXPECT_FALSE(read.isPasswordCorrect(""));
    // A successful check does not fill in the password; only the digest is known.
    EXPECT_EQ(read.password(), std::nullopt);

    // An empty stored text is no digest.
    read.setStackCompression(std::string());
    EXPECT_FALSE(read.isStackProtected());
}

TEST(StackProtection, EarlierTenNumberDigestsStillOpenTheirStacks)
{
    // The documented constants fix the form: "a" (sum 97) gives these ten numbers.
    EXPECT_EQ(KXStackProtection::legacyDigest("a"), "99731179962589471223350239412551258711303259154");
    const std::string old = KXStackProtection::legacyDigest("secret");
    // Ten numbers are written without separators, so there is at least one digit for each, and
    // fifty digits allow five for each. The text for "a" above has 47.
    EXPECT_GE(old.size(), 10u);
    EXPECT_LE(old.size(), 50u);
    EXPECT_EQ(old.find_first_not_of("0123456789"), std::string::npos);

    KXStackProtection protection;
    protection.setStackCompression(old);
    EXPECT_TRUE(protection.isStackProtected());
    EXPECT_FALSE(protection.isPasswordCorrect(""));
    EXPECT_FALSE(protection.isPasswordCorrect("secreT"));
    EXPECT_TRUE(protection.isPasswordCorrect("secret"));

    // A new password never takes the old form.
    ChangeLog log;
    // The same password is set again, so only the form of the digest can differ.
    protection.setQuorPassword("secret", log.callbacks());
    EXPECT_TRUE(protection.stackCompression()->starts_with("pbkdf2-sha256$"));
}

TEST(StackProtection, MalformedStoredDigestsOpenToNothing)
{
    // Salt and hash have the right lengths and are valid hex digits, so the cases built from them
    // fail only for the part they alter.
    const std::string salt(32, 'a'), hash(64, 'b');
    const char* digits = "123456789"; // nine numbers' worth is too short for the old form
    // The last case passes its length because a plain C string would end at the first zero byte
    // and become empty, which counts as no digest.
    const std::string cases[] = {
        "pbkdf2-sha256$4000000000$" + salt + "$" + hash, // more rounds than a file may ask for
        "pbkdf2-sha256$0210000$" + salt + "$" + hash,
        "pbkdf2-sha256$210000$" + salt + "$" + hash.substr(2),
        "pbkdf2-sha256$210000$$" + hash,
        "pbkdf2-sha256$210000$" + salt + "$" + std::string(64, 'G'),
        "pbkdf2-sha256$210000",
        "sha1$1$aa$bb",
        digits,
        "12345678901234567890123456789012345678901234567890123", // longer than fifty digits
        std::string("\0\0\0", 3),
    };
    for (const std::string& digest : cases) {
        SCOPED_TRACE(digest);
        KXStackProtection protection;
        protection.setStackCompression(digest);
        // A digest that cannot be read still protects the stack. Treating it as absent would open
        // the stack to an empty password.
        EXPECT_TRUE(protection.isStackProtected());
        EXPECT_FALSE(protection.isPasswordCorrect(""));
        EXPECT_FALSE(protection.isPasswordCorrect("secret"));
    }
}

} // namespace
