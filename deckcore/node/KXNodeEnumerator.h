// Enumerates nodes: a node's children, forwards or backwards, or a whole subtree. The nodes are
// collected when the enumerator is made (and kept alive by it), so the tree may change while it
// is enumerated.
//
//   for (const plat::Ref<KXNode>& card : stack->quorEnumerator()) ...
//   KXNodeEnumerator all = stack->quorDeepEnumerator();
//   while (KXNode* node = all.nextObject()) ...
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>
#include <vector>

class KXNode;

class KXNodeEnumerator {
public:
    KXNodeEnumerator();
    explicit KXNodeEnumerator(std::vector<plat::Ref<KXNode>> nodes);
    KXNodeEnumerator(KXNodeEnumerator&&) noexcept;
    KXNodeEnumerator& operator=(KXNodeEnumerator&&) noexcept;
    ~KXNodeEnumerator();

    // The next node, null at the end.
    KXNode* nextObject();
    // The nodes not yet enumerated (then the enumerator is at its end).
    std::vector<plat::Ref<KXNode>> allObjects();

    // Range-for over the nodes not yet enumerated (it does not advance the enumerator).
    using const_iterator = std::vector<plat::Ref<KXNode>>::const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    std::vector<plat::Ref<KXNode>> nodes_;
    size_t next_ = 0;
};
