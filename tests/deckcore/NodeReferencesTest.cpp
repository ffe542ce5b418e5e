// What a node keeps of the world outside it: the identifiers a local copy keeps (its media, the
// cards and objects of its stack) and the comments of library media an added object takes over.
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/system/KXMediaCommentsAndAttributionsProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

// A user object of the test: its identifier, one link to another object by identifier, the
// media it shows and its comments, all stored.
class RefObject : public KXNode,
                  public KXObjectAttributes,
                  public KXUserObjectSupport,
                  public KXMediaCopySupport,
                  public KXCommentsAttributes,
                  public KXMediaUIDAttribute {
    QUOR_OBJECT(RefObject, KXNode)
public:
    RefObject()
        : uid_(KXUID::UID())
    {
    }

    // Adds the four stored values to those of the base class. Each string must match a property
    // name in the class definition below; a new stored member needs an entry in both places.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXNode::keysForExtraStoringWithCodingContext(context);
        keys.insert(keys.end(), { "objectUID", "linkedUID", "mediaUID", "comments" });
        return keys;
    }
    KXUID* quorUID() override { return uid_.get(); }
    // The rest of the identity and support interfaces: nothing that this test looks at.
    std::string quorName() override { return {}; }
    std::string nonLocalizedObjectKindKey() override { return {}; }
    std::string quorKindDisplayName() override { return {}; }
    std::string quorScriptName() override { return {}; }
    std::string quorScriptKind() override { return {}; }
    std::string quorScriptDisplayName() override { return {}; }
    KXNode* card() override { return nullptr; }
    plat::Object* document() override { return nullptr; }
    KXUniqueNameGenerator* uniqueNameGenerator() override { return nullptr; }
    std::string deepComments() override { return comments_; }
    std::string childrenComments() override { return {}; }
    // Appends the text exactly as given, with no separator, so a line break between two comments
    // has to be part of what is passed.
    void appendQuorComments(const std::string& comments) override { comments_ += comments; }
    void appendQuorCommentsFromObjects(const plat::Array&) override { }
    KXUID* objectUID() const { return uid_.get(); }
    void setObjectUID(KXUID* uid) { uid_ = uid; }
    KXUID* linkedUID() const { return linked_.get(); }
    void setLinkedUID(KXUID* uid) { linked_ = uid; }
    KXUID* mediaUID() override { return media_.get(); }
    // A const twin of mediaUID(), which is not const; like the other getters registered as
    // properties, it can be called on a const object.
    KXUID* storedMediaUID() const { return media_.get(); }
    void setMediaUID(KXUID* uid) { media_ = uid; }
    std::string quorComments() override { return comments_; }
    void setQuorComments(const std::string& comments) override { comments_ = comments; }
    std::string comments() const { return comments_; }

    // A card answers its parent, an object on a card its grandparent.
    KXNode* stack() override
    {
        // Climbs to the topmost ancestor. An object without a parent has no stack and answers
        // null, which is the loose case in the first test below.
        KXNode* up = quorParent();
        while (up && up->quorParent()) up = up->quorParent();
        return up;
    }
    std::vector<plat::Ref<KXUID>> mediaUIDs() override
    {
        // Without media the list is empty rather than holding one null reference, so callers can
        // use each element unchecked.
        if (!media_) return {};
        return { media_ };
    }
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }

private:
    plat::Ref<KXUID> uid_, linked_, media_;
    std::string comments_;
};

class RefCard : public RefObject {
    QUOR_OBJECT(RefCard, RefObject)
};

class RefLeaf : public RefObject {
    QUOR_OBJECT(RefLeaf, RefObject)
public:
    bool isLeaf() const override { return true; }
};

// Identifiers are compared by their text because a copy may hold a different KXUID object of equal
// value. A missing one reads "none", so two missing ones count as equal.
std::string text(KXUID* uid) { return uid ? uid->stringValue() : std::string("none"); }

} // namespace

// The protocols are listed again here although the class already inherits from the interfaces:
// this is the list the runtime class carries.
QUOR_DEFINE_CLASS(RefObject, "RefObject", [](plat::Class& c) {
    c.adopt(KXObjectAttributes::protocol());
    c.adopt(KXUserObjectSupport::protocol());
    c.adopt(KXMediaCopySupport::protocol());
    c.adopt(KXCommentsAttributes::protocol());
    c.adopt(KXMediaUIDAttribute::protocol());
    c.property("objectUID", &RefObject::objectUID, &RefObject::setObjectUID);
    c.property("linkedUID", &RefObject::linkedUID, &RefObject::setLinkedUID);
    c.property("mediaUID", &RefObject::storedMediaUID, &RefObject::setMediaUID);
    c.property("comments", &RefObject::comments, &RefObject::setQuorComments);
})
QUOR_DEFINE_CLASS(RefCard, "RefCard")
QUOR_DEFINE_CLASS(RefLeaf, "RefLeaf")

TEST(NodeReferences, ALocalCopyKeepsWhatItReferencesOutsideItselfAndGetsAnIdentityOfItsOwn)
{
    plat::AutoreleasePool pool;
    auto a = KXNode::node<RefLeaf>(), b = KXNode::node<RefLeaf>();
    auto first = KXNode::nodeWithChildren<RefCard>({ a, b });
    auto second = KXNode::node<RefCard>();
    auto stack = KXNode::nodeWithChildren<KXNode>({ first, second });
    plat::Ref<KXUID> media = KXUID::UID(), elsewhere = KXUID::UID();
    // Only this object shows media. The link is set anew for each case below, while the media must
    // survive in every copy.
    a->setMediaUID(media.get());

    struct Case {
        const char* name;
        KXUID* link;
        bool kept;
    };
    // The first two links lead to nodes of the same stack but outside the copied object, so they
    // stay. The third belongs to no node of the stack.
    for (const Case& c : std::initializer_list<Case> {
             { "a card of the stack", second->quorUID(), true },
             { "an object on a card", b->quorUID(), true },
             { "something outside the stack", elsewhere.get(), false },
         }) {
        SCOPED_TRACE(c.name);
        a->setLinkedUID(c.link);
        plat::Ref<KXNode> copy = a->localCopyIncludingNodeUnits(true);
        auto* copied = plat::objectCast<RefLeaf>(copy.get());
        ASSERT_TRUE(copied);
        EXPECT_NE(text(copied->quorUID()), text(a->quorUID()));
        EXPECT_EQ(text(copied->mediaUID()), text(media.get()));
        // Where the link is not kept, the texts merely have to differ; whether the copy ends up
        // with no link or another one is left open.
        EXPECT_EQ(text(copied->linkedUID()) == text(c.link), c.kept);
    }

    // A card's copy is another card; what its objects refer to in the stack stays.
    a->setLinkedUID(second->quorUID());
    plat::Ref<KXNode> cardCopy = first->localCopyIncludingNodeUnits(true);
    auto* copiedCard = plat::objectCast<RefCard>(cardCopy.get());
    ASSERT_TRUE(copiedCard);
    EXPECT_NE(text(copiedCard->quorUID()), text(first->quorUID()));
    // Has to stop the test on failure, because the next step takes the child at index 0, the copy
    // of the object that holds the link.
    ASSERT_EQ(copiedCard->quorCount(), 2u);
    auto* copiedA = plat::objectCast<RefLeaf>(copiedCard->quorChildAtIndex(0));
    EXPECT_EQ(text(copiedA->linkedUID()), text(second->quorUID()));

    // Outside any stack only the media are kept.
    auto loose = KXNode::node<RefLeaf>();
    loose->setMediaUID(media.get());
    // The link names a node that does exist, but this object has no parent and so no stack in
    // which to find it.
    loose->setLinkedUID(b->quorUID());
    plat::Ref<KXNode> looseCopyRef = loose->localCopyIncludingNodeUnits(true);
    auto* looseCopy = plat::objectCast<RefLeaf>(looseCopyRef.get());
    ASSERT_TRUE(looseCopy);
    EXPECT_EQ(text(looseCopy->mediaUID()), text(media.get()));
    EXPECT_NE(text(looseCopy->linkedUID()), text(b->quorUID()));
}

TEST(NodeReferences, AnAddedObjectTakesOverTheCommentsOfItsLibraryMediaOnce)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXUID> library = KXUID::UID(), other = KXUID::UID();
    // The table is keyed by the text of the identifier and replaced for the whole process, so the
    // test puts an empty one in its place at the end.
    KXMediaCommentsAndAttributionsProvider::replaceTable(
        plat::Value(plat::Dictionary { { library->stringValue(), "Photo: the library" } }));
    auto card = KXNode::node<RefCard>();

    struct Case {
        const char* name;
        KXUID* media;
        const char* comments;
        const char* expected;
    };
    // A text already contained in the comments is not added again, even inside a longer sentence:
    // "See: Photo: the library." stays as it is. Otherwise it follows the object's own comments
    // after a line break, or stands alone if there are none.
    for (const Case& c : std::initializer_list<Case> {
             { "no comments yet", library.get(), "", "Photo: the library" },
             { "own comments first", library.get(), "Mine", "Mine\nPhoto: the library" },
             { "already there", library.get(), "See: Photo: the library.", "See: Photo: the library." },
             { "media not of the library", other.get(), "Mine", "Mine" },
             { "no media", nullptr, "Mine", "Mine" },
         }) {
        SCOPED_TRACE(c.name);
        auto object = KXNode::node<RefLeaf>();
        object->setMediaUID(c.media);
        object->setQuorComments(c.comments);
        // Adding the object to the card is what sets off the takeover, so its media and its own
        // comments have to be in place before.
        card->addQuorChild(object.get());
        EXPECT_EQ(object->quorComments(), c.expected);
    }
    KXMediaCommentsAndAttributionsProvider::replaceTable(plat::Value(plat::Dictionary {}));
}
