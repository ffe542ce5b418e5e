# Precompiled headers. Most of a source's compile time goes to the standard library's headers and
# the runtime's, which nearly every source includes; each library and test program compiles them
# once and its sources load the result. Headers of the areas themselves stay out: they change
# often, and a change to one would rebuild every source of the library.
# <filesystem> stays out too: it brings std::quoted, which argument-dependent lookup then finds
# beside the sources' own quoted().
#
# Off by default: in the sanitized test build, whose time goes to optimising and instrumenting
# the code rather than to reading headers, it saved nothing measurable (docs/app.md, "Set-up
# time"). A precompiled header is included ahead of every source, so with it on a source that
# forgets an include still compiles: keep a build with it off (the default) to check that each
# source stands alone.
option(QUOR_PCH "Precompile the standard and runtime headers that nearly every source includes" OFF)

set(quor_pch_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <tuple> <unordered_map> <unordered_set> <utility>
  <variant> <vector>
  [["platform/runtime/Object.h"]] [["platform/runtime/Class.h"]] [["platform/runtime/Value.h"]]
  [["platform/runtime/Format.h"]] [["platform/runtime/AutoreleasePool.h"]]
  [["platform/runtime/Exception.h"]])

if(QUOR_PCH)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without it the header records the times of the files it read, and a header that comes from
    # the compiler cache into a fresh checkout is refused as out of date.
    target_compile_options(quor_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
    # GLib's and GTK's compile flags bring -pthread to the sources that use them, and clang
    # refuses a header precompiled without it in a source compiled with it (and the other way
    # round); every program links the thread library anyway, so every source gets it.
    target_compile_options(quor_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-pthread>")
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CCACHE_PROGRAM)
    # The compiler cache hashes the precompiled header itself only when the preprocessed text
    # names it.
    target_compile_options(quor_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>")
  endif()
endif()

# quor_precompile(TARGET [EXTRA header...]): TARGET's C++ sources get the shared headers (and
# the extra ones) precompiled.
function(quor_precompile target)
  if(NOT QUOR_PCH OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXTRA")
  foreach(header ${quor_pch_headers} ${arg_EXTRA})
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
endfunction()

# quor_precompile_reused(DONOR TARGET...): the targets compile with DONOR's precompiled header.
# Only for targets whose compile options and definitions match the donor's (the compiler refuses
# a header made with other options, and -Winvalid-pch turns that into an error).
function(quor_precompile_reused donor)
  if(NOT QUOR_PCH OR NOT TARGET ${donor})
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()
