// One whole-process reading of a property-list file by libplist, for plist-process-compare:
// reads the file into memory (libplist reads from memory only), parses it as XML or binary
// as its first bytes say, prints the record count (or, with --digest, the digest of the
// whole value) and frees the tree.
//
//     plist_read_libplist [--digest] FILE
#include "bench/PlistDigest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Appends to `out` until read returns 0, so the size from fstat only saves reallocations: a file
// that grows meanwhile, or reports no size, is still read to its end. An empty file counts as
// success and leaves `out` empty.
bool readWholeFile(const char* path, std::vector<char>& out)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// Walks the tree in pre-order and writes the same tags as the digest in PlistReadOurs.cpp; a tag
// changed in one must change in the other. An array of two true values gives 'a', the count in 8
// bytes and 't' twice: 11 bytes, 3 values.
void digest(benchdoc::Digest& d, plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        d.tag(b ? 't' : 'f');
        break;
    }
    case PLIST_UINT: {
        // libplist 2.2 keeps every integer as 64 bits; the document holds no values that
        // would need the unsigned tag.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        d.tag('i');
        d.u64(u);
        break;
    }
    case PLIST_REAL: {
        double r = 0;
        plist_get_real_val(node, &r);
        d.real(r);
        break;
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        // The pointer leads into the node itself, so nothing is freed here, and the explicit
        // length makes a terminator unnecessary.
        const char* s = plist_get_string_ptr(node, &len);
        d.text('s', std::string_view(s, size_t(len)));
        break;
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* s = plist_get_data_ptr(node, &len);
        d.text('D', std::string_view(s, size_t(len)));
        break;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        d.tag('T');
        // Rounds down to the whole second, as the floor in our reader does: 1.5 s before the
        // reference date arrives as sec -1 and usec -500000, and gives -2.
        d.u64(uint64_t(int64_t(sec) - (usec < 0 ? 1 : 0)));
        break;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        d.tag('u');
        d.u64(u);
        break;
    }
    case PLIST_ARRAY: {
        uint32_t n = plist_array_get_size(node);
        d.tag('a');
        d.u64(n);
        for (uint32_t i = 0; i < n; ++i) digest(d, plist_array_get_item(node, i));
        break;
    }
    case PLIST_DICT: {
        std::vector<std::pair<std::string, plist_t>> entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) break;
            // The key is a copy that the caller must free, hence the std::string and the free
            // below; the value still belongs to the tree.
            entries.emplace_back(key, value);
            std::free(key);
        }
        std::free(it);
        // libplist hands entries out in its own order. std::string compares chars as unsigned,
        // which gives the byte order the stream demands, also for non-ASCII keys.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        d.tag('d');
        d.u64(entries.size());
        for (const auto& [k, v] : entries) {
            d.text('s', k);
            digest(d, v);
        }
        break;
    }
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
    std::vector<char> bytes;
    if (!readWholeFile(argv[argc - 1], bytes)) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    plist_t root = nullptr;
    // The size test keeps memcmp inside the buffer when the file is shorter than 8 bytes; such a
    // file is tried as XML.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0)
        plist_from_bin(bytes.data(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), uint32_t(bytes.size()), &root);
    if (!root) {
        std::fprintf(stderr, "libplist could not read %s\n", argv[argc - 1]);
        return 1;
    }
    if (wantDigest) {
        benchdoc::Digest d;
        digest(d, root);
        d.print();
    } else {
        // Without --digest only the record count is looked up, so the run is nearly all reading,
        // parsing and freeing. A dictionary without "records" prints 0.
        plist_t records = plist_dict_get_item(root, "records");
        std::printf("records %u\n", records ? plist_array_get_size(records) : 0u);
    }
    plist_free(root);
    return 0;
}
