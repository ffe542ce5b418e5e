// One whole-process reading of a property-list file by our reader, for plist-process-compare:
// reads the file (any form), prints how many records it holds (or, with --digest, the digest
// of the whole value), and releases the value, as a program that loads a file would.
//
//     plist_read_ours [--digest] FILE
#include "bench/PlistDigest.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace plat;

namespace {

void digest(benchdoc::Digest& d, const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Bool:
        d.tag(v.asBool() ? 't' : 'f');
        break;
    case Value::Kind::Integer:
        d.tag(v.isUnsignedBig() ? 'I' : 'i');
        d.u64(v.isUnsignedBig() ? v.asUnsigned() : uint64_t(v.asInt()));
        break;
    case Value::Kind::Real:
        d.real(v.asDouble());
        break;
    case Value::Kind::String:
        d.text('s', v.asString());
        break;
    case Value::Kind::Data:
        d.text('D', v.asData().view());
        break;
    case Value::Kind::Date:
        d.tag('T');
        d.u64(uint64_t(int64_t(std::floor(v.asDate().sinceReferenceDate))));
        break;
    case Value::Kind::Uid:
        d.tag('u');
        d.u64(v.asUid().value);
        break;
    case Value::Kind::Array:
        d.tag('a');
        d.u64(v.count());
        for (const Value& e : v.asArray()) digest(d, e);
        break;
    case Value::Kind::Dictionary:
        // Our dictionaries keep their keys in byte order already.
        d.tag('d');
        d.u64(v.count());
        for (const auto& [k, e] : v.asDictionary()) {
            d.text('s', k);
            digest(d, e);
        }
        break;
    default:
        d.tag('?');
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool wantDigest = argc == 3 && std::strcmp(argv[1], "--digest") == 0;
    if (argc != 2 && !wantDigest) {
        std::fprintf(stderr, "usage: %s [--digest] FILE\n", argv[0]);
        return 2;
    }
    Error error;
    Value v = PropertyList::readFile(argv[argc - 1], nullptr, &error);
    if (v.isNull()) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    if (wantDigest) {
        benchdoc::Digest d;
        digest(d, v);
        d.print();
    } else {
        std::printf("records %zu\n", v["records"].count());
    }
    return 0;
}
