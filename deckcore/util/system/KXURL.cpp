/*
 * Registers the URL value class and gives it file tests, equality and keyed archiving, all working
 * directly on the one stored text.
 */
#include "deckcore/util/system/KXURL.h"

#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

QUOR_DEFINE_CLASS(KXURL, "KXURL", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSURL");
    c.adopt(plat::Coding::protocol());
    c.property("absoluteString", &KXURL::absoluteString, &KXURL::setAbsoluteString);
})

plat::Ref<KXURL> KXURL::fileURLWithPath(const std::string& path) { return URLWithString(KXFileURLWithPath(path)); }

// The test is case-sensitive and needs only the scheme, not the slashes after it.
bool KXURL::isFileURL() const { return absoluteString_.starts_with("file:"); }

std::string KXURL::path() const { return KXPathOfFileURL(absoluteString_); }

// Compares text without normalizing, so a trailing slash makes two URLs differ. This matches
// hash(), which uses the same text.
bool KXURL::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* o = plat::objectCast<KXURL>(other);
    return o && o->absoluteString_ == absoluteString_;
}

void KXURL::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeValue(plat::Value(absoluteString_), "NS.relative");
}

bool KXURL::initWithCoder(plat::KeyedUnarchiver& coder)
{
    plat::Value text = coder.decodeValue("NS.relative");
    // Checked before assigning, so a failed decode leaves the old text in place.
    if (!text.isString()) {
        coder.failWithError("a URL without its text under 'NS.relative'");
        return false;
    }
    absoluteString_ = text.asString();
    return true;
}
