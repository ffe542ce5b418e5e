#include "platform/runtime/Sel.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {
struct Interned {
    std::mutex lock;
    // Names are never freed: selectors live for the whole process. Keys view the owned strings.
    std::unordered_map<std::string_view, const std::string*> names;
};
Interned& interned()
{
    static Interned* table = new Interned;
    return *table;
}
const std::string kNullName;
} // namespace

Sel::Sel(std::string_view name)
{
    Interned& t = interned();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.names.find(name);
    if (it == t.names.end()) {
        auto* stored = new std::string(name);
        it = t.names.emplace(std::string_view(*stored), stored).first;
    }
    name_ = it->second;
}

const std::string& Sel::name() const { return name_ ? *name_ : kNullName; }

size_t Sel::argumentCount() const { return name_ ? size_t(std::count(name_->begin(), name_->end(), ':')) : 0; }

} // namespace plat
