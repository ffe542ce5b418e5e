// Stored scripts and the script kinds of objects.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/scripting/KXUserScript.h"
#include "deckcore/util/objects/KXUID.h"

#include <gtest/gtest.h>

// Shows the defaults and what equality depends on. A new script is empty, valid and without UIDs,
// and counts as equal to one made from an empty text.
TEST(UserScript, ANewScriptAndEquality)
{
    auto empty = plat::make<KXUserScript>();
    EXPECT_EQ(empty->javaScriptSource(), "");
    EXPECT_TRUE(empty->usedUIDs().empty());
    EXPECT_TRUE(empty->isValid());
    EXPECT_TRUE(empty->usesValidUIDs());
    EXPECT_FALSE(empty->hasPotentialErrors());
    EXPECT_TRUE(empty->isEqual(KXUserScript::userScriptWithSource("").get()));

    // Equal texts make equal scripts whatever their UIDs and flags; other classes never are.
    auto a = KXUserScript::userScriptWithSource("go()");
    auto b = KXUserScript::userScriptWithSource("go()");
    b->setUsedUIDs({ KXUID::UID() });
    b->setValid(false);
    b->setHasPotentialErrors(true);
    EXPECT_TRUE(a->isEqual(b.get()));
    // Equal objects must have equal hashes to work in hashed collections, so the hash may not
    // depend on the UIDs or flags that differ here.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(KXUserScript::userScriptWithSource("go();").get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    // A UID is an object of another class, and the comparison has to refuse it without reading it
    // as a script.
    EXPECT_FALSE(a->isEqual(KXUID::UID().get()));
}

// Takes one script through storing and loading and through copying, and expects the same result
// from both. The flags are set to differ from their defaults, except for isValid, so a flag that
// was not carried over would show.
TEST(UserScript, StoredAndCopiedWithUIDsAndFlags)
{
    plat::Ref<KXUID> first = KXUID::UID(), second = KXUID::UID();
    auto script = KXUserScript::userScriptWithSource("$_a.hide();\n'quoted'");
    // A set: the same UID twice is kept once.
    script->setUsedUIDs({ first, second, KXUID::UIDWithString(first->stringValue()) });
    script->setUsesValidUIDs(false);
    script->setHasPotentialErrors(true);
    EXPECT_EQ(script->usedUIDs().size(), 2u);

    // The names and their order are fixed here. Stored scripts are read back by these keys, so a
    // renamed key would leave existing data unread.
    EXPECT_EQ(script->keysForExtraStoringWithCodingContext(nullptr),
        (std::vector<std::string> { "javaScriptSource", "usedUIDsArray-EXConformedCollection", "usesValidUIDs",
            "isValid", "hasPotentialErrors" }));
    const plat::Value stored = extraDictionaryRepresentation(script.get());
    ASSERT_TRUE(stored.isDictionary());
    plat::Ref<plat::Object> loaded = objectWithExtraDictionary(KXUserScript::classObject(), stored);
    auto* back = plat::objectCast<KXUserScript>(loaded.get());
    ASSERT_TRUE(back);
    plat::Ref<plat::Object> copy = script->copyObject();
    // The loaded and the copied script run through the same checks.
    for (const KXUserScript* s : { back, plat::objectCast<KXUserScript>(copy.get()) }) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->javaScriptSource(), script->javaScriptSource());
        ASSERT_EQ(s->usedUIDs().size(), 2u);
        // The UIDs keep the order in which they were first given, even though duplicates are
        // dropped.
        EXPECT_TRUE(s->usedUIDs()[0]->isEqual(first.get()));
        EXPECT_TRUE(s->usedUIDs()[1]->isEqual(second.get()));
        EXPECT_FALSE(s->usesValidUIDs());
        // isValid was left at its default while usesValidUIDs was turned off, so the two are
        // stored independently of each other.
        EXPECT_TRUE(s->isValid());
        EXPECT_TRUE(s->hasPotentialErrors());
    }
}

// The kind is looked up from the object's class upwards, and the nearest class that has one
// decides.
TEST(ScriptKind, TheNearestClassWithAKindAnswers)
{
    EXPECT_EQ(KXScriptKindOfObject(KXUserObject::defaultObject<KXStack>().get()), "Stack");
    EXPECT_EQ(KXScriptKindOfObject(KXUserObject::defaultObject<KXCard>().get()), "Card");
    EXPECT_EQ(KXScriptKindOfObject(KXUserObject::defaultObject<KXImageObject>().get()), "Image");
    // The objects answer the same word themselves, as scripts see it.
    EXPECT_EQ(KXUserObject::defaultObject<KXImageObject>()->quorScriptKind(), "Image");
    // Classes without an entry of their own take their superclass's; none up to the root: empty.
    EXPECT_EQ(KXScriptKindOfClass(&KXUserObject::classObject()), "Object");
    // Scripts themselves have no kind on the way up to the root, so the answer is empty, as it is
    // for a null object.
    EXPECT_EQ(KXScriptKindOfObject(KXUserScript::userScriptWithSource("").get()), "");
    EXPECT_EQ(KXScriptKindOfObject(nullptr), "");
}
