// The store's stored form: the whole storage with its blank and the dummy flag, the background,
// nothing in a style copy, every attribute through the archive while its format is ours, and the
// plain text of the store's first stored form.
#include "deckcore/text/KXCoreText.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"

#include <gtest/gtest.h>

namespace {

// A representation that is no dictionary becomes an empty one, so the tests can look up keys in
// the result without checking its type first.
plat::Dictionary stored(const plat::Object* object, const EXCodingContext* context)
{
    plat::Value value = extraDictionaryRepresentationWithCodingContext(object, context);
    return value.isDictionary() ? value.asDictionary() : plat::Dictionary();
}

plat::Dictionary stored(const plat::Object* object) { return stored(object, EXCodingContext::defaultCodingContext()); }

// The call names just the root class, so the class to build has to come from the EXClassNameKey
// entry of the dictionary. The tests assert the result before they use it.
plat::Ref<KXCoreText> loaded(const plat::Dictionary& dictionary)
{
    return plat::objectCast<KXCoreText>(
        objectWithExtraDictionary(plat::Object::classObject(), plat::Value(dictionary)));
}

TEST(CoreTextCoding, AStyleCopyStoresNothingOfTheText)
{
    plat::AutoreleasePool pool;
    auto text = KXCoreText::createWithStringAttributes("styled", {});
    // The colour and the flag are both set away from a new store's state, so a style copy that did
    // carry text properties would have something to show here.
    text->setBackgroundColor(plat::Color::createSRGB(1, 0, 0).get());
    text->setHasBackground(true);
    const plat::Ref<EXCodingContext> style
        = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    plat::Dictionary d = stored(text.get(), style.get());
    // The class name says what to build and nothing about the text, so it is taken out first; any
    // key still left would be text content leaking into the style.
    d.remove(EXClassNameKey);
    EXPECT_TRUE(d.empty());
}

TEST(CoreTextCoding, AnEmptyStoreStoresItsBlankAndComesBackEmptyWithItsTypingAttributes)
{
    plat::AutoreleasePool pool;
    plat::Ref<plat::Font> serif = plat::FontManager::shared().fontWithFamily("DejaVu Serif", 0, 5, 18);
    ASSERT_TRUE(serif);
    auto text = plat::make<KXCoreText>();
    // With no text to style, the font lands on the blank, which is how it can travel through the
    // stored form.
    text->setQuorFontUndoActionName(serif.get(), {});
    text->setBackgroundColor(plat::Color::createSRGB(0, 0, 1).get());
    plat::Dictionary d = stored(text.get());
    EXPECT_EQ(d["_textStorageContainsDummyString"], plat::Value(true));
    // Flag and colour are stored independently: the flag is false here, yet the colour must still
    // be written or it would be lost on loading.
    EXPECT_EQ(d["_hasBackgroundColor"], plat::Value(false));
    EXPECT_FALSE(d["serializedText-EXMultiRepresentations"].isNull());
    EXPECT_FALSE(d["backgroundColor-EXMultiRepresentations"].isNull());

    plat::Ref<KXCoreText> read = loaded(d);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isQuorEmpty());
    EXPECT_EQ(read->quorString(), "");
    // The blank is back in the storage while quorString() hides it; the stored dummy flag is what
    // tells this blank from a typed space.
    EXPECT_EQ(read->textStorage()->characters(), u" ");
    ASSERT_TRUE(read->quorFont());
    EXPECT_TRUE(read->quorFont()->isEqual(serif.get()));
    EXPECT_FALSE(read->hasBackground());
    // The two getters differ on purpose: quorTextBackgroundColor() answers null while the
    // background is off, backgroundColor() gives the kept colour regardless.
    EXPECT_FALSE(read->quorTextBackgroundColor());
    ASSERT_TRUE(read->backgroundColor());
    EXPECT_TRUE(read->backgroundColor()->isEqual(plat::Color::createSRGB(0, 0, 1).get()));
}

TEST(CoreTextCoding, EveryAttributeComesBackThroughTheArchiveWhileItsFormatIsOurs)
{
    plat::AutoreleasePool pool;
    auto text = KXCoreText::createWithStringAttributes("outlined", {});
    // The range { 0, 8 } spans the eight letters of "outlined", so the attribute is uniform and
    // reading it at index 0 is enough.
    text->textStorage()->addAttribute(KXStoredStrokeWidthAttributeName, plat::Value(-4.0), { 0, 8 });
    plat::Dictionary d = stored(text.get());
    plat::Ref<KXCoreText> read = loaded(d);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isQuorEmpty());
    EXPECT_EQ(read->quorString(), "outlined");
    EXPECT_EQ(read->textStorage()->attributeAtIndex(KXStoredStrokeWidthAttributeName, 0), plat::Value(-4.0));

    // An archive written by a newer format is passed over for the cross-platform form, which
    // keeps only the storable attributes.
    plat::Dictionary representations = d["serializedText-EXMultiRepresentations"].asDictionary();
    const std::string ours = "Mac-1.000000-EXUseKeyedArchiver";
    ASSERT_TRUE(representations.contains(ours));
    // The same archive is filed under a key with 2.000000 in place of 1.000000. Its content stays
    // readable, so passing it over can rest on the key alone.
    representations.set("Mac-2.000000-EXUseKeyedArchiver", representations[ours]);
    representations.remove(ours);
    d.set("serializedText-EXMultiRepresentations", plat::Value(representations));
    read = loaded(d);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->quorString(), "outlined");
    // The missing stroke width proves that the fallback was read: had the renamed archive been
    // used, the value would still be -4.
    EXPECT_TRUE(read->textStorage()->attributeAtIndex(KXStoredStrokeWidthAttributeName, 0).isNull());
}

TEST(CoreTextCoding, ThePlainTextOfTheFirstStoredFormReadsInTheNullAttributes)
{
    plat::AutoreleasePool pool;
    // Here the text sits directly under "serializedText" as a plain string, without the
    // "-EXMultiRepresentations" key that the current form writes.
    plat::Ref<KXCoreText> read = loaded(plat::Dictionary { { EXClassNameKey, "KXCoreText" },
        { "serializedText", "Hello" }, { "_textStorageContainsDummyString", false } });
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isQuorEmpty());
    EXPECT_EQ(read->quorString(), "Hello");
    // The dictionary holds no font, so the reader has to supply the one a new store starts with,
    // the user font at 13.
    EXPECT_TRUE(read->quorFont() && read->quorFont()->isEqual(plat::FontManager::shared().userFontOfSize(13).get()));

    // An empty stored text still leaves the storage its blank.
    read = loaded(plat::Dictionary {
        { EXClassNameKey, "KXCoreText" }, { "serializedText", "" }, { "_textStorageContainsDummyString", true } });
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isQuorEmpty());
    EXPECT_EQ(read->textStorage()->characters(), u" ");
}

} // namespace
