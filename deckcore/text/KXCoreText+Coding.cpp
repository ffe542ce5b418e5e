// The store's stored form: the whole storage (its blank of an empty text included) in its two
// representations, the dummy flag, the background colour and its flag. A style copy stores
// nothing of the text. The plain string the first form of the store wrote under
// "serializedText" reads as that text in the null attributes.
#include "deckcore/text/KXCoreText.h"
#include "deckcore/text/KXCoreTextInterface.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"

QUOR_DEFINE_CLASS(KXCoreText, "KXCoreText", [](plat::Class& c) {
    using T = KXCoreText;
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXCoreMutableTextInterface::protocol());
    c.key<T>(
        "serializedText", [](const T& t) { return plat::Value(t.serializedText()); },
        [](T& t, const plat::Value& value) {
            if (auto* text = value.asObject<plat::AttributedString>()) {
                t.setSerializedText(text);
            } else if (value.isString()) {
                t.setSerializedText(
                    plat::AttributedString::createWithUTF8(value.asString(), quorNullAttributes()).get());
            }
        });
    c.property(
        "_textStorageContainsDummyString", &T::textStorageContainsDummyString, &T::setTextStorageContainsDummyString);
    c.key<T>(
        "backgroundColor", [](const T& t) { return plat::Value(plat::Ref<plat::Color>(t.backgroundColor())); },
        [](T& t, const plat::Value& value) { t.setBackgroundColor(value.asObject<plat::Color>()); });
    c.key<T>(
        "_hasBackgroundColor", [](const T& t) { return const_cast<T&>(t).hasBackground(); },
        [](T& t, bool flag) { t.setHasBackground(flag); });
})

std::vector<std::string> KXCoreText::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    if (EXIsObjectStyleCoding(context)) return {};
    return { "serializedText-EXMultiRepresentations", "_textStorageContainsDummyString",
        "backgroundColor-EXMultiRepresentations", "_hasBackgroundColor" };
}

std::vector<std::string> KXCoreText::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    if (!keys.empty()) keys.push_back("serializedText");
    return keys;
}
