// Operations on arrays of weighted objects (elements that adopt KXObjectWeightBehaviors), as a
// node keeps its children. The array order is the order; the weights only record it for
// storage and for sorting again after loading.
//
// An object inserted between two neighbours gets a weight between theirs, so no other element
// is renumbered and only the inserted or moved element changes on disk. Each new weight halves
// the room between its neighbours level by level: with no room left at one component, it goes
// on to the next, so a long run of insertions between close neighbours lengthens weights by one
// component per exhausted level; `normalizeQuorWeight` spreads one-component weights evenly again.
//
// All component arithmetic is unsigned 32-bit, wrapping as C does. An index past the count is a
// caller error and raises plat::RangeException (callers clamp first).
#pragma once

#include "deckcore/node/KXObjectWeightBehaviors.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Object.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// MARK: Weights without an array

// A weight for an element between `lower` and `upper` (none: the start or the end of the
// array). Level by level, a is the lower weight's component (0 when missing), b the upper's
// (4294967295 when missing) and h = (b - a) / 2; the level's component is a + h, and the weight
// ends after the first level whose h is not 0. Between 5 and 6: "5.2147483647"; between 5 and
// 5.3: "5.1"; with no neighbours: "2147483647".
std::string quorWeightBetweenWeights(std::optional<std::string_view> lower, std::optional<std::string_view> upper);
// The weight of position `position` (from 0) of `count` evenly spread weights:
// (4294967295 / (count + 1)) * (position + 1).
std::string normalizedQuorWeight(size_t position, size_t count);

// Where `weight` stands between the bounds, measured on first components: (W - L) / (H - L),
// with L = 0 and H = 4294967295 for missing bounds. Used with `weightForDeltaBetweenWeightAndWeight`
// to carry a relative position from one sibling list to another. Bounds with the same first
// component leave no room to measure: the answer is then 0.
double deltaForWeightBetweenWeightAndWeight(
    std::string_view weight, std::optional<std::string_view> lower, std::optional<std::string_view> upper);
// The one-component weight at relative position `delta` between the bounds: L + (H - L) * delta,
// truncated toward zero and held within 0 to 4294967295 (a NaN delta gives L).
std::string weightForDeltaBetweenWeightAndWeight(
    double delta, std::optional<std::string_view> lower, std::optional<std::string_view> upper);

// Raises plat::RangeException for an index past the array (`count` elements).
[[noreturn]] void KXRaiseWeightIndexError(const char* operation, size_t index, size_t count);

// MARK: Arrays of weighted objects

namespace KXWeightBehaviorsDetail {
template <class T> const KXObjectWeightBehaviors& weighted(const plat::Ref<T>& element)
{
    static_assert(std::is_base_of_v<KXObjectWeightBehaviors, T>, "elements must adopt KXObjectWeightBehaviors");
    return *element;
}
} // namespace KXWeightBehaviorsDetail

// The index of the first element whose weight is equal to or greater than `weight`; the count
// when there is none.
template <class T> size_t quorIndexForWeight(const std::vector<plat::Ref<T>>& array, std::string_view weight)
{
    for (size_t i = 0; i < array.size(); ++i)
        if (KXCompareQuorWeights(KXWeightBehaviorsDetail::weighted(array[i]).weight(), weight) >= 0) return i;
    return array.size();
}

// A weight for an element that is to be inserted at `index` (at most the count).
template <class T> std::string quorWeightForIndex(const std::vector<plat::Ref<T>>& array, size_t index)
{
    if (index > array.size()) KXRaiseWeightIndexError("quorWeightForIndex", index, array.size());
    std::optional<std::string> lower, upper;
    if (index > 0) lower = KXWeightBehaviorsDetail::weighted(array[index - 1]).weight();
    if (index < array.size()) upper = KXWeightBehaviorsDetail::weighted(array[index]).weight();
    return quorWeightBetweenWeights(lower ? std::optional<std::string_view>(*lower) : std::nullopt,
        upper ? std::optional<std::string_view>(*upper) : std::nullopt);
}

// Gives every element a one-component weight, evenly spread in array order.
template <class T> void normalizeQuorWeight(std::vector<plat::Ref<T>>& array)
{
    for (size_t i = 0; i < array.size(); ++i) array[i]->setWeight(normalizedQuorWeight(i, array.size()));
}

// Inserts `object` at `index` (at most the count). Its weight is kept only when it already
// designates that place: not at the end, not the placeholder "1", `quorIndexForWeight` of it is
// `index`, and it differs from the weight of the element now at `index`. Otherwise it first
// gets `quorWeightForIndex` of the index. So appending always assigns a weight, and putting an
// element back where its weight says it stands keeps the weight.
//
// When the inserted weight does not come strictly between its neighbours' (the neighbours have
// equal weights, or stand out of order), the order would change once sorted by weight again
// after a save and a reload: the whole array then gets evenly spread weights in its new order.
template <class T>
void insertWeighedQuorObjectAtIndex(std::vector<plat::Ref<T>>& array, plat::Ref<T> object, size_t index)
{
    if (index > array.size()) KXRaiseWeightIndexError("insertWeighedQuorObjectAtIndex", index, array.size());
    if (!object) plat::Exception::raise(plat::InvalidArgumentException, "insertWeighedQuorObjectAtIndex: null object");
    const std::string weight = KXWeightBehaviorsDetail::weighted(object).weight();
    const bool keep = index != array.size() && weight != "1" && quorIndexForWeight(array, weight) == index
        && weight != KXWeightBehaviorsDetail::weighted(array[index]).weight();
    if (!keep) object->setWeight(quorWeightForIndex(array, index));
    array.insert(array.begin() + std::ptrdiff_t(index), std::move(object));
    using KXWeightBehaviorsDetail::weighted;
    const std::string placed = weighted(array[index]).weight();
    const bool afterLower = index == 0 || KXCompareQuorWeights(weighted(array[index - 1]).weight(), placed) < 0;
    const bool beforeUpper
        = index + 1 == array.size() || KXCompareQuorWeights(placed, weighted(array[index + 1]).weight()) < 0;
    if (!afterLower || !beforeUpper) normalizeQuorWeight(array);
}

// Swaps the two elements and their weights.
template <class T>
void exchangeWeighedObjectAtIndexWithObjectAtIndex(std::vector<plat::Ref<T>>& array, size_t first, size_t second)
{
    if (first >= array.size())
        KXRaiseWeightIndexError("exchangeWeighedObjectAtIndexWithObjectAtIndex", first, array.size());
    if (second >= array.size())
        KXRaiseWeightIndexError("exchangeWeighedObjectAtIndexWithObjectAtIndex", second, array.size());
    if (first == second) return;
    std::string firstWeight = KXWeightBehaviorsDetail::weighted(array[first]).weight();
    array[first]->setWeight(KXWeightBehaviorsDetail::weighted(array[second]).weight());
    array[second]->setWeight(firstWeight);
    std::swap(array[first], array[second]);
}

// Sorts by `compareWeight`. Equal weights keep their relative order (a merge sort, which also
// stays safe with a comparison that misbehaves on malformed weights).
template <class T> void sortByQuorOrder(std::vector<plat::Ref<T>>& array)
{
    std::stable_sort(array.begin(), array.end(), [](const plat::Ref<T>& a, const plat::Ref<T>& b) {
        return KXWeightBehaviorsDetail::weighted(a).compareWeight(KXWeightBehaviorsDetail::weighted(b)) < 0;
    });
}
