# Compiler settings shared by every target of the project.
add_library(quor_options INTERFACE)
target_compile_options(quor_options INTERFACE -Wall -Wextra -Wno-unused-parameter
  "$<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override;-Wnon-virtual-dtor>")
# Only the test build turns warnings into errors: a newer compiler's new warnings must not break
# a user's release build.
if(QUOR_WERROR)
  target_compile_options(quor_options INTERFACE -Werror)
endif()
target_include_directories(quor_options INTERFACE ${PROJECT_SOURCE_DIR})
# Checked contracts (platform/runtime/Assert.h): live wherever tests run or a debugger looks,
# compiled out of release builds. One value for every target, since Ref and WeakRef check inline.
if(QUOR_TESTS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(quor_assertions_default ON)
else()
  set(quor_assertions_default OFF)
endif()
option(QUOR_ASSERTIONS "Check contracts with QUOR_ASSERT" ${quor_assertions_default})
if(QUOR_ASSERTIONS)
  target_compile_definitions(quor_options INTERFACE QUOR_ASSERTIONS=1)
else()
  target_compile_definitions(quor_options INTERFACE QUOR_ASSERTIONS=0)
endif()
if(QUOR_SANITIZE)
  target_compile_options(quor_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quor_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUOR_FUZZ)
  # The libraries carry libFuzzer's coverage hooks without its main(); only the programs of
  # fuzz/ link the fuzzer itself. Optimised a little, as a fuzzer's worth is runs per second, and
  # with line tables for readable reports.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUOR_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz does)")
  endif()
  target_compile_options(quor_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    -O1 -gline-tables-only)
  target_link_options(quor_options INTERFACE -fsanitize=address,undefined)
endif()

# quor_library(NAME DIRS...): one shared library made of every source below the given folders.
function(quor_library name)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()  # a deliverable whose first code has not landed yet
  endif()
  add_library(${name} SHARED ${sources})
  target_link_libraries(${name} PUBLIC quor_options)
  quor_bundle_resources(${name})
endfunction()

# The resources a library loads by name (its "resources/" folder) are copied into
# "<Name>.framework/Resources" beside the built library, where the library finds its own bundle
# at run time. Changed resources are copied again at the next build.
function(quor_bundle_resources name)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/resources)
  if(NOT IS_DIRECTORY ${source})
    return()
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*)
  set(destination ${CMAKE_CURRENT_BINARY_DIR}/${name}.framework/Resources)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.resources.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${destination}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${destination}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files}
    COMMENT "Copying the resources of ${name}")
  add_custom_target(${name}_resources DEPENDS ${stamp})
  add_dependencies(${name} ${name}_resources)
endfunction()
