/*
 * Describes the button class to the runtime: how to create one, which protocols it adopts, and
 * which operations and values can be reached by name. Keyed values take two routes. Title and icon
 * visibility, highlight, opacity and background are written through the button's setters, while
 * underline, outline, character spacing and shadow go straight to the node data. Moving a key from
 * one route to the other changes which setter code runs when it is written.
 */
#include "deckcore/buttons/KXButtonObject.h"

#include "deckcore/buttons/KXButtonObjectData.h"

QUOR_DEFINE_CLASS(KXButtonObject, "KXButtonObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXButtonObject(); });
    c.adopt(KXButtonObjectAttributes::protocol());
    c.adopt(KXSystemTextViewFontTraitsAttributes::protocol());
    c.adopt(KXTextAttributes::protocol());
    c.adopt(KXSizeNodeStorage::protocol());
    // This protocol and the next are not among the direct C++ bases the class declares, so they
    // are easy to miss when the base list changes.
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    using B = KXButtonObject;
    // The operations that title attributes are applied through, by name (+Title.cpp).
    c.method("setTitleColor:", &B::setTitleColor);
    // The text, colon included, is what a caller looks up; renaming the C++ method does not change
    // it, and both must be kept in step by hand.
    c.method("setTitleFont:", &B::setTitleFont);
    // The apply methods take a generic plat::Value and interpret it themselves, unlike the typed
    // setters beside them.
    c.method("applyUnderlineValue:", &B::applyUnderlineValue);
    c.method("applyOutlineWidthAttributeValue:", &B::applyOutlineWidthAttributeValue);
    c.method("setQuorOutlineColor:", &B::setQuorOutlineColor);
    c.method("applyShadowValue:", &B::applyShadowValue);
    c.method("setCachedUnusedOutlineWidthValue:", &B::setCachedUnusedOutlineWidthValue);
    // The stored and style keys read and written on the button itself (+Coding.cpp): the
    // button's setters where it has them, else the node data's values.
    c.key<B>(
        "titleColor", [](const B& b) { return const_cast<B&>(b).titleColor(); },
        [](B& b, const plat::Ref<plat::Color>& color) { b.setTitleColor(color.get()); });
    // The getters are not const members, while a key's reader receives a const button, hence the
    // const_cast here and in the readers below.
    c.key<B>(
        "titleVisible", [](const B& b) { return const_cast<B&>(b).isTitleVisible(); },
        [](B& b, bool flag) { b.setTitleVisible(flag); });
    c.key<B>(
        "iconVisible", [](const B& b) { return const_cast<B&>(b).isIconVisible(); },
        [](B& b, bool flag) { b.setIconVisible(flag); });
    c.key<B>(
        "hasHighlight", [](const B& b) { return const_cast<B&>(b).hasHighlight(); },
        [](B& b, bool flag) { b.setHasHighlight(flag); });
    c.key<B>(
        "opacity", [](const B& b) { return const_cast<B&>(b).quorOpacity(); },
        [](B& b, float opacity) { b.setQuorOpacity(opacity); });
    // The writer is setQuorBackgroundStyle, not setBackgroundStyle, which serves as its undo
    // inverse; the former also announces that the hit tester has changed.
    c.key<B>(
        "backgroundStyle", [](const B& b) { return const_cast<B&>(b).backgroundStyle(); },
        [](B& b, const std::string& style) { b.setQuorBackgroundStyle(style); });
    // Reads from the node data but writes through the button. The key's spelling is part of the
    // stored form and has to match the loading key list letter for letter.
    c.key<B>(
        "backgroundStyleToBackroundDictionary",
        [](const B& b) { return const_cast<B&>(b).buttonObjectData()->backgroundStyleToBackroundDictionary(); },
        [](B& b, const plat::Dictionary& d) { b.setBackgroundStyleToBackroundDictionary(d); });
    // The title style's values (the node data's).
    auto data = [](const B& b) { return const_cast<B&>(b).buttonObjectData(); };
    // The helper captures nothing, so each lambda holds its own copy and stays usable after this
    // registration function returns. Its result is dereferenced directly, so these keys need a
    // button that already has its KXButtonObjectData.
    c.key<B>(
        "quorUnderlined", [data](const B& b) { return data(b)->isQuorUnderlined(); },
        [data](B& b, bool flag) { data(b)->setQuorUnderlined(flag); });
    c.key<B>(
        "quorOutlineEnabled", [data](const B& b) { return data(b)->isQuorOutlineEnabled(); },
        [data](B& b, bool flag) { data(b)->setQuorOutlineEnabled(flag); });
    // The reader wraps the colour in a Ref so that both directions of the key use the same type.
    c.key<B>(
        "quorOutlineColor", [data](const B& b) { return plat::Ref<plat::Color>(data(b)->quorOutlineColor()); },
        [data](B& b, const plat::Ref<plat::Color>& color) { data(b)->setQuorOutlineColor(color.get()); });
    c.key<B>(
        "quorOutlineWidth", [data](const B& b) { return data(b)->quorOutlineWidth(); },
        [data](B& b, float width) { data(b)->setQuorOutlineWidth(width); });
    c.key<B>(
        "quorSpaceBetweenCharacters", [data](const B& b) { return data(b)->quorSpaceBetweenCharacters(); },
        [data](B& b, float space) { data(b)->setQuorSpaceBetweenCharacters(space); });
    // Three values under two prefixes make six keys over one shadow: "quorShadowEnabled" and
    // "titleShadowEnabled" reach the same flag, so if both are written the later one wins.
    for (const char* prefix : { "quorShadow", "titleShadow" }) {
        // The joined name is a temporary that lasts only until this call ends.
        c.key<B>((std::string(prefix) + "Enabled").c_str(),
            [data](const B& b) { return data(b)->isTitleShadowEnabled(); },
            [data](B& b, bool flag) { data(b)->setTitleShadowEnabled(flag); });
        c.key<B>((std::string(prefix) + "OffsetAsString").c_str(),
            [data](const B& b) { return data(b)->titleShadowOffsetAsString(); },
            [data](B& b, const std::string& text) { data(b)->setTitleShadowOffsetAsString(text); });
        c.key<B>((std::string(prefix) + "BlurRadius").c_str(),
            [data](const B& b) { return data(b)->titleShadowBlurRadius(); },
            [data](B& b, float radius) { data(b)->setTitleShadowBlurRadius(radius); });
    }
})

const plat::Class& KXButtonObject::nodeDataClass() const { return KXButtonObjectData::classObject(); }

// The cast target has to stay the class that nodeDataClass returns; change the two together.
KXButtonObjectData* KXButtonObject::buttonObjectData() { return plat::objectCast<KXButtonObjectData>(nodeData()); }
