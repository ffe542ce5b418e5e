/*
 * Checks the weights that keep children in order: strings of numbers joined by dots, compared
 * component by component. A table of examples fixes the exact weights that insertion,
 * normalisation and exchange produce, and a second test covers refused indexes. The last test
 * sorts generated weights both with the system's version sort and with sortByQuorOrder and expects
 * the same list. It then inserts new elements throughout that sorted list and checks that sorting
 * by weight gives the same order back. The weight functions work here on plain vectors of a small
 * element class, without any nodes.
 */
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using plat::Ref;

namespace {

// The least that the weight functions need of an element: a weight that can be read and replaced.
// The text is stored unchecked, and "1" is the weight of an element that has not been placed yet.
class Weighted : public plat::Object, public KXObjectWeightBehaviors {
    QUOR_OBJECT(Weighted, plat::Object)
public:
    explicit Weighted(std::string weight = "1")
        : weight_(std::move(weight))
    {
    }
    std::string weight() const override { return weight_; }
    void setWeight(const std::string& weight) override { weight_ = weight; }

private:
    std::string weight_;
};

} // namespace

QUOR_DEFINE_CLASS(Weighted, "TestWeighted", [](plat::Class& c) { c.adopt(KXObjectWeightBehaviors::protocol()); })

namespace {

using Array = std::vector<Ref<Weighted>>;

// Keeps the weights in the order given, sorted or not, so a case can start from equal or reversed
// weights.
Array arrayOf(std::initializer_list<const char*> weights)
{
    Array array;
    for (const char* w : weights) array.push_back(plat::make<Weighted>(w));
    return array;
}

std::string weightsOf(const Array& array)
{
    std::string out;
    for (const auto& e : array) out += (out.empty() ? "" : " ") + e->weight();
    return out;
}

// Inserts an element of weight `weight` at `index` and answers the array's weights.
std::string afterInsert(Array array, const char* weight, size_t index)
{
    // The array is the function's own copy, but its references lead to the same elements, so a
    // weight changed here changes for the caller's elements too. The cases pass temporary arrays.
    insertWeighedQuorObjectAtIndex(array, plat::make<Weighted>(weight), index);
    return weightsOf(array);
}

std::string normalized(Array array)
{
    normalizeQuorWeight(array);
    return weightsOf(array);
}

struct Case {
    const char* name;
    // Answers text whatever the case computes, numbers and weights alike, so that one loop can
    // compare every row.
    std::function<std::string()> run;
    std::string expected;
};

TEST(OrderWeights, Examples)
{
    const Case cases[] = {
        // A weight for an insertion at an index.
        { "empty list", [] { return quorWeightForIndex(Array(), 0); }, "2147483647" },
        { "before 2147483647", [] { return quorWeightForIndex(arrayOf({ "2147483647" }), 0); }, "1073741823" },
        { "after 2147483647", [] { return quorWeightForIndex(arrayOf({ "2147483647" }), 1); }, "3221225471" },
        { "between 5 and 6",
            [] {
                // No whole number lies between 5 and 6, so the lower weight gets a second
                // component from the middle of the range, 4294967295 / 2 = 2147483647.
                return quorWeightForIndex(arrayOf({ "5", "6" }), 1);
            },
            "5.2147483647" },
        { "between 5 and 5.3",
            [] {
                // The missing second component of "5" counts as 0 here, and the middle of 0 and 3,
                // rounded down, is 1.
                return quorWeightForIndex(arrayOf({ "5", "5.3" }), 1);
            },
            "5.1" },
        { "between 5.1 and 5.3",
            [] {
                return quorWeightForIndex(arrayOf({ "5.1", "5.3" }), 1);
            },
            "5.2" },
        { "between equal weights",
            [] {
                return quorWeightForIndex(arrayOf({ "5", "5" }), 1);
            },
            "5.2147483647" },
        { "below a full level",
            [] {
                // Even at the top of the range a neighbouring pair has room, because the new
                // weight goes one component deeper.
                return quorWeightForIndex(arrayOf({ "4294967294", "4294967295" }), 1);
            },
            "4294967294.2147483647" },
        // Normalisation.
        { "normalise one", [] { return normalized(arrayOf({ "9" })); }, "2147483647" },
        { "normalise two",
            [] {
                // The old weights are ignored and only positions count. The step is 4294967295 / 3
                // = 1431655765, and the second element gets twice that.
                return normalized(arrayOf({ "9", "1" }));
            },
            "1431655765 2863311530" },
        { "normalise three",
            [] {
                // The step is rounded down before it is multiplied: 4294967295 / 4 gives
                // 1073741823, and three times that is 3221225469.
                return normalized(arrayOf({ "1", "1", "1" }));
            },
            "1073741823 2147483646 3221225469" },
        // Order.
        { "order",
            [] {
                std::string out;
                const char* chain[] = { "5", "5.1", "5.2147483647", "6" };
                for (size_t i = 0; i + 1 < std::size(chain); ++i)
                    out += std::to_string(KXCompareQuorWeights(chain[i], chain[i + 1]));
                // Components are compared as numbers, so 5.9 comes before 5.10, and a leading zero
                // makes no difference. The expected text is four times -1, three from the chain
                // and one from here, followed by a 0.
                return out + std::to_string(KXCompareQuorWeights("5.9", "5.10"))
                    + std::to_string(KXCompareQuorWeights("5.10", "5.010"));
            },
            "-1-1-1-10" },
        { "index of a larger weight",
            [] {
                return std::to_string(quorIndexForWeight(arrayOf({ "1", "5" }), "7"));
            },
            "2" },
        { "index of an equal weight",
            [] {
                // An equal weight answers the index of the element that has it, not the place
                // behind it.
                return std::to_string(quorIndexForWeight(arrayOf({ "1", "5", "9" }), "5"));
            },
            "1" },
        // Insertion.
        { "a new node is placed",
            [] {
                return afterInsert(arrayOf({ "5", "6" }), "1", 1);
            },
            "5 5.2147483647 6" },
        { "appending replaces a larger weight", [] { return afterInsert(arrayOf({ "5" }), "900", 1); },
            "5 2147483650" },
        { "reinserting keeps a fitting weight",
            [] {
                // A weight strictly between its neighbours is left alone. At the end of the list
                // it is not: 900 appended after 5 becomes (5 + 4294967295) / 2 = 2147483650.
                return afterInsert(arrayOf({ "5", "7" }), "6", 1);
            },
            "5 6 7" },
        { "a weight that does not fit is replaced",
            [] {
                return afterInsert(arrayOf({ "5", "7" }), "8", 1);
            },
            "5 6 7" },
        { "a weight equal to the next one is replaced",
            [] {
                // Fitting means being strictly smaller than the next weight, so 7 before another 7
                // gives way to the middle, 6.
                return afterInsert(arrayOf({ "5", "7" }), "7", 1);
            },
            "5 6 7" },
        // The new weight would sort after both neighbours: the order is spread out again instead.
        { "between equal neighbours",
            [] {
                return afterInsert(arrayOf({ "5", "5" }), "1", 1);
            },
            "1073741823 2147483646 3221225469" },
        { "exchange",
            [] {
                // The elements change places and also trade weights, so the weights read by
                // position stay "1 2 3" while the first element, now last, carries 3.
                Array a = arrayOf({ "1", "2", "3" });
                Ref<Weighted> first = a[0];
                exchangeWeighedObjectAtIndexWithObjectAtIndex(a, 0, 2);
                return weightsOf(a) + " " + first->weight() + (a[2] == first ? " moved" : "");
            },
            "1 2 3 3 moved" },
        // Relative positions.
        { "delta without bounds",
            [] { return std::to_string(deltaForWeightBetweenWeightAndWeight("2147483647.9", {}, {})); },
            std::to_string(2147483647.0 / 4294967295.0) },
        { "delta between bounds",
            [] { return std::to_string(deltaForWeightBetweenWeightAndWeight("30", "10", "50.5")); },
            std::to_string(0.5) },
        { "weight for a delta without bounds", [] { return weightForDeltaBetweenWeightAndWeight(0.5, {}, {}); },
            "2147483647" },
        { "weight for a delta between bounds", [] { return weightForDeltaBetweenWeightAndWeight(0.25, "10", "50"); },
            "20" },
        { "weight for a delta past the bounds",
            [] {
                // Positions are worked out on leading components, as low + delta * (high - low):
                // 0.25 between 10 and 50 gives 20. The result may leave the bounds but not the
                // component's range, so -3 would give -110 and becomes 0, and 1e12 becomes
                // 4294967295. NaN gives the lower bound.
                return weightForDeltaBetweenWeightAndWeight(-3, "10", "50") + " "
                    + weightForDeltaBetweenWeightAndWeight(1e12, "10", "50") + " "
                    + weightForDeltaBetweenWeightAndWeight(std::nan(""), "10", "50");
            },
            "0 4294967295 10" },
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(OrderWeights, IndexesPastTheEndAreRefused)
{
    Array a = arrayOf({ "5" });
    // An index equal to the count means appending and is allowed, so with one element 2 is the
    // first index refused. An exchange needs two existing elements, which makes 1 too large there.
    EXPECT_THROW(quorWeightForIndex(a, 2), plat::Exception);
    EXPECT_THROW(insertWeighedQuorObjectAtIndex(a, plat::make<Weighted>(), 2), plat::Exception);
    EXPECT_THROW(exchangeWeighedObjectAtIndexWithObjectAtIndex(a, 0, 1), plat::Exception);
    EXPECT_EQ(weightsOf(a), "5");
}

// Weights of one to four components over a small set of leading values, so that shared
// prefixes, prefixes of one another and equal components at every level are common.
std::vector<std::string> generatedWeights()
{
    // The fixed seed gives the same weights on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const uint32_t values[] = { 0, 1, 2, 5, 9, 10, 99, 100, 2147483647, 2147483648u, 4294967295u };
    auto component = [&] {
        if (random() % 3 == 0) return uint32_t(random());
        return values[random() % std::size(values)];
    };
    std::vector<std::string> weights;
    for (int i = 0; i < 300; ++i) {
        std::string w = std::to_string(component());
        // Adds none to three further components, each drawn in the same way as the first.
        for (int n = int(random() % 4); n > 0; --n) w += "." + std::to_string(component());
        weights.push_back(w);
    }
    return weights;
}

// The lines of the file sorted by the system's version sort.
std::vector<std::string> versionSorted(const std::string& path)
{
    // The command is fixed; the path is ours (from mkstemp) and checked to hold no character the
    // shell would read.
    if (path.find_first_not_of("/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
        != std::string::npos)
        return {};
    std::vector<std::string> lines;
    // The C locale keeps the result independent of the user's language settings. If the command
    // cannot be started or prints nothing, the list comes back short and the caller's size check
    // fails.
    FILE* pipe = popen(("LC_ALL=C /usr/bin/sort -V '" + path + "'").c_str(), "r");
    if (!pipe) return lines;
    // Room for any line: four components of at most ten digits with three dots make 43 characters,
    // so each read gets a whole line.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

TEST(OrderWeights, SortingAgreesWithVersionSort)
{
    if (access("/usr/bin/sort", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/sort";
    const std::vector<std::string> weights = generatedWeights();

    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/quor-weights-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text;
    for (const auto& w : weights) text += w + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    const std::vector<std::string> expected = versionSorted(path);
    // The sorted lines have been read completely by now, so the file can go, and it goes before
    // the assertion that could end the test.
    unlink(path);
    ASSERT_EQ(expected.size(), weights.size());

    Array array;
    for (const auto& w : weights) array.push_back(plat::make<Weighted>(w));
    sortByQuorOrder(array);
    std::vector<std::string> sorted;
    for (const auto& e : array) sorted.push_back(e->weight());
    // Comparing the texts is fair even for duplicates: the generated numbers have no leading
    // zeros, so weights that tie are the same string and their order cannot show.
    EXPECT_EQ(sorted, expected);

    // Inserting before each element of distinct weights keeps the order that the weights record.
    // (Weights the system makes never end in a 0 component: nothing sorts below "0" or
    // "5.0" but above "5", so those leave no room.)
    Array grown = array;
    std::erase_if(grown, [](const auto& e) {
        std::string w = e->weight();
        return w == "0" || w.ends_with(".0");
    });
    // Relies on the list being sorted, which brings equal weights next to each other. Between two
    // equal weights nothing fits, and an insertion there would spread out the whole list again.
    grown.erase(
        std::unique(grown.begin(), grown.end(), [](const auto& a, const auto& b) { return a->compareWeight(*b) == 0; }),
        grown.end());
    // Goes from the back, so an insertion shifts only elements already dealt with and i still
    // points at the original element i. The new elements come with weight "1" and are given one
    // that fits their place.
    for (size_t i = grown.size(); i-- > 0;) insertWeighedQuorObjectAtIndex(grown, plat::make<Weighted>(), i);
    Array resorted = grown;
    // Reversed first, so that the sort has to rebuild the order from the weights and cannot simply
    // find it in place.
    std::reverse(resorted.begin(), resorted.end());
    sortByQuorOrder(resorted);
    for (size_t i = 0; i < grown.size(); ++i)
        EXPECT_EQ(KXCompareQuorWeights(resorted[i]->weight(), grown[i]->weight()), 0) << i;
}

} // namespace
