// A link as a small immutable value: the URL's text, as stored objects keep it.
//
// Stored under the platform's class name "NSURL" with the one key "absoluteString"; loading
// makes a new URL from that text (an existing URL is never changed in place). Only the text is
// kept: the parts of a URL are read by whoever opens it (file URLs through KXPathOfFileURL).
//
// Keyed archive (links in styled text): the text under "NS.relative"; a URL without text fails
// the decoding.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"

#include <string>

class KXURL : public plat::Object, public EXKeyValueCoding, public plat::Coding {
    QUOR_OBJECT(KXURL, plat::Object)
public:
    KXURL() = default;
    explicit KXURL(std::string absoluteString)
        : absoluteString_(std::move(absoluteString))
    {
    }
    static plat::Ref<KXURL> URLWithString(std::string text) { return plat::make<KXURL>(std::move(text)); }
    // A "file://" URL of an absolute path.
    static plat::Ref<KXURL> fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return absoluteString_; }
    bool isFileURL() const;
    // The path of a file URL; empty for other URLs.
    std::string path() const;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "absoluteString" };
    }
    std::string extraClassNameForStoring() const override { return "NSURL"; }
    bool canBeExtraPostLoaded() const override { return false; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override { return std::hash<std::string>()(absoluteString_); }
    // Immutable: a copy is the URL itself.
    plat::Ref<plat::Object> copyObject() const override { return plat::Ref<plat::Object>(const_cast<KXURL*>(this)); }
    std::string description() const override { return absoluteString_; }

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

    // For loading only (storing makes a new URL each time): a URL handed out never changes.
    void setAbsoluteString(const std::string& text) { absoluteString_ = text; }

private:
    std::string absoluteString_;
};
