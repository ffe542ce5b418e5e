/*
 * Builds small stack, card and object trees in memory, prints a tree as one line of text, and
 * reads folders on disk into sorted lists and maps, so that a test can compare a tree or a stored
 * folder with a single expected value. treeSummary walks cards and objects in the order in which
 * makeStack adds them. fileTree relies on the trailing slash that listTree puts on folders.
 * StorageTestFolder owns a temporary folder from its construction to its destruction.
 */
#include "NodeStorageTestSupport.h"

#include "tests/support/RunProgram.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

QUOR_DEFINE_CLASS(StorageTestStack, "StorageTestStack")
QUOR_DEFINE_CLASS(StorageTestCard, "StorageTestCard",
    [](plat::Class& c) { c.property("name", &StorageTestCard::name, &StorageTestCard::setName); })
QUOR_DEFINE_CLASS(StorageTestObject, "StorageTestObject",
    [](plat::Class& c) { c.property("text", &StorageTestObject::text, &StorageTestObject::setText); })
QUOR_DEFINE_CLASS(
    StorageTestDelegate, "StorageTestDelegate", [](plat::Class& c) { c.adopt(KXNodeContainerDelegate::protocol()); })
QUOR_DEFINE_CLASS(StorageTestSupport, "StorageTestSupport", [](plat::Class& c) { c.adopt(KXNodeSupport::protocol()); })

std::vector<std::string> StorageTestCard::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // The base class's keys stay in the list; "name" is spelled like the property registered for
    // the class above.
    std::vector<std::string> keys = KXNode::keysForExtraStoringWithCodingContext(context);
    keys.push_back("name");
    return keys;
}

std::vector<std::string> StorageTestObject::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNode::keysForExtraStoringWithCodingContext(context);
    keys.push_back("text");
    return keys;
}

StorageTestSupport::StorageTestSupport()
    : undo(plat::make<plat::UndoManager>())
    , delegateObject(plat::make<StorageTestDelegate>())
{
    // With grouping by event off, no undo group opens by itself: a test opens one before an
    // undoable change and closes it afterwards.
    undo->setGroupsByEvent(false);
}

StorageTestFolder::StorageTestFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-nodes-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so it needs the string's own buffer; on
    // failure the path stays empty.
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
}

StorageTestFolder::~StorageTestFolder()
{
    std::error_code ignored;
    // An empty path means no folder was created. The error_code overload keeps file errors from
    // being thrown out of a destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

plat::Ref<StorageTestStack> makeStack(const std::vector<int>& objectsPerCard)
{
    auto stack = KXNode::node<StorageTestStack>();
    for (size_t i = 0; i < objectsPerCard.size(); ++i) {
        auto card = KXNode::node<StorageTestCard>();
        card->setName("card " + std::to_string(i));
        // For { 2, 0 } the first card gets "c0o0" and "c0o1" and the second stays empty; both
        // numbers count from 0.
        for (int j = 0; j < objectsPerCard[i]; ++j) {
            auto object = KXNode::node<StorageTestObject>();
            object->setText("c" + std::to_string(i) + "o" + std::to_string(j));
            card->addChild(object.get());
        }
        stack->addChild(card.get());
    }
    return stack;
}

std::string treeSummary(KXNode* stack)
{
    std::string out;
    for (const auto& card : stack->quorChildren()) {
        if (!out.empty()) out += " ";
        auto* c = plat::objectCast<StorageTestCard>(card.get());
        out += (c ? c->name() : card->className()) + "[";
        std::string objects;
        for (const auto& object : card->quorChildren()) {
            if (!objects.empty()) objects += " ";
            auto* o = plat::objectCast<StorageTestObject>(object.get());
            // A node of another class shows its class name, so a wrongly loaded class is visible
            // in the summary.
            objects += o ? o->text() : object->className();
        }
        out += objects + "]";
    }
    return out;
}

std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A file that can't be opened gives an empty string, just like an empty file.
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFileContents(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), std::streamsize(contents.size()));
}

std::vector<std::string> listTree(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::string relative = std::filesystem::relative(it->path(), folder).string();
        // is_directory follows links, so the second check keeps a link to a folder from being
        // marked as a folder.
        if (it->is_directory() && !it->is_symlink()) relative += "/";
        entries.push_back(relative);
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::map<std::string, std::string> fileTree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // An empty folder leaves no entry here, though listTree shows it.
    for (const std::string& entry : listTree(folder))
        if (!entry.ends_with("/")) files[entry] = fileContents(folder + "/" + entry);
    return files;
}

uint64_t inodeOf(const std::string& path)
{
    struct stat st { };
    // lstat looks at a link itself, not its target; 0 stands for a failed lookup.
    return ::lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

bool pythonWithPlistlib() { return testsupport::runPython({ "-c", "import plistlib" }).has_value(); }
