// Storing node trees as folders of XML property lists: names, lazy reading, incremental saving.
#include "NodeStorageTestSupport.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXUniqueNameGenerator.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <filesystem>

namespace {

using NodeStorage = NodeStorageTestBase;

// Saves `stack` at folder/Stack.kxstack and answers that path.
std::string save(KXNode* stack, const StorageTestFolder& folder, KXNodePackage::Statistics* statistics = nullptr)
{
    // The name is fixed, so a second call with the same folder saves over the first package and is
    // incremental, while another folder gets a full copy. The path is returned even when saving
    // failed, with the failure already reported.
    std::string path = folder / "Stack.kxstack";
    plat::Error error;
    EXPECT_TRUE(KXNodePackage::saveRootNodeToPath(stack, path, &error, statistics)) << error.description();
    return path;
}

// For stacks that have to open: a failure is reported with its reason, and the caller then gets an
// empty reference.
plat::Ref<KXNode> nodeStorageOpen(const std::string& path)
{
    plat::Error error;
    plat::Ref<KXNode> stack = KXNodePackage::openRootNodeAtPath(StorageTestStack::classObject(), path, nullptr, &error);
    EXPECT_TRUE(stack) << error.description();
    return stack;
}

// Asking for a child makes the stack read its cards if it has not yet, so a call here is also what
// triggers the loading. The pointer is borrowed from the stack.
StorageTestCard* cardAt(KXNode* stack, size_t index)
{
    return plat::objectCast<StorageTestCard>(stack->quorChildAtIndex(index));
}

TEST_F(NodeStorage, NewStackSavesAsTheFolderTreeOfItsNodes)
{
    StorageTestFolder folder;
    auto stack = makeStack({ 2, 0 });
    std::string path = save(stack.get(), folder);

    // A card becomes a folder holding a node file of the same name, even when it has no objects,
    // as Card_2.kxcard shows. Objects are plain files beside the card's node file, and the stack's
    // own file lies at the top. The first of a kind has no number and the second gets _2.
    EXPECT_EQ(listTree(path),
        (std::vector<std::string> { "Card.kxcard/", "Card.kxcard/Card.kxcard", "Card.kxcard/Object.kxobject",
            "Card.kxcard/Object_2.kxobject", "Card_2.kxcard/", "Card_2.kxcard/Card_2.kxcard", "Stack.kxstack" }));

    // Every node file is an XML property list naming its class, as another reader sees it.
    std::vector<std::string> files = { "Stack.kxstack", "Card.kxcard/Card.kxcard", "Card.kxcard/Object.kxobject",
        "Card.kxcard/Object_2.kxobject", "Card_2.kxcard/Card_2.kxcard" };
    for (const std::string& file : files) {
        std::string contents = fileContents(path + "/" + file);
        EXPECT_TRUE(contents.starts_with("<?xml")) << file;
        EXPECT_NE(contents.find("<plist version=\"1.0\">"), std::string::npos) << file;
    }
    // The listing and the XML checks above have already run by now. Only the reading by a second
    // implementation is skipped.
    if (!pythonWithPlistlib()) GTEST_SKIP() << "Python with plistlib is not available";
    // Prints one line for a file: class, weight, then the text or else the name. Objects have a
    // text and cards a name. The stack has neither, which gives the dash in its line.
    std::vector<std::string> arguments = { "-c",
        "import plistlib, sys\n"
        "for p in sys.argv[1:]:\n"
        "    with open(p, 'rb') as f: d = plistlib.load(f)\n"
        "    print(d['EXClassName'], d.get('quorOrderWeight', '-'), d.get('text', d.get('name', '-')))\n" };
    // The order of the files is the order of the printed lines, and the expected output below
    // follows it.
    for (const std::string& file : files) arguments.push_back(path + "/" + file);
    std::optional<std::string> out = testsupport::runPython(arguments);
    ASSERT_TRUE(out);
    // The weights are taken from the live nodes, so the test does not depend on which values an
    // insertion hands out.
    std::string weight0 = stack->quorChildAtIndex(0)->quorOrderWeight(),
                weight1 = stack->quorChildAtIndex(1)->quorOrderWeight();
    std::string objectWeight0 = stack->quorChildAtIndex(0)->quorChildAtIndex(0)->quorOrderWeight();
    std::string objectWeight1 = stack->quorChildAtIndex(0)->quorChildAtIndex(1)->quorOrderWeight();
    EXPECT_EQ(*out,
        "StorageTestStack 1 -\n"
        "StorageTestCard "
            + weight0
            + " card 0\n"
              "StorageTestObject "
            + objectWeight0
            + " c0o0\n"
              "StorageTestObject "
            + objectWeight1
            + " c0o1\n"
              "StorageTestCard "
            + weight1 + " card 1\n");
}

TEST_F(NodeStorage, ATreeReadsBackAsItWasSaved)
{
    StorageTestFolder folder;
    auto stack = makeStack({ 3, 0, 2 });
    // Sets one size to a fractional value, so that the unit's data is checked after reading and
    // not only its presence.
    plat::objectCast<KXSizeNodeUnit>(stack->quorChildAtIndex(2)->quorChildAtIndex(0)->unitForRole(KXSizeUnitRole))
        ->setSize({ 12.5, 30 });
    std::string path = save(stack.get(), folder);

    plat::Ref<KXNode> again = nodeStorageOpen(path);
    EXPECT_EQ(again->className(), "StorageTestStack");
    // This and the count have to come before the summary, which walks the tree and so loads it.
    // The count of 3 is found from the folder, with no child loaded.
    EXPECT_FALSE(again->areChildrenLoaded());
    EXPECT_EQ(again->childrenCountFromWrapper(), 3u);
    EXPECT_EQ(treeSummary(again.get()), "card 0[c0o0 c0o1 c0o2] card 1[] card 2[c2o0 c2o1]");
    // The summary shows only names and texts, so the two trees are also compared as nodes.
    EXPECT_TRUE(again->isQuorEqual(stack.get()));
    auto* size = plat::objectCast<KXSizeNodeUnit>(
        again->quorChildAtIndex(2)->quorChildAtIndex(0)->unitForRole(KXSizeUnitRole));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->size(), (plat::Size { 12.5, 30 }));
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(again.get()).empty());
}

// Files are changed behind an opened stack. A change that shows up proves that the file had not
// been read until then.
TEST_F(NodeStorage, OpeningReadsOnlyTheStackFileAndACardOnlyItsFolder)
{
    StorageTestFolder folder;
    std::string path = save(makeStack({ 1, 1 }).get(), folder);
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    // Added on disk after opening: the stack's folder was not even listed yet.
    std::filesystem::copy(path + "/Card_2.kxcard", path + "/Card_3.kxcard", std::filesystem::copy_options::recursive);

    // Changed on disk after opening: what was not read yet is read as it is now.
    auto rename = [](const std::string& file, const std::string& from, const std::string& to) {
        // Changes the first match in the file. An assertion that fails here leaves only the
        // lambda, and the test goes on marked as failed.
        std::string contents = fileContents(file);
        size_t at = contents.find(from);
        ASSERT_NE(at, std::string::npos) << file;
        writeFileContents(file, contents.replace(at, from.size(), to));
    };
    // No child has been asked for yet, so the card files can still change. The first call of
    // cardAt below is what reads them.
    rename(path + "/Card.kxcard/Card.kxcard", "card 0", "card A");
    rename(path + "/Card_2.kxcard/Card_2.kxcard", "card 1", "card B");
    EXPECT_EQ(cardAt(again.get(), 0)->name(), "card A");
    EXPECT_EQ(cardAt(again.get(), 1)->name(), "card B");

    // The cards are in memory now, but their objects are not, so the new texts still have to turn
    // up.
    rename(path + "/Card.kxcard/Object.kxobject", "c0o0", "first");
    rename(path + "/Card_2.kxcard/Object.kxobject", "c1o0", "second");
    // Counting the first card's children loads them, and the second card stays unloaded, as the
    // next check shows.
    EXPECT_EQ(again->quorChildAtIndex(0)->quorCount(), 1u);
    EXPECT_FALSE(again->quorChildAtIndex(1)->areChildrenLoaded());
    // The third card is the folder copied above, before the renaming, so it still says "card 1"
    // and "c1o0". It has the same stored weight as the card it was copied from and comes after it.
    EXPECT_EQ(treeSummary(again.get()), "card A[first] card B[second] card 1[c1o0]");
}

TEST_F(NodeStorage, SavingLeavesUnloadedCardsAsTheyWere)
{
    StorageTestFolder folder;
    std::string path = save(makeStack({ 2, 3 }).get(), folder);
    const auto before = fileTree(path);
    // Contents alone cannot tell a file that was left alone from one replaced by an equal file.
    // The inode can.
    const uint64_t objectInode = inodeOf(path + "/Card_2.kxcard/Object_3.kxobject");

    // Opened and saved untouched: nothing is written, nothing even compared.
    KXNodePackage::Statistics untouched;
    // The temporary reference lives until the end of the whole statement, so the stack is there
    // for as long as save needs it. One check on the sum is enough, since it is zero only if the
    // three counts are.
    save(nodeStorageOpen(path).get(), folder, &untouched);
    EXPECT_EQ(untouched.itemsWritten + untouched.itemsCompared + untouched.entriesRemoved, 0u);
    EXPECT_EQ(fileTree(path), before);

    // The cards are loaded (the stack's children), their objects are not; a new card is added.
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    auto added = KXNode::node<StorageTestCard>();
    added->setName("added");
    again->addChild(added.get());
    KXNodePackage::Statistics statistics;
    save(again.get(), folder, &statistics);

    auto after = fileTree(path);
    // Only the two old cards are compared. The stack's own file is outside this check.
    for (const auto& [file, contents] : before)
        if (file.starts_with("Card")) {
            EXPECT_EQ(after[file], contents) << file;
        }
    EXPECT_TRUE(after.contains("Card_3.kxcard/Card_3.kxcard"));
    EXPECT_EQ(inodeOf(path + "/Card_2.kxcard/Object_3.kxobject"), objectInode);
    // These are the two old cards, whose objects were never loaded. The new card has no stored
    // folder that could be left as it is.
    EXPECT_EQ(statistics.subtreesSkipped, 2u);

    // Saved elsewhere, the same folders are copied byte for byte.
    StorageTestFolder other;
    // The target is empty, so skipping is not possible here: the files of unloaded cards have to
    // come from the package the stack was opened from.
    std::string copy = save(again.get(), other);
    for (const auto& [file, contents] : before)
        if (file.starts_with("Card")) {
            EXPECT_EQ(fileContents(copy + "/" + file), contents) << file;
        }
    EXPECT_EQ(treeSummary(nodeStorageOpen(copy).get()), "card 0[c0o0 c0o1] card 1[c1o0 c1o1 c1o2] added[]");
}

TEST_F(NodeStorage, AnUnloadedCardWhoseAttributesChangedRewritesOnlyItsOwnFile)
{
    StorageTestFolder folder;
    std::string path = save(makeStack({ 2 }).get(), folder);
    const std::string object = fileContents(path + "/Card.kxcard/Object.kxobject");
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    // Loads the card but not its objects. The save therefore has to write the card's file without
    // having the objects in memory.
    cardAt(again.get(), 0)->setName("renamed");
    save(again.get(), folder);

    // The path is the old one: a new name for the card does not rename its folder.
    EXPECT_EQ(fileContents(path + "/Card.kxcard/Object.kxobject"), object);
    EXPECT_EQ(treeSummary(nodeStorageOpen(path).get()), "renamed[c0o0 c0o1]");
}

TEST_F(NodeStorage, ChangingOneObjectRewritesOnlyItsFile)
{
    StorageTestFolder folder;
    std::string path = save(makeStack({ 3, 3 }).get(), folder);
    const auto before = fileTree(path);
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    // Reaching this object loads the second card's objects, while the first card's stay on disk.
    plat::objectCast<StorageTestObject>(again->quorChildAtIndex(1)->quorChildAtIndex(1))->setText("changed");
    KXNodePackage::Statistics statistics;
    save(again.get(), folder, &statistics);

    // One file is written, although its two siblings were loaded too. The one subtree skipped is
    // the first card.
    EXPECT_EQ(statistics.itemsWritten, 1u);
    EXPECT_EQ(statistics.subtreesSkipped, 1u);
    auto after = fileTree(path);
    for (const auto& [file, contents] : before)
        if (file != "Card_2.kxcard/Object_2.kxobject") {
            EXPECT_EQ(after[file], contents) << file;
        }
    EXPECT_EQ(treeSummary(nodeStorageOpen(path).get()), "card 0[c0o0 c0o1 c0o2] card 1[c1o0 changed c1o2]");
}

// An object that stores one value as it is given, so that a test can change only its kind.
class StorageTestValueObject : public StorageTestObject {
    QUOR_OBJECT(StorageTestValueObject, StorageTestObject)
public:
    // Adds "value" to the keys of the base class, so the object's file has the usual entries and
    // this one. The string is the key registered at the end of the file.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        std::vector<std::string> keys = StorageTestObject::keysForExtraStoringWithCodingContext(context);
        keys.push_back("value");
        return keys;
    }
    // Kept as it was given, kind included, so the integer 1, the real 1.0 and true stay three
    // different values.
    plat::Value value;
};

// What the object's file holds after the stack's tree is made again.
std::string storedObjectFile(KXNode* stack, KXNode* object)
{
    // Called for its effect: it brings the wrappers of the whole tree up to date, and the object's
    // own wrapper is read afterwards. Nothing goes to disk. The result is a copy, so a later call
    // does not change it. The object has to be in the stack's tree already.
    stack->fileWrapperRepresentation();
    return std::string(object->fileWrapper()->regularFileContents().view());
}

TEST_F(NodeStorage, AnObjectIsWrittenAgainWhenAnyValueOrItsKindChanges)
{
    // Equal values of another kind are written differently and must not keep the old file.
    const std::vector<std::pair<plat::Value, plat::Value>> changes = {
        { plat::Value(int64_t(1)), plat::Value(1.0) },
        { plat::Value(int64_t(1)), plat::Value(true) },
        { plat::Value(0.0), plat::Value(-0.0) },
        { plat::Value(int64_t(5)), plat::Value(int64_t(6)) },
        { plat::Value(plat::Array { plat::Value(int64_t(2)) }), plat::Value(plat::Array { plat::Value(2.0) }) },
        { plat::Value(plat::Dictionary { { "a", plat::Value(false) } }),
            plat::Value(plat::Dictionary { { "a", plat::Value(int64_t(0)) } }) },
    };
    // Besides the plain change from 5 to 6, the pairs are equal as numbers: 0.0 == -0.0 holds, and
    // so does 2 == 2.0 inside the array. A plain numeric comparison would take them for unchanged
    // and keep the old text.
    for (const auto& [before, after] : changes) {
        SCOPED_TRACE(before.description() + " then " + after.description());
        auto stack = makeStack({ 0 });
        auto object = KXNode::node<StorageTestValueObject>();
        object->value = before;
        stack->quorChildAtIndex(0)->addChild(object.get());

        const std::string first = storedObjectFile(stack.get(), object.get());
        // Without a change a second pass gives the same bytes, so a difference found below comes
        // from the value.
        EXPECT_EQ(storedObjectFile(stack.get(), object.get()), first);
        object->value = after;
        const std::string second = storedObjectFile(stack.get(), object.get());
        EXPECT_NE(second, first);
        // Made directly from the object's dictionary, past the wrappers, so it shows what the file
        // has to hold at this moment.
        const plat::Data expected = plat::PropertyList::writeXML(
            object->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext()));
        EXPECT_EQ(second, expected.view());
        // And back: the file follows the value, not what was written before.
        object->value = before;
        EXPECT_EQ(storedObjectFile(stack.get(), object.get()), first);
    }
}

TEST_F(NodeStorage, ARemovedCardsFolderIsGoneAfterSavingAndComesBackWithUndo)
{
    StorageTestFolder folder;
    auto support = plat::make<StorageTestSupport>();
    std::string path = save(makeStack({ 2, 1, 1 }).get(), folder);
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    // The support brings the undo manager used below, so it has to be set before the card is
    // removed, or the removal would not be recorded there.
    again->setSupport(support.get());

    // The card's objects were never loaded: they must survive its folder's removal.
    support->undo->beginUndoGrouping();
    again->removeQuorChild(again->quorChildAtIndex(0));
    support->undo->endUndoGrouping();
    // Removes the folder of a card that is no longer in the tree. The others are not renumbered:
    // Card_2.kxcard keeps its name although no Card.kxcard is left.
    save(again.get(), folder);
    EXPECT_FALSE(std::filesystem::exists(path + "/Card.kxcard"));
    EXPECT_TRUE(std::filesystem::exists(path + "/Card_2.kxcard/Card_2.kxcard"));

    support->undo->undo();
    save(again.get(), folder);
    // The first card returns to its old place with both objects, read from a package that had lost
    // their files in between.
    EXPECT_EQ(treeSummary(nodeStorageOpen(path).get()), "card 0[c0o0 c0o1] card 1[c1o0] card 2[c2o0]");
}

TEST_F(NodeStorage, OrderSurvivesSavingAndReloading)
{
    StorageTestFolder folder;
    // Children set without insertion keep the placeholder weight "1"; an insertion between
    // equal weights would sort after both once reloaded.
    auto stack = KXNode::node<StorageTestStack>();
    KXNode::NodeArray cards;
    // The names are out of alphabetical order, so sorting by name would not give the expected
    // result by chance.
    for (const char* name : { "b", "a", "d" }) {
        auto card = KXNode::node<StorageTestCard>();
        card->setName(name);
        cards.push_back(card);
    }
    stack->setChildren(cards);
    auto inserted = KXNode::node<StorageTestCard>();
    inserted->setName("c");
    // Index 2 is between "a" and "d", so the live order is b, a, c, d. The save has to store
    // weights that give just this order again.
    stack->insertChildAtIndex(inserted.get(), 2);
    auto temporary = KXNode::node<StorageTestCard>();
    temporary->setName("temporary");
    // A temporary child is in the tree but not stored: the summary of the reopened stack has four
    // cards and not five.
    temporary->setTemporary(true);
    stack->addChild(temporary.get());
    std::string path = save(stack.get(), folder);
    EXPECT_EQ(treeSummary(nodeStorageOpen(path).get()), "b[] a[] c[] d[]");

    // A temporary order is not stored: the weights still give the order from before.
    plat::Ref<KXNode> again = nodeStorageOpen(path);
    // Takes "b" from the front to the end in memory, giving a, c, d, b, and the save below must
    // not carry that over.
    again->moveTemporarilyChildFromIndexToIndex(0, 3);
    EXPECT_EQ(treeSummary(again.get()), "a[] c[] d[] b[]");
    save(again.get(), folder);
    EXPECT_EQ(treeSummary(nodeStorageOpen(path).get()), "b[] a[] c[] d[]");
}

TEST_F(NodeStorage, DictionaryForms)
{
    auto stack = makeStack({ 2, 1 });
    KXNode* card = stack->quorChildAtIndex(0);
    KXNode* object = card->quorChildAtIndex(0);

    plat::Value stored
        = object->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    // The same object is put into a dictionary twice, once for storing and once for copying. The
    // weight is a place among siblings, so it belongs in the file but not in a copy.
    auto copying = EXCodingContext::codingContextWithOperation(KXCopyingCodingOperation, false);
    plat::Value copied = object->extraDictionaryRepresentationWithCodingContext(copying.get());
    EXPECT_EQ(stored[KXQuorOrderWeightKey].asString(), object->quorOrderWeight());
    EXPECT_FALSE(copied.asDictionary().contains(KXQuorOrderWeightKey));
    // A node with units names them by role and stores them by UID; one without has neither key.
    const std::string uid = object->unitForRole(KXSizeUnitRole)->UID()->stringValue();
    // Two steps lead to a unit: the role gives the UID, and the UID gives the unit's own
    // dictionary with its class name.
    EXPECT_EQ(stored[KXNodeUnitUIDsKey][KXSizeUnitRole].asString(), uid);
    EXPECT_EQ(stored[KXNodeUnitsKey][uid][EXClassNameKey].asString(), "KXSizeNodeUnit");
    EXPECT_FALSE(
        card->extraDictionaryRepresentationWithCodingContext(nullptr).asDictionary().contains(KXNodeUnitUIDsKey));

    // The full form holds the cards' dictionaries but not their objects.
    plat::Value full = stack->fullDictionaryRepresentation();
    // The cards appear as a list under the collection's key, and that key is absent inside each
    // card, so the form goes one level deep. A tree made from it has the cards without their
    // objects.
    const plat::Value& children = full[extraKeyForCollection(KXNodeChildrenKey)];
    ASSERT_EQ(children.asArray().size(), 2u);
    EXPECT_EQ(children.asArray()[0]["name"].asString(), "card 0");
    EXPECT_FALSE(children.asArray()[0].asDictionary().contains(extraKeyForCollection(KXNodeChildrenKey)));
    // The base class is passed in, and the dictionary's own entries decide what is made of it.
    plat::Ref<KXNode> fromFull = KXNode::nodeWithDictionary(KXNode::classObject(), full);
    ASSERT_TRUE(fromFull);
    EXPECT_EQ(treeSummary(fromFull.get()), "card 0[] card 1[]");

    // The size unit loads first whatever the order of the roles.
    plat::Value object2 = stored;
    plat::Dictionary roles;
    // A fresh UID with no entry among the stored units. The role finds nothing to load and ends up
    // without a unit, while the node and its size unit still load.
    roles.set("A Unit", plat::Value(quorUIDString()));
    roles.set(KXSizeUnitRole, plat::Value(uid));
    object2.mutableDictionary().set(KXNodeUnitUIDsKey, plat::Value(roles));
    plat::Ref<KXNode> loaded = KXNode::nodeWithDictionary(KXNode::classObject(), object2);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->unitForRole(KXSizeUnitRole)->UID()->stringValue(), uid);
    EXPECT_EQ(loaded->unitForRole("A Unit"), nullptr);
}

TEST_F(NodeStorage, CopiesAndLocalCopies)
{
    auto stack = makeStack({ 2 });
    KXNode* card = stack->quorChildAtIndex(0);
    plat::Ref<KXNode> copy = plat::objectCast<KXNode>(card->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->className(), "StorageTestCard");
    // A copy has the placeholder weight and not the original's place, since it is not among any
    // siblings yet.
    EXPECT_EQ(copy->quorOrderWeight(), "1");
    EXPECT_EQ(copy->quorCount(), 2u);
    // The children are copied too and not shared with the original, though the trees compare as
    // equal.
    EXPECT_NE(copy->quorChildAtIndex(0), card->quorChildAtIndex(0));
    EXPECT_TRUE(copy->isQuorEqual(card));
    EXPECT_EQ(plat::objectCast<StorageTestObject>(copy->quorChildAtIndex(1))->text(), "c0o1");

    // Unlike the copy above, this one gets identifiers of its own, down to the units of its
    // children, while names and number of objects stay the same.
    plat::Ref<KXNode> local = card->localCopyIncludingNodeUnits(true);
    ASSERT_TRUE(local);
    EXPECT_EQ(plat::objectCast<StorageTestCard>(local.get())->name(), "card 0");
    ASSERT_EQ(local->quorCount(), 2u);
    // Every identifier is new.
    EXPECT_FALSE(local->localNodeData()->nodeDataUID()->isEqual(card->localNodeData()->nodeDataUID()));
    EXPECT_NE(local->quorChildAtIndex(0)->unitForRole(KXSizeUnitRole)->UID()->stringValue(),
        card->quorChildAtIndex(0)->unitForRole(KXSizeUnitRole)->UID()->stringValue());
}

TEST_F(NodeStorage, NamesOfNewChildren)
{
    auto stack = makeStack({ 0, 0, 0 });
    // Leaves a gap: with Card, Card_2 and Card_5 taken, the fourth card gets Card_3, the lowest
    // free number, and not Card_6.
    stack->quorChildAtIndex(2)->setUniqueBasename("Card_5");
    EXPECT_EQ(stack->quorChildAtIndex(0)->uniqueBasename(), "Card");
    EXPECT_EQ(stack->quorChildAtIndex(1)->uniqueBasename(), "Card_2");
    auto fourth = KXNode::node<StorageTestCard>();
    stack->addChild(fourth.get());
    EXPECT_EQ(fourth->defaultFilename(), "Card_3.kxcard");

    // By name: the node as data source, its children's names by selector.
    auto generator = plat::make<KXUniqueNameGenerator>();
    generator->initWithDataSourceItemNameSelector(stack.get(), plat::Sel("uniqueBasenameForGeneration"));
    const struct {
        const char* base;
        // The child whose own name does not count as taken. With null the names of all children
        // count.
        KXNode* item;
        const char* expected;
    } cases[] = {
        { "Card", nullptr, "Card_4" }, // Card to Card_3 are taken
        { "Card", stack->quorChildAtIndex(0), "Card" }, // the item's own name is free for it
        { "Card_5", nullptr, "Card_6" }, // a numbered name continues from its number
        { "Card_1", nullptr, "Card_1" }, // 1 starts no series
        { "Object", nullptr, "Object" },
    };
    // At this point Card, Card_2, Card_3 and Card_5 are taken. From "Card" the search arrives at
    // Card_4. From "Card_5" it goes on to Card_6 and does not return to the gap.
    for (const auto& c : cases)
        EXPECT_EQ(generator->uniqueNameOmittingItemIdenticalTo(c.base, c.item), c.expected) << c.base;
    // A name with a leading zero is another name: "Card_02" leaves "Card_2" free.
    stack->quorChildAtIndex(1)->setUniqueBasename("Card_02");
    // The generator was not set up again, so it has to ask for the current names at each call.
    EXPECT_EQ(generator->uniqueNameOmittingItemIdenticalTo("Card", nullptr), "Card_2");

    // Reserved names lead the search past as many numbers as there are items: the names taken
    // there still count.
    auto reserving = plat::make<KXUniqueNameGenerator>();
    // Here the items and their names come from functions and not from a node. The functions refer
    // to `stack`, which therefore has to outlive the generator's use.
    reserving->initWithItemsAndNames(
        [&] {
            return std::vector<plat::Ref<plat::Object>> { stack->quorChildAtIndex(0), stack->quorChildAtIndex(1) };
        },
        [&](plat::Object* item) { return item == stack->quorChildAtIndex(0) ? "Card" : "Card_5"; });
    reserving->setReservedNamePredicate(
        [](const std::string& name) { return name == "Card_2" || name == "Card_3" || name == "Card_4"; });
    // Card is taken, 2 to 4 are reserved and Card_5 is taken, so the first free name is Card_6. A
    // search that gave up its check after two numbers, one per item, would miss that Card_5 is in
    // use.
    EXPECT_EQ(reserving->uniqueNameOmittingItemIdenticalTo("Card", nullptr), "Card_6");
}

} // namespace

// The getter and setter pass the value through without converting it. A conversion here would lose
// the difference of kind that the test is about.
QUOR_DEFINE_CLASS(StorageTestValueObject, "StorageTestValueObject", [](plat::Class& c) {
    c.key<StorageTestValueObject>(
        "value", [](const StorageTestValueObject& o) { return o.value; },
        [](StorageTestValueObject& o, const plat::Value& v) { o.value = v; });
})
