/*
 * Turns a password into a salted digest and checks typed passwords against a stored one. Setting
 * runs from setQuorPassword through setPassword to compressString, which replaces the stored
 * digest. Checking runs from isPasswordCorrect to passwordMatchesDigest, which tries the current
 * form first and the decimal form second. Both paths share derive, so a digest matches only when
 * salt, rounds and password are all the same as when it was made. Secrets held in members go
 * through wipe before they are replaced or dropped.
 */
#include "deckcore/model/KXStackProtection.h"

#include "deckcore/util/text/KXUnicode.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string_view>
#include <vector>

namespace {

// Written by compressString and required by parse; a changed prefix would make digests already
// stored in files unreadable.
constexpr std::string_view kPrefix = "pbkdf2-sha256$";
constexpr size_t kSaltBytes = 16;
// Both the length derive produces and the length parse demands, so another value would refuse
// every digest already stored.
constexpr size_t kHashBytes = 32;
// Salts of stored digests: ours are 16 bytes; other writers may use up to 64.
constexpr size_t kLargestSaltBytes = 64;

std::string hex(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 becomes "a7", the order unhex reads.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Accepts just the lowercase digits that hex writes. Empty text succeeds with no bytes, so parse
// has to check for an empty salt itself. After a false return `out` may hold the bytes read so
// far.
bool unhex(std::string_view text, std::vector<uint8_t>& out)
{
    if (text.size() % 2) return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

bool derive(const std::string& password, const uint8_t* salt, size_t saltSize, uint32_t rounds,
    std::array<uint8_t, kHashBytes>& hash)
{
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(saltSize), int(rounds), EVP_sha256(),
               int(hash.size()), hash.data())
        == 1;
}

// Equal texts, in a time that does not depend on where they first differ. Lengths are not
// secret (every digest of a form has the same length but for the legacy form's numbers).
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The parts of a stored digest of the current form, or false when it is not one.
struct ParsedDigest {
    uint32_t rounds = 0;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
};
// On false, `out` may be partly filled and must not be used.
bool parse(std::string_view digest, ParsedDigest& out)
{
    if (!digest.starts_with(kPrefix)) return false;
    digest.remove_prefix(kPrefix.size());
    size_t firstDollar = digest.find('$');
    if (firstDollar == std::string_view::npos) return false;
    std::string_view rounds = digest.substr(0, firstDollar);
    std::string_view rest = digest.substr(firstDollar + 1);
    // This index counts within `rest`, not `digest`. A further '$' would land in the hash text,
    // where unhex refuses it.
    size_t secondDollar = rest.find('$');
    if (secondDollar == std::string_view::npos) return false;
    // Eight digits are enough for MaximumDigestRounds and keep the sum below far from overflow.
    // Refusing a leading zero also rules out zero rounds.
    if (rounds.empty() || rounds.size() > 8 || rounds[0] == '0') return false;
    uint64_t n = 0;
    for (char c : rounds) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    // Checked before narrowing, so the count also fits the int that derive passes on.
    if (n > KXStackProtection::MaximumDigestRounds) return false;
    out.rounds = uint32_t(n);
    if (!unhex(rest.substr(0, secondDollar), out.salt) || out.salt.empty() || out.salt.size() > kLargestSaltBytes)
        return false;
    return unhex(rest.substr(secondDollar + 1), out.hash) && out.hash.size() == kHashBytes;
}

// Ten to fifty decimal digits: the earlier form.
bool isLegacyDigest(std::string_view digest)
{
    // Ten numbers of one to five digits each, the largest being 65520, give these bounds.
    if (digest.size() < 10 || digest.size() > 50) return false;
    for (char c : digest)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

KXStackProtection::~KXStackProtection()
{
    wipe(password_);
    wipe(recentPassword_);
}

void KXStackProtection::wipe(std::optional<std::string>& secret)
{
    // Overwritten before the reset, because releasing a string does not clear its characters.
    if (secret && !secret->empty()) OPENSSL_cleanse(secret->data(), secret->size());
    secret.reset();
}

void KXStackProtection::setQuorPassword(
    const std::optional<std::string>& password, const KXStackProtectionChangeCallbacks& callbacks)
{
    if (callbacks.announce) callbacks.announce(1);
    // Must come before setPassword, which replaces the digest that isStackProtected looks at. With
    // a digest and a clear flag the answer is true, so the flag stays false.
    isStackProtected_ = !isStackProtected();
    setPassword(password);
    if (callbacks.documentDidChange) callbacks.documentDidChange();
    if (callbacks.announce) callbacks.announce(2);
}

void KXStackProtection::setPassword(const std::optional<std::string>& password)
{
    wipe(password_);
    password_ = password;
    stackCompression_ = compressString(password);
}

bool KXStackProtection::isPasswordCorrect(const std::optional<std::string>& password)
{
    const bool empty = !password || password->empty();
    // The digest alone decides; the protected flag plays no part here.
    const bool correct = stackCompression_ ? !empty && passwordMatchesDigest(*password, *stackCompression_) : empty;
    if (correct) setRecentPassword(password.value_or(std::string()));
    return correct;
}

std::optional<std::string> KXStackProtection::recentPassword() const
{
    // The recent password is only withheld, not wiped, and can be returned again once protection
    // is off.
    if (isStackProtected()) return std::nullopt;
    return recentPassword_;
}

void KXStackProtection::setRecentPassword(const std::string& password)
{
    if (recentPassword_ && sameText(*recentPassword_, password)) return;
    wipe(recentPassword_);
    recentPassword_ = password;
}

void KXStackProtection::setStackCompression(std::optional<std::string> digest)
{
    // The password operations never store an empty digest; a file that holds one means none.
    if (digest && digest->empty()) digest.reset();
    stackCompression_ = std::move(digest);
}

std::optional<std::string> KXStackProtection::compressString(const std::optional<std::string>& password)
{
    if (!password || password->empty()) return std::nullopt;
    std::array<uint8_t, kSaltBytes> salt;
    std::array<uint8_t, kHashBytes> hash;
    // Without randomness or a hash there is no safe digest, and storing none would leave the
    // stack open while its author believes it locked: stop instead.
    if (RAND_bytes(salt.data(), int(salt.size())) != 1
        || !derive(*password, salt.data(), salt.size(), DigestRounds, hash)) {
        std::fputs("KXStackProtection: the system gave no random bytes or hash for a password digest\n", stderr);
        std::abort();
    }
    // Rounds and salt travel with the hash, so older digests still check after DigestRounds
    // changes. With six-digit rounds the text has 14 + 6 + 1 + 32 + 1 + 64 = 118 characters.
    std::string digest = std::string(kPrefix) + std::to_string(DigestRounds) + "$" + hex(salt.data(), salt.size()) + "$"
        + hex(hash.data(), hash.size());
    OPENSSL_cleanse(hash.data(), hash.size());
    return digest;
}

bool KXStackProtection::passwordMatchesDigest(const std::string& password, const std::string& digest)
{
    if (password.empty()) return false;
    ParsedDigest parsed;
    if (parse(digest, parsed)) {
        std::array<uint8_t, kHashBytes> hash;
        if (!derive(password, parsed.salt.data(), parsed.salt.size(), parsed.rounds, hash)) return false;
        const bool same = CRYPTO_memcmp(hash.data(), parsed.hash.data(), kHashBytes) == 0;
        OPENSSL_cleanse(hash.data(), hash.size());
        return same;
    }
    // The forms cannot be confused: the current prefix contains letters, and this one allows
    // digits only.
    if (isLegacyDigest(digest)) {
        std::string legacy = legacyDigest(password);
        const bool same = sameText(legacy, digest);
        OPENSSL_cleanse(legacy.data(), legacy.size());
        return same;
    }
    return false;
}

std::string KXStackProtection::legacyDigest(const std::string& password)
{
    std::u16string units = KXUTF16FromUTF8(password);
    uint32_t state = 0;
    for (char16_t unit : units) state = (state + unit) & 0xFFFF;
    std::string digest;
    for (size_t step = 0; step < 10; ++step) {
        const uint32_t unit = step < units.size() ? units[step] : 0;
        // state < 65536 and the multiplier < 65536 keep this within 32 bits.
        state = (state * LegacyMultiplier + unit + LegacyAddend) % LegacyModulus;
        // No padding or separator is added. For "a" (unit 97) the state starts at 97; the first
        // step gives 3941233 mod 65521 = 9973, the second 11799, so the text begins "997311799".
        digest += std::to_string(state);
    }
    if (!units.empty()) OPENSSL_cleanse(units.data(), units.size() * sizeof(char16_t));
    return digest;
}
