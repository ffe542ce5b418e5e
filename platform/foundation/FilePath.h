// Path names taken apart and put together, and a folder tree removed: the one place where the
// system's rules for POSIX paths live. Everything but the tree removal works on the text alone
// and never touches the disk.
//
// The rules (the platform's path arithmetic, which stored files and scripts rely on):
// - Trailing slashes never count: "/a/b/" names the same item as "/a/b". The root stays "/".
// - The components of a path are "/" for an absolute path, then the names between slashes;
//   empty names (doubled or trailing slashes) are skipped.
// - The extension is what follows the last "." of the last component, unless that dot begins the
//   name (".profile" is a hidden name, not an extension) or ends it ("notes." has none).
//
// Paths stay UTF-8 strings; nothing here normalises, expands "~" or resolves links.
#pragma once

#include "platform/foundation/Error.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::filepath {

// The path without trailing slashes; the root stays "/": "a/b//" -> "a/b", "///" -> "/".
std::string trimmingTrailingSlashes(std::string_view path);

// "/" for an absolute path, then the names between slashes: "/a//b/" -> {"/", "a", "b"},
// "a/b" -> {"a", "b"}, "" -> {}.
std::vector<std::string> components(std::string_view path);
// The path of such components: joined by single slashes, a leading "/" making it absolute.
std::string withComponents(std::span<const std::string> components);

// The last component, trailing slashes ignored: "/a/b/" -> "b", "b" -> "b"; the root has none
// ("/" -> "").
std::string lastComponent(std::string_view path);
// The folder that holds the item, trailing slashes ignored: "/a/b/" -> "/a", "/a" -> "/"; empty
// for a name without a folder ("b").
std::string parent(std::string_view path);
// The folder to open to reach the item: its parent, or "." for a name without a folder.
std::string parentOrCurrent(std::string_view path);
// `folder` and `name` joined by one slash; an empty side answers the other.
std::string appending(std::string_view folder, std::string_view name);

// The extension without its dot ("" when there is none): "Card.kxcard" -> "kxcard",
// "/a/b.tar.gz/" -> "gz", ".profile" -> "", "notes." -> "".
std::string extension(std::string_view path);
// The path without its extension and that dot, trailing slashes dropped; a path without an
// extension comes back unchanged but for them: "/a/b.txt/" -> "/a/b", ".profile" -> ".profile".
std::string deletingExtension(std::string_view path);

// How a tree removal treats what stands in its way.
enum class TreeRemoval {
    // Someone else's folder: permissions are respected, and the removal stops at the first entry
    // that cannot go.
    Strict,
    // The caller's own output being replaced: folders written without write or search permission
    // are opened up to be emptied, and everything that can go goes.
    Forced,
};

// Removes `name` inside the folder `dirFd` with everything in it, never following a link: a link
// is removed, what it points at is left alone. Answers true when nothing of that name is left
// (also when there was none). On failure `error` gets the first entry that could not go: the
// POSIX domain with errno's code, and that entry's path (`path`, the path `name` stands for,
// with the names below it) under "NSFilePath".
[[nodiscard]] bool removeTreeAt(
    int dirFd, const std::string& name, const std::string& path, TreeRemoval how, Error* error = nullptr);

} // namespace plat::filepath
