/*
 * Stores a tree of atoms as one flat byte array and answers lookups by walking it, with no index
 * or node objects beside it. Stored bytes pass through a recursive checker before they are kept,
 * and the later walks depend on what it proved: sizes that stay in range and never fall below a
 * header. Lookups first resolve a parent into the byte range of its children, then step from
 * sibling to sibling by size. Insertion and removal shift the bytes and then repair the sizes of
 * the enclosing atoms and the parent's child count, so offsets taken earlier must be looked up
 * again.
 */
#include "platform/media/effects/AtomContainer.h"

#include <cstring>
#include <string>

namespace plat {

QUOR_DEFINE_CLASS(AtomContainer, "QuorAtomContainer")

namespace {

constexpr const char* kErrorDomain = "QuorAtomContainerErrorDomain";

// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more shifted by 24 would not fit. The bytes 00 00 00 18 read as 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Offsets within an atom's header.
constexpr size_t kSize = 0, kType = 4, kID = 8, kChildCount = 14;

// One pass over stored bytes, checking every rule before anything is kept.
class Reader {
public:
    // Borrows the bytes without copying them, so they must stay alive until the check is done.
    Reader(std::span<const uint8_t> bytes, Error* error)
        : p_(bytes.data())
        , error_(error)
    {
    }

    // The children found between `begin` and `end` at nesting `depth` (1 for the top level);
    // -1 after a refusal.
    long children(size_t begin, size_t end, size_t depth)
    {
        long count = 0;
        size_t offset = begin;
        while (offset < end) {
            // This must come before the reads below: with fewer than 20 bytes left, the size and
            // count fields could lie outside the buffer.
            if (end - offset < AtomContainer::kAtomHeaderSize)
                return fail(offset, "holds " + std::to_string(end - offset) + " bytes, too few for an atom header");
            uint32_t size = be32(p_ + offset + kSize);
            if (size < AtomContainer::kAtomHeaderSize)
                return fail(offset, "has size " + std::to_string(size) + ", less than its header");
            // Compares with the room left rather than adding size to offset, so a huge stored size
            // cannot wrap around.
            if (size > end - offset)
                return fail(offset,
                    "has size " + std::to_string(size) + ", past its parent's end at offset " + std::to_string(end));
            if (depth > AtomContainer::kMaxDepth)
                return fail(offset, "nests " + std::to_string(depth) + " deep, more than 16");
            // The count runs over the whole tree, not per parent, because the recursive calls
            // share this reader.
            if (++atoms_ > AtomContainer::kMaxAtoms) return fail(offset, "is one atom more than 4096");
            uint16_t claimed = be16(p_ + offset + kChildCount);
            // A count of 0 marks a leaf, whose remaining bytes are data and are not examined.
            if (claimed > 0) {
                long found = children(offset + AtomContainer::kAtomHeaderSize, offset + size, depth + 1);
                // The deeper call has already filled the error with the exact offset, so it is
                // passed up untouched.
                if (found < 0) return -1;
                if (found != claimed)
                    return fail(
                        offset, "claims " + std::to_string(claimed) + " children but holds " + std::to_string(found));
            }
            // The size is at least 20 here, so the loop always moves forward and ends.
            offset += size;
            ++count;
        }
        return count;
    }

    long fail(size_t offset, const std::string& what)
    {
        setError(error_,
            Error(kErrorDomain, FileReadCorruptFileError,
                "The effect description is damaged: the atom at offset " + std::to_string(offset) + " " + what + "."));
        return -1;
    }

private:
    const uint8_t* p_;
    Error* error_;
    size_t atoms_ = 0;
};

} // namespace

Ref<AtomContainer> AtomContainer::create()
{
    auto container = make<AtomContainer>();
    container->bytes_.assign(kHeaderSize, 0);
    return container;
}

Ref<AtomContainer> AtomContainer::createFromBytes(std::span<const uint8_t> bytes, Error* error)
{
    if (bytes.size() > kMaxBytes) {
        setError(error,
            Error(kErrorDomain, FileReadTooLargeError,
                "The effect description of " + std::to_string(bytes.size())
                    + " bytes is larger than 1 MiB (refused at offset " + std::to_string(kMaxBytes) + ")."));
        return nullptr;
    }
    if (bytes.size() < kHeaderSize) {
        setError(error,
            Error(kErrorDomain, FileReadCorruptFileError,
                "The effect description is damaged: its header ends at offset " + std::to_string(bytes.size())
                    + ", before offset 12."));
        return nullptr;
    }
    Reader reader(bytes, error);
    // Walking starts after the container header, whose 12 bytes are kept as given without being
    // inspected. Input of exactly 12 bytes yields 0 children and is accepted as an empty
    // container.
    if (reader.children(kHeaderSize, bytes.size(), 1) < 0) return nullptr;
    auto container = make<AtomContainer>();
    container->bytes_.assign(bytes.begin(), bytes.end());
    return container;
}

// Offsets taken from this container also name the same atoms in the copy, until either one
// changes.
Ref<AtomContainer> AtomContainer::copy() const
{
    auto container = make<AtomContainer>();
    container->bytes_ = bytes_;
    return container;
}

// Descends from the top level, at each level picking the sibling whose bytes enclose the offset.
// With a parent at 12 (size 44) holding a leaf at 32 (size 24), asking for 32 gives {12, 32}.
std::vector<AtomContainer::Atom> AtomContainer::ancestry(Atom atom) const
{
    std::vector<Atom> chain;
    if (atom < kHeaderSize || atom >= bytes_.size()) return chain;
    size_t begin = kHeaderSize, end = bytes_.size();
    const uint8_t* p = bytes_.data();
    while (begin < end) {
        size_t offset = begin;
        bool descended = false;
        while (offset < end) {
            uint32_t size = be32(p + offset + kSize);
            if (atom >= offset && atom < offset + size) {
                chain.push_back(Atom(offset));
                if (atom == offset) return chain;
                // The offset points inside a leaf's header or data, so it names no atom.
                if (be16(p + offset + kChildCount) == 0) return {};
                begin = offset + kAtomHeaderSize;
                end = offset + size;
                descended = true;
                break;
            }
            offset += size;
        }
        // No child encloses the offset, as when it points into a parent's own header: 20 in the
        // example above.
        if (!descended) break;
    }
    return {};
}

bool AtomContainer::isAtom(Atom atom) const { return atom != kContainer && !ancestry(atom).empty(); }

size_t AtomContainer::atomCount() const
{
    // Every atom header is reached walking leaves and parents in order: a parent's children
    // start right after its header.
    size_t count = 0;
    std::vector<size_t> ends { bytes_.size() };
    size_t offset = kHeaderSize;
    while (offset < bytes_.size()) {
        while (offset >= ends.back()) ends.pop_back();
        ++count;
        uint32_t size = be32(bytes_.data() + offset + kSize);
        // A parent is stepped over by its header alone, so its children are counted next; a leaf
        // is skipped whole. A parent at 12 with a 24-byte leaf visits 12, then 32, and stops at 56
        // with a count of 2.
        if (be16(bytes_.data() + offset + kChildCount) > 0) {
            ends.push_back(offset + size);
            offset += kAtomHeaderSize;
        } else {
            offset += size;
        }
    }
    return count;
}

void AtomContainer::childRange(Atom parent, size_t& begin, size_t& end) const
{
    // Equal bounds make the callers' loops run zero times, so a leaf or an invalid parent behaves
    // like one without children.
    begin = end = 0;
    if (parent == kContainer) {
        begin = kHeaderSize;
        end = bytes_.size();
    } else if (isAtom(parent) && be16(bytes_.data() + parent + kChildCount) > 0) {
        begin = size_t(parent) + kAtomHeaderSize;
        end = size_t(parent) + be32(bytes_.data() + parent + kSize);
    }
}

AtomContainer::Atom AtomContainer::childAtIndex(Atom parent, uint32_t type, size_t index) const
{
    size_t begin, end;
    childRange(parent, begin, end);
    size_t seen = 0;
    for (size_t offset = begin; offset < end; offset += be32(bytes_.data() + offset + kSize)) {
        if (type != 0 && be32(bytes_.data() + offset + kType) != type) continue;
        // Only atoms of the wanted type advance the count, and it starts at 1, so index 0 finds
        // nothing.
        if (++seen == index) return Atom(offset);
    }
    return 0;
}

// The first match in stored order wins. 0 can stand for no match because real atoms start at
// offset 12.
AtomContainer::Atom AtomContainer::findChild(Atom parent, uint32_t type, uint32_t id) const
{
    size_t begin, end;
    childRange(parent, begin, end);
    for (size_t offset = begin; offset < end; offset += be32(bytes_.data() + offset + kSize)) {
        if (be32(bytes_.data() + offset + kType) == type && be32(bytes_.data() + offset + kID) == id)
            return Atom(offset);
    }
    return 0;
}

size_t AtomContainer::countChildren(Atom parent, uint32_t type) const
{
    size_t begin, end;
    childRange(parent, begin, end);
    size_t count = 0;
    for (size_t offset = begin; offset < end; offset += be32(bytes_.data() + offset + kSize))
        if (type == 0 || be32(bytes_.data() + offset + kType) == type) ++count;
    return count;
}

std::span<const uint8_t> AtomContainer::childData(Atom atom) const
{
    // Checking the offset first keeps a stale or made-up one from being read as a header. A leaf
    // of size 20 also gives an empty span.
    if (!isAtom(atom) || be16(bytes_.data() + atom + kChildCount) > 0) return {};
    return std::span<const uint8_t>(bytes_).subspan(
        atom + kAtomHeaderSize, be32(bytes_.data() + atom) - kAtomHeaderSize);
}

uint32_t AtomContainer::atomType(Atom atom) const { return isAtom(atom) ? be32(bytes_.data() + atom + kType) : 0; }

uint32_t AtomContainer::atomID(Atom atom) const { return isAtom(atom) ? be32(bytes_.data() + atom + kID) : 0; }

// Every refusal comes before the first change to the bytes, so a failed insertion leaves the
// container as it was.
AtomContainer::Atom AtomContainer::insertChild(Atom parent, uint32_t type, uint32_t id, std::span<const uint8_t> data)
{
    std::vector<Atom> chain;
    size_t at = bytes_.size();
    if (parent != kContainer) {
        chain = ancestry(parent);
        if (chain.empty()) return 0;
        uint32_t parentSize = be32(bytes_.data() + parent + kSize);
        bool isParent = be16(bytes_.data() + parent + kChildCount) > 0;
        // A leaf of exactly 20 bytes holds nothing, so it may become a parent.
        if (!isParent && parentSize > kAtomHeaderSize) return 0; // a leaf holding data
        // One more would wrap the 16-bit count to 0, and the children would then read as a leaf's
        // data.
        if (be16(bytes_.data() + parent + kChildCount) == 0xFFFF) return 0;
        at = parent + parentSize;
    }
    // The chain includes the parent, so its length is the parent's depth: under a parent at depth
    // 16 the new atom would be the 17th and is refused.
    if (chain.size() + 1 > kMaxDepth) return 0;
    if (id == 0) {
        id = 1;
        while (findChild(parent, type, id)) ++id;
    } else if (findChild(parent, type, id)) {
        return 0;
    }
    size_t size = kAtomHeaderSize + data.size();
    if (data.size() > kMaxBytes || bytes_.size() + size > kMaxBytes || atomCount() + 1 > kMaxAtoms) return 0;

    // The data may lie in this container's own bytes, which the insertion moves.
    std::vector<uint8_t> copied(data.begin(), data.end());
    uint8_t header[kAtomHeaderSize] = {};
    put32(header + kSize, uint32_t(size));
    put32(header + kType, type);
    put32(header + kID, id);
    bytes_.insert(bytes_.begin() + ptrdiff_t(at), header, header + kAtomHeaderSize);
    bytes_.insert(bytes_.begin() + ptrdiff_t(at + kAtomHeaderSize), copied.begin(), copied.end());
    // The ancestors' headers lie before the insertion point, so their offsets still hold. Adding a
    // 4-byte leaf to an empty parent at 12 puts it at 32 with size 24, and the parent grows from
    // 20 to 44.
    for (Atom ancestor : chain)
        put32(bytes_.data() + ancestor + kSize, be32(bytes_.data() + ancestor + kSize) + uint32_t(size));
    if (parent != kContainer)
        put16(bytes_.data() + parent + kChildCount, uint16_t(be16(bytes_.data() + parent + kChildCount) + 1));
    return Atom(at);
}

bool AtomContainer::removeChild(Atom parent, uint32_t type, uint32_t id)
{
    Atom child = findChild(parent, type, id);
    if (!child) return false;
    std::vector<Atom> chain;
    // The chain and the child's size must be read before the erase, as both come from bytes that
    // are about to move.
    if (parent != kContainer) chain = ancestry(parent);
    uint32_t size = be32(bytes_.data() + child + kSize);
    bytes_.erase(bytes_.begin() + ptrdiff_t(child), bytes_.begin() + ptrdiff_t(child + size));
    // A parent that loses its last child returns to size 20 and count 0, an empty leaf that can
    // take children again.
    for (Atom ancestor : chain) put32(bytes_.data() + ancestor + kSize, be32(bytes_.data() + ancestor + kSize) - size);
    if (parent != kContainer)
        put16(bytes_.data() + parent + kChildCount, uint16_t(be16(bytes_.data() + parent + kChildCount) - 1));
    return true;
}

bool AtomContainer::readUInt32(Atom parent, uint32_t type, uint32_t id, uint32_t& value) const
{
    // A missing child gives 0, for which childData is empty, so the length test covers that case
    // too. `value` is left untouched on failure.
    std::span<const uint8_t> data = childData(findChild(parent, type, id));
    if (data.size() != 4) return false;
    value = be32(data.data());
    return true;
}

} // namespace plat
