// A temporary folder for one test, and environment variables set for its duration.
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace folder_fixture {

// The shared temporary folder, with `folder / "name"` for the path of an entry inside.
class TemporaryFolder : public testsupport::TemporaryFolder {
public:
    TemporaryFolder()
        : testsupport::TemporaryFolder("quorvane")
    {
    }

    std::string operator/(const std::string& name) const { return path.string() + "/" + name; }
};

// The shared scoped variable, unset for no value.
class ScopedEnv : public testsupport::ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : testsupport::ScopedEnv(name, value ? value->c_str() : nullptr)
    {
    }
};

inline void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace folder_fixture
