// The lock an author may put on a stack: a password of their own. The stack keeps a digest of
// the password, never the password itself, in its file; it answers whether it is protected,
// checks a typed password against the digest and remembers the last password that passed. The
// stack owns one KXStackProtection and offers its operations as its own.
//
// The digest is a salted, slow, one-way hash, written as self-describing text:
//
//   pbkdf2-sha256$<rounds>$<salt, hex>$<hash, hex>
//
// (PBKDF2 with HMAC-SHA256 through OpenSSL's libcrypto, DigestRounds rounds, a random 16-byte salt
// per digest, a 32-byte hash). Nothing of the password can be read back from it, and two stacks
// with the same password have different digests. Stacks saved by earlier versions hold a
// reversible form instead, ten numbers below 65536 written in decimal one after another; a
// password is checked against that form only where a file holds it, and no new digest ever takes
// it. Comparisons take the same time whatever the first difference.
//
// The password and the recent password live in memory only, as long as the stack, and are wiped
// when replaced or dropped; nothing here logs or stores them in the clear.
//
// Main thread only, like the stack.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What a change of the password tells the stack's surroundings; the stack wires both.
struct KXStackProtectionChangeCallbacks {
    // The attribute KXStackPasswordAttribute will change (1) or did change (2).
    std::function<void(uint32_t change)> announce;
    // The document records one done change in its change count, so it counts as edited.
    std::function<void()> documentDidChange;
};

class KXStackProtection {
public:
    // Rounds of new digests. A check costs one derivation (a few tenths of a second at most), which
    // a person typing a password does not notice and a guesser pays for every guess.
    static constexpr uint32_t DigestRounds = 210000;
    // Stored digests asking for more rounds are refused rather than computed: a file must not be
    // able to hang the program.
    static constexpr uint32_t MaximumDigestRounds = 10000000;
    // The earlier, reversible form: ten steps of (state × multiplier + unit + addend) mod
    // modulus, the state starting as the sum of the password's UTF-16 code units mod 65536.
    static constexpr uint32_t LegacyMultiplier = 40503;
    static constexpr uint32_t LegacyAddend = 12345;
    static constexpr uint32_t LegacyModulus = 65521;

    KXStackProtection() = default;
    ~KXStackProtection();
    KXStackProtection(const KXStackProtection&) = delete;
    KXStackProtection& operator=(const KXStackProtection&) = delete;

    // The user-level change (undo is not registered): will-change is announced, the protected
    // flag becomes the opposite of what isStackProtected answered, the password and digest are
    // set (setPassword), the document counts one change, did-change is announced.
    //
    //   before         password        flag after  digest after  isStackProtected after
    //   not protected  not empty       YES         digest        YES
    //   protected      none or empty   NO          none          NO
    //   protected      not empty       NO          digest        YES
    //   not protected  none or empty   YES         none          YES
    void setQuorPassword(const std::optional<std::string>& password, const KXStackProtectionChangeCallbacks& callbacks);
    // Keeps the password and replaces the digest by a new digest of it (none for none or an empty
    // password). No announcement, no undo.
    void setPassword(const std::optional<std::string>& password);
    // The last password given to setPassword.
    const std::optional<std::string>& password() const { return password_; }

    // With a digest: whether `password` is the one it was made from (none or empty never is).
    // Without: whether `password` is none or empty. A correct password becomes the recent one.
    bool isPasswordCorrect(const std::optional<std::string>& password);

    // The flag is set or there is a digest.
    bool isStackProtected() const { return isStackProtected_ || stackCompression_.has_value(); }
    // The flag only (stored under "_isStackProtected").
    bool stackProtectedFlag() const { return isStackProtected_; }
    void setStackProtected(bool flag) { isStackProtected_ = flag; }

    // None while the stack is protected; otherwise the last password isPasswordCorrect accepted.
    std::optional<std::string> recentPassword() const;
    void setRecentPassword(const std::string& password);

    // The digest as stored under "stackCompression". Setting an empty text means no digest.
    const std::optional<std::string>& stackCompression() const { return stackCompression_; }
    void setStackCompression(std::optional<std::string> digest);

    // A new digest of the password (a new salt each time); none for none or an empty password.
    static std::optional<std::string> compressString(const std::optional<std::string>& password);
    // Whether `password` (not empty) matches `digest`, in either stored form; false for a digest
    // of neither form.
    static bool passwordMatchesDigest(const std::string& password, const std::string& digest);
    // The earlier form of the password (ten decimal numbers), used only to check old files.
    static std::string legacyDigest(const std::string& password);

private:
    static void wipe(std::optional<std::string>& secret);

    bool isStackProtected_ = false;
    std::optional<std::string> stackCompression_;
    std::optional<std::string> password_;
    std::optional<std::string> recentPassword_;
};
