// A node file inside a package: the input is written as the node file of a card (a folder node)
// and as the file of a card object (a leaf) in a small stored stack, which is then opened and
// loaded whole. Any bytes are read, or kept as read and reported, without harm; the opened tree
// saves to a new place, and that package opens as the same tree (the same classes, stored
// dictionaries, children and entries kept as read).
//
// The node classes are stand-ins for the model's stack, card and card object, as in the node
// storage tests; the input may name any node class the system has.
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

class FuzzStack : public KXNode {
    QUOR_OBJECT(FuzzStack, KXNode)
public:
    std::string basename() const override { return "Stack"; }
    std::string wrapperExtension() const override { return "kxstack"; }
    std::string childWrapperExtension() const override { return "kxcard"; }
};

class FuzzCard : public KXNode {
    QUOR_OBJECT(FuzzCard, KXNode)
public:
    std::string basename() const override { return "Card"; }
    std::string wrapperExtension() const override { return "kxcard"; }
    std::string childWrapperExtension() const override { return "kxobject"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        std::vector<std::string> keys = KXNode::keysForExtraStoringWithCodingContext(context);
        keys.push_back("name");
        return keys;
    }
    std::string name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

class FuzzObject : public KXNode {
    QUOR_OBJECT(FuzzObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    std::string basename() const override { return "Object"; }
    std::string wrapperExtension() const override { return "kxobject"; }
    plat::Dictionary defaultUnitClassNames() const override { return { { KXSizeUnitRole, "KXSizeNodeUnit" } }; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        std::vector<std::string> keys = KXNode::keysForExtraStoringWithCodingContext(context);
        keys.push_back("text");
        return keys;
    }
    std::string text() const { return text_; }
    void setText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

QUOR_DEFINE_CLASS(FuzzStack, "FuzzStack")
QUOR_DEFINE_CLASS(FuzzCard, "FuzzCard", [](plat::Class& c) { c.property("name", &FuzzCard::name, &FuzzCard::setName); })
QUOR_DEFINE_CLASS(
    FuzzObject, "FuzzObject", [](plat::Class& c) { c.property("text", &FuzzObject::text, &FuzzObject::setText); })

namespace {

// The files of the stack that the input replaces, relative to the package.
constexpr const char* kCardFile = "Card.kxcard/Card.kxcard";
constexpr const char* kObjectFile = "Card_2.kxcard/Object.kxobject";

// A folder of this process, removed when it ends.
struct Folder {
    Folder()
    {
        // Saving syncs every file it writes; in memory that costs nothing, which is what makes
        // millions of runs possible.
        std::error_code ignored;
        fs::path base = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quorvane-fuzz-node-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::fail("no temporary folder");
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

const Folder& folder()
{
    static const Folder f;
    return f;
}

// The stack the inputs go into, saved once: reading never changes it, so each input only
// replaces the two files.
const std::string& package()
{
    static const std::string path = [] {
        std::string package = folder().path + "/Stack.kxstack";
        plat::AutoreleasePool pool;
        auto stack = KXNode::node<FuzzStack>();
        for (int i = 0; i < 2; ++i) {
            auto card = KXNode::node<FuzzCard>();
            card->setName("card " + std::to_string(i));
            auto object = KXNode::node<FuzzObject>();
            object->setText("object " + std::to_string(i));
            card->addChild(object.get());
            stack->addChild(card.get());
        }
        plat::Error error;
        if (!KXNodePackage::saveRootNodeToPath(stack.get(), package, &error))
            fuzz::fail("the stack of the node target cannot be saved", error);
        for (const char* file : { kCardFile, kObjectFile })
            if (!fs::is_regular_file(package + "/" + file)) fuzz::fail(std::string("the saved stack has no ") + file);
        return package;
    }();
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The loaded tree, loading as it goes: per node its class, stored dictionary, children and the
// entries kept as read. (Problems with order weights are not compared: saving gives the node a
// usable weight, which is the point.)
plat::Value describe(KXNode* node)
{
    plat::Array children;
    for (const auto& child : node->quorChildren()) children.push_back(describe(child.get()));
    plat::Array kept;
    if (const KXNodeStorageRecord* record = node->storageRecordIfPresent())
        for (const std::string& name : record->keptEntryNames) kept.push_back(name);
    return plat::Value::dict({ { "class", node->className() },
        { "stored", node->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext()) },
        { "children", plat::Value(std::move(children)) }, { "kept", plat::Value(std::move(kept)) } });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string saved = folder().path + "/Saved.kxstack";
    std::error_code ignored;
    fs::remove_all(saved, ignored);
    writeFile(package() + "/" + kCardFile, data, size);
    writeFile(package() + "/" + kObjectFile, data, size);

    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Ref<KXNode> root = KXNodePackage::openRootNodeAtPath(FuzzStack::classObject(), package(), nullptr, &error);
    if (!root) fuzz::fail("a stack whose card files are damaged does not open", error);
    plat::Value tree = describe(root.get());

    // When neither file gave a node, both are kept as read, which the storage tests cover; the
    // save is left out to keep the runs fast.
    const plat::Value& cards = tree["children"];
    if (cards.count() == 1 && cards[0]["children"].count() == 0) return 0;
    if (!KXNodePackage::saveRootNodeToPath(root.get(), saved, &error))
        fuzz::fail("an opened stack cannot be saved", error);
    plat::Ref<KXNode> reopened = KXNodePackage::openRootNodeAtPath(FuzzStack::classObject(), saved, nullptr, &error);
    if (!reopened) fuzz::fail("a saved stack does not open", error);
    plat::Value treeAgain = describe(reopened.get());
    if (!fuzz::sameValue(tree, treeAgain))
        fuzz::failValues("a stack changed when saved and opened again", tree, treeAgain);
    return 0;
}
