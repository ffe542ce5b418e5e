// A tree of typed atoms in QuickTime's stored byte form, the description of an effect.
//
// The bytes are big-endian: a 12-byte container header, then the top-level atoms. Every atom
// starts with a 20-byte header (size including the header, type, ID, 2 reserved bytes, child
// count, 4 reserved bytes) followed either by its children (child count above 0) or by its data.
// An atom is named by its offset in the bytes (an `Atom`); `kContainer` (0) names the container
// itself as a parent. Offsets are only good until the next insertion or removal, as the bytes
// move under them.
//
// The reader (`createFromBytes`) trusts nothing: every atom lies within its parent, each parent's
// children fill it exactly and match its child count, atoms nest at most 16 deep, there are at
// most 4,096 of them and 1 MiB of bytes in all. Anything else is refused with an error naming the
// offset. Insertions keep to the same budgets, so whatever a container holds reads back.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <span>
#include <vector>

namespace plat {

class AtomContainer : public Object {
    QUOR_OBJECT(AtomContainer, Object)
public:
    using Atom = uint32_t; // offset of an atom's header; 0 is none (or the container as a parent)
    static constexpr Atom kContainer = 0;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kAtomHeaderSize = 20;
    static constexpr size_t kMaxDepth = 16;
    static constexpr size_t kMaxAtoms = 4096;
    static constexpr size_t kMaxBytes = 1024 * 1024;

    // An empty container (the header alone).
    static Ref<AtomContainer> create();
    // A container over a copy of stored bytes, or null (error filled) when they are refused.
    static Ref<AtomContainer> createFromBytes(std::span<const uint8_t> bytes, Error* error = nullptr);
    Ref<AtomContainer> copy() const;

    // The stored form.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // The child of `parent` with this type and ID, or 0.
    Atom findChild(Atom parent, uint32_t type, uint32_t id) const;
    // The `index`th (from 1) child of `parent` of this type (0: any type), or 0.
    Atom childAtIndex(Atom parent, uint32_t type, size_t index) const;
    // How many children of `parent` have this type (0: any type).
    size_t countChildren(Atom parent, uint32_t type) const;
    // A leaf's data (empty for a parent or for no atom); good until the container changes.
    std::span<const uint8_t> childData(Atom atom) const;
    uint32_t atomType(Atom atom) const;
    uint32_t atomID(Atom atom) const;

    // Adds a leaf of this type, ID and data as the last child of `parent` and answers it, or 0
    // when `parent` is no atom or holds data, the ID is taken among its children of that type,
    // or a budget would be passed. ID 0 picks the first ID from 1 not taken.
    Atom insertChild(Atom parent, uint32_t type, uint32_t id, std::span<const uint8_t> data);
    // Removes the child (with what it holds); false when there is none.
    bool removeChild(Atom parent, uint32_t type, uint32_t id);

    // Convenience for parameters: a leaf's data as a big-endian 32-bit value, when it holds
    // exactly 4 bytes.
    bool readUInt32(Atom parent, uint32_t type, uint32_t id, uint32_t& value) const;

    AtomContainer() = default;

protected:
    ~AtomContainer() override = default;

private:
    bool isAtom(Atom atom) const;
    size_t atomCount() const;
    // The bytes holding the children of `parent` (empty when it has none).
    void childRange(Atom parent, size_t& begin, size_t& end) const;
    // The chain of atoms from the top down to `atom` (itself last); empty when it is none.
    std::vector<Atom> ancestry(Atom atom) const;

    std::vector<uint8_t> bytes_;
};

// Four-character codes as numbers ('what' is fourCC("what")).
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

} // namespace plat
