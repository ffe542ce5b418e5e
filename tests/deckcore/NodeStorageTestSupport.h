// Small stand-ins for the stack, card and card-object classes (the model classes come later)
// for the tests of node storage and of the undoable child operations, with a document-like
// support and helpers for folders on disk.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// The stack: a folder "Stack.kxstack" whose children are cards.
class StorageTestStack : public KXNode {
    QUOR_OBJECT(StorageTestStack, KXNode)
public:
    std::string basename() const override { return "Stack"; }
    std::string wrapperExtension() const override { return "kxstack"; }
    std::string childWrapperExtension() const override { return "kxcard"; }
};

// A card: a folder "Card.kxcard" whose children are objects; stores a name.
class StorageTestCard : public KXNode {
    QUOR_OBJECT(StorageTestCard, KXNode)
public:
    std::string basename() const override { return "Card"; }
    std::string wrapperExtension() const override { return "kxcard"; }
    std::string childWrapperExtension() const override { return "kxobject"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    std::string name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

// A card object: the file "Object.kxobject"; stores a text and has a size unit.
class StorageTestObject : public KXNode {
    QUOR_OBJECT(StorageTestObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    std::string basename() const override { return "Object"; }
    std::string wrapperExtension() const override { return "kxobject"; }
    plat::Dictionary defaultUnitClassNames() const override { return { { KXSizeUnitRole, "KXSizeNodeUnit" } }; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    std::string text() const { return text_; }
    void setText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

// Records the grouping calls a node makes on its support's delegate.
class StorageTestDelegate : public plat::Object, public KXNodeContainerDelegate {
    QUOR_OBJECT(StorageTestDelegate, plat::Object)
public:
    void nodeContainerAddChildrenBeginGrouping(KXNode*) override { calls.push_back("add begin"); }
    void nodeContainerAddChildrenEndGrouping(KXNode*) override { calls.push_back("add end"); }
    void nodeContainerRemoveChildrenBeginGrouping(KXNode*) override { calls.push_back("remove begin"); }
    void nodeContainerRemoveChildrenEndGrouping(KXNode*) override { calls.push_back("remove end"); }
    std::vector<std::string> calls;
};

// The document: an undo manager whose groups the tests open and close, a delegate, and the
// card-group controller (none unless a test gives one).
class StorageTestSupport : public plat::Object, public KXNodeSupport {
    QUOR_OBJECT(StorageTestSupport, plat::Object)
public:
    StorageTestSupport();
    plat::UndoManager* undoManager() override { return undo.get(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return delegateObject.get(); }
    plat::Object* cardGroupController() override { return groups.get(); }
    bool isAttributesNotificationPostingDisabled() override { return false; }

    plat::Ref<plat::UndoManager> undo;
    plat::Ref<StorageTestDelegate> delegateObject;
    plat::Ref<plat::Object> groups;
};

// A temporary folder, removed with everything in it.
class StorageTestFolder {
public:
    StorageTestFolder();
    ~StorageTestFolder();
    StorageTestFolder(const StorageTestFolder&) = delete;
    StorageTestFolder& operator=(const StorageTestFolder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

class NodeStorageTestBase : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
};

// A stack with cards holding objects: cards[i] objects, with the texts "c<i>o<j>" and the card
// names "card <i>", made in memory (never stored).
plat::Ref<StorageTestStack> makeStack(const std::vector<int>& objectsPerCard);
// "card 0[c0o0 c0o1] card 1[]": the loaded tree, loading as it goes.
std::string treeSummary(KXNode* stack);

// Files on disk.
std::string fileContents(const std::string& path);
void writeFileContents(const std::string& path, const std::string& contents);
// The relative paths of everything under `folder`, sorted, folders ending in "/".
std::vector<std::string> listTree(const std::string& folder);
// Relative path -> contents of every regular file under `folder`.
std::map<std::string, std::string> fileTree(const std::string& folder);
// The inode of a file (to tell whether it was rewritten).
uint64_t inodeOf(const std::string& path);

// Whether the Python the build found runs and has plistlib (tests run it through
// testsupport::runPython).
bool pythonWithPlistlib();
