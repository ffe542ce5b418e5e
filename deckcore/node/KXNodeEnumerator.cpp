/*
 * Walks a fixed list of nodes with one cursor, next_, which nextObject and allObjects advance and
 * range-for only reads.
 */
#include "deckcore/node/KXNodeEnumerator.h"

#include "deckcore/node/KXNode.h"

// Defined here, where KXNode is a complete type; the header only forward-declares it.
KXNodeEnumerator::KXNodeEnumerator() = default;
KXNodeEnumerator::KXNodeEnumerator(std::vector<plat::Ref<KXNode>> nodes)
    : nodes_(std::move(nodes))
{
}
KXNodeEnumerator::KXNodeEnumerator(KXNodeEnumerator&&) noexcept = default;
KXNodeEnumerator& KXNodeEnumerator::operator=(KXNodeEnumerator&&) noexcept = default;
KXNodeEnumerator::~KXNodeEnumerator() = default;

KXNode* KXNodeEnumerator::nextObject() { return next_ < nodes_.size() ? nodes_[next_++].get() : nullptr; }

std::vector<plat::Ref<KXNode>> KXNodeEnumerator::allObjects()
{
    // With five nodes and next_ at 2, this copies the last three.
    std::vector<plat::Ref<KXNode>> rest(nodes_.begin() + std::ptrdiff_t(next_), nodes_.end());
    next_ = nodes_.size();
    return rest;
}

KXNodeEnumerator::const_iterator KXNodeEnumerator::begin() const { return nodes_.begin() + std::ptrdiff_t(next_); }
KXNodeEnumerator::const_iterator KXNodeEnumerator::end() const { return nodes_.end(); }
