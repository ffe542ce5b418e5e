// Stand-ins for what the node tree meets above it: a document-like support with a delegate, a
// card-group controller, a visual object and a card with whole-number sizes, and an observer
// that records attribute notifications.
#pragma once

#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// Records every notification it receives (selector "record:").
class NodeTestRecorder : public plat::Object {
    QUOR_OBJECT(NodeTestRecorder, plat::Object)
public:
    struct Entry {
        uint32_t change;
        std::vector<std::string> attributes; // names, sorted
        plat::Object* object;
        plat::Value userInfo;
    };
    static plat::Sel selector() { return plat::Sel("record:"); }

    void record(KXAttributeNotification* notification);
    void clear() { entries.clear(); }
    // The entries of one kind.
    std::vector<Entry> ofKind(uint32_t change) const;
    bool askForUserInfo = true;
    std::vector<Entry> entries;

protected:
    ~NodeTestRecorder() override { KXAttributeNotificationCenter::defaultCenter()->removeObserver(this); }
};

// The document's main window controller as the support's delegate.
class NodeTestDelegate : public plat::Object, public KXNodeContainerDelegate {
    QUOR_OBJECT(NodeTestDelegate, plat::Object)
public:
    void nodeContainerDidAddChild(KXNode*, KXNode* child) override { calls.push_back("didAdd " + name(child)); }
    void nodeContainerDidChangeOrderForChild(KXNode*, KXNode* child) override
    {
        calls.push_back("didMove " + name(child));
    }
    void nodeContainerWillRemoveChildren(KXNode*, const KXNode::NodeArray& children) override
    {
        calls.push_back("willRemove " + std::to_string(children.size()));
    }
    void nodeContainerDidRemoveChildren(KXNode*, const KXNode::NodeArray& children) override
    {
        calls.push_back("didRemove " + std::to_string(children.size()));
    }
    std::map<const KXNode*, std::string> names;
    std::vector<std::string> calls;

private:
    std::string name(const KXNode* node) { return names.count(node) ? names[node] : "?"; }
};

// The stack's card-group controller: shared node data and units by UID.
class NodeTestCardGroups : public plat::Object, public KXNodeDataProvider, public KXNodeDataOwner {
    QUOR_OBJECT(NodeTestCardGroups, plat::Object)
public:
    KXNodeData* nodeDataWithUID(const KXUID* uid) override
    {
        ++nodeDataRequests;
        auto it = nodeData.find(uid->stringValue());
        return it == nodeData.end() ? nullptr : it->second.get();
    }
    KXNodeUnit* nodeUnitWithUID(const KXUID* uid) override
    {
        auto it = units.find(uid->stringValue());
        return it == units.end() ? nullptr : it->second.get();
    }
    std::vector<plat::Ref<KXNode>> objectsWithNodeDataUID(const KXUID*) override { return {}; }
    KXNode* anyOwningObjectForNodeData(const KXNodeData*) override { return nullptr; }

    plat::Ref<KXNodeData> addNodeData()
    {
        auto data = plat::make<KXNodeData>();
        data->setOwner(this);
        nodeData[data->nodeDataUID()->stringValue()] = data;
        return data;
    }
    std::map<std::string, plat::Ref<KXNodeData>> nodeData;
    std::map<std::string, plat::Ref<KXNodeUnit>> units;
    int nodeDataRequests = 0;
};

// A document-like support: an undo manager (grouped by hand), a delegate, card groups and the
// loading switch.
class NodeTestSupport : public plat::Object, public KXNodeSupport {
    QUOR_OBJECT(NodeTestSupport, plat::Object)
public:
    NodeTestSupport();
    plat::UndoManager* undoManager() override { return undo.get(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return delegateObject.get(); }
    plat::Object* cardGroupController() override { return groups.get(); }
    bool isAttributesNotificationPostingDisabled() override { return loading; }

    plat::Ref<plat::UndoManager> undo;
    plat::Ref<plat::Object> delegateObject;
    plat::Ref<NodeTestCardGroups> groups;
    bool loading = false;
};

// A card object that is drawn: its addition, move and removal also concern the visual subobjects.
class NodeTestVisual : public KXNode, public KXVisualization {
    QUOR_OBJECT(NodeTestVisual, KXNode)
public:
    bool isLeaf() const override { return true; }
};

// A card: whole-number sizes and a size unit by default.
class NodeTestCard : public KXNode, public KXSizeAdditionalAttributes {
    QUOR_OBJECT(NodeTestCard, KXNode)
public:
    bool isIntegralSize() const override { return true; }
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { "Missing Unit", "KXNoSuchUnitClass" } };
    }
};

// An object with a size unit and fractional sizes.
class NodeTestSized : public KXNode {
    QUOR_OBJECT(NodeTestSized, KXNode)
public:
    bool isLeaf() const override { return true; }
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" } };
    }
};

// Every test of the node model runs inside an autorelease pool (implementations made by units
// are autoreleased) and checks that nothing is left registered with the default centre.
class NodeTestBase : public ::testing::Test {
protected:
    void TearDown() override
    {
        pool.drain();
        EXPECT_FALSE(KXAttributeNotificationCenter::defaultCenter()->hasObservers())
            << KXAttributeNotificationCenter::defaultCenter()->description();
    }
    plat::AutoreleasePool pool;
};

// Names of a notification's attributes, sorted.
std::vector<std::string> attributeNames(const NSEProtocolSet* set);
std::vector<std::string> names(std::initializer_list<const plat::Protocol*> protocols);
plat::Range affectedIndexes(const NodeTestRecorder::Entry& entry);
