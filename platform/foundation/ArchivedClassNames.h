// The names keyed archives give classes that stand for the platform's own ("NSColor", "NSFont",
// "NSShadow"...) instead of their registered names ("plat::Color"), so that archives name what
// other readers of the format know.
//
//   QUOR_DEFINE_CLASS(Color, "plat::Color", [](Class& c) {
//       c.adopt(Coding::protocol());
//       plat::setArchivedClassName(c, "NSColor");
//   })
//
// The keyed archiver writes the archived name (in "$classname" and in the "$classes" chain); the
// keyed unarchiver resolves a class name through the registered names and aliases first, then
// through the archived names. Register while the class is set up.
#pragma once

#include <string>
#include <string_view>

namespace plat {

class Class;

void setArchivedClassName(const Class& cls, std::string name);
// The archived name of `cls`: the one set, else its registered name.
std::string archivedClassName(const Class& cls);
// The class whose archived name is `name`; null when none.
const Class* classWithArchivedName(std::string_view name);

} // namespace plat
