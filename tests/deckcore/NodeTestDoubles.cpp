#include "NodeTestDoubles.h"

#include <algorithm>

QUOR_DEFINE_CLASS(
    NodeTestRecorder, "NodeTestRecorder", [](plat::Class& c) { c.method("record:", &NodeTestRecorder::record); })
QUOR_DEFINE_CLASS(
    NodeTestDelegate, "NodeTestDelegate", [](plat::Class& c) { c.adopt(KXNodeContainerDelegate::protocol()); })
QUOR_DEFINE_CLASS(NodeTestCardGroups, "NodeTestCardGroups", [](plat::Class& c) {
    c.adopt(KXNodeDataProvider::protocol());
    c.adopt(KXNodeDataOwner::protocol());
})
QUOR_DEFINE_CLASS(NodeTestSupport, "NodeTestSupport", [](plat::Class& c) { c.adopt(KXNodeSupport::protocol()); })
QUOR_DEFINE_CLASS(NodeTestVisual, "NodeTestVisual", [](plat::Class& c) { c.adopt(KXVisualization::protocol()); })
QUOR_DEFINE_CLASS(NodeTestCard, "NodeTestCard", [](plat::Class& c) { c.adopt(KXSizeAdditionalAttributes::protocol()); })
QUOR_DEFINE_CLASS(NodeTestSized, "NodeTestSized")

void NodeTestRecorder::record(KXAttributeNotification* notification)
{
    // The user info is requested only while askForUserInfo is set; otherwise the entry holds a
    // default value. The object is kept as a plain pointer, so an entry doesn't keep it alive.
    entries.push_back({ notification->attributeChange(), attributeNames(notification->attributeProtocolSet()),
        notification->object(), askForUserInfo ? notification->userInfo() : plat::Value() });
}

std::vector<NodeTestRecorder::Entry> NodeTestRecorder::ofKind(uint32_t change) const
{
    std::vector<Entry> found;
    for (const Entry& e : entries)
        if (e.change == change) found.push_back(e);
    return found;
}

NodeTestSupport::NodeTestSupport()
    : undo(plat::make<plat::UndoManager>())
    , delegateObject(plat::make<NodeTestDelegate>())
    , groups(plat::make<NodeTestCardGroups>())
{
    // Undo groups are opened and closed by hand, not once per event.
    undo->setGroupsByEvent(false);
}

std::vector<std::string> attributeNames(const NSEProtocolSet* set)
{
    std::vector<std::string> result;
    // A null set gives an empty list, the same as a set without protocols.
    if (set)
        for (const plat::Protocol* p : *set) result.push_back(p->name());
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> names(std::initializer_list<const plat::Protocol*> protocols)
{
    std::vector<std::string> result;
    for (const plat::Protocol* p : protocols) result.push_back(p->name());
    std::sort(result.begin(), result.end());
    return result;
}

plat::Range affectedIndexes(const NodeTestRecorder::Entry& entry)
{
    return entry.userInfo[KXAffectedNodeChildrenIndexesKey].asRange();
}
