/*
 * Keeps a list of nodes and acts as the support of each of them. Adding a node points it at this
 * object; removing it, or destroying the support, clears that pointer again. One proxy over the
 * whole list is built on request, cached, and dropped when the list changes.
 */
#include "deckcore/node/KXGenericNodeSupport.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXMultiItemsProxy.h"

#include <algorithm>

QUOR_DEFINE_CLASS(
    KXGenericNodeSupport, "KXGenericNodeSupport", [](plat::Class& c) { c.adopt(KXNodeSupport::protocol()); })

KXGenericNodeSupport* KXGenericNodeSupport::sharedNodeSupport()
{
    // The leaked reference is never given back, so the destructor does not run for the shared
    // instance and its nodes can point at it until the process ends.
    static KXGenericNodeSupport* shared = plat::make<KXGenericNodeSupport>().leak();
    return shared;
}

KXGenericNodeSupport::~KXGenericNodeSupport()
{
    // Nodes do not retain their support: none may keep pointing here.
    for (auto& node : nodes_) node->setSupport(nullptr);
}

void KXGenericNodeSupport::addNode(KXNode* node)
{
    if (!node) return;
    nodes_.emplace_back(node);
    // The proxy was built from the nodes listed at that time, so a kept one would not reach the
    // new node.
    invalidateAllObjectsProxy();
    node->setSupport(this);
}

bool KXGenericNodeSupport::addNodeIfSupportIsNeeded(KXNode* node)
{
    if (!node || node->support()) return false;
    addNode(node);
    return true;
}

bool KXGenericNodeSupport::removeNode(KXNode* node)
{
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == node; });
    if (it == nodes_.end()) return false;
    // Keep the node alive while its support is cleared.
    plat::Ref<KXNode> keep = *it;
    keep->setSupport(nullptr);
    invalidateAllObjectsProxy();
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == node; }));
    return true;
}

void KXGenericNodeSupport::removeAllNodes()
{
    invalidateAllObjectsProxy();
    // The list is emptied before any support is cleared: code run by setSupport finds no nodes
    // here, while the local vector keeps them alive.
    auto nodes = std::move(nodes_);
    nodes_.clear();
    for (auto& node : nodes) node->setSupport(nullptr);
}

plat::Object* KXGenericNodeSupport::allObjectsProxy()
{
    if (!allObjectsProxy_ && !nodes_.empty()) {
        KXMultiItemsProxy::Items items(nodes_.begin(), nodes_.end());
        allObjectsProxy_ = KXQuorObjectForAllInterfaces(items);
    }
    return allObjectsProxy_.get();
}

plat::Object* KXGenericNodeSupport::allObjectsInterface()
{
    if (nodes_.size() < 2) return nodes_.empty() ? nullptr : nodes_.back().get();
    return allObjectsProxy();
}
