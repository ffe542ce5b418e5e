// A string no other process has: made once per process from 128 random bits and the process
// id ("<32 hex digits>-<pid>"). Names that must not be found by other programs (a type on a
// shared pasteboard that only this process can read) carry it.
#pragma once

#include <string>

namespace plat {

// The same string for the whole life of the process; any thread.
const std::string& processUniqueString();

} // namespace plat
