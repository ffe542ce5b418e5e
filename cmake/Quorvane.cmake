# Compiler settings shared by every target of the project.
add_library(quor_options INTERFACE)
target_compile_options(quor_options INTERFACE -Wall -Wextra -Wno-unused-parameter
  "$<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override;-Wnon-virtual-dtor>")
# clang's -Wall also reports a virtual function that hides a base's overload of the same name
# (GCC's -Wall does not). The render layers, visualizations and adaptors declare a const
# quorObject() beside the runtime's non-const one on purpose: each names the object it stands for,
# and bringing the base's overload into view would change which one a call picks.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(quor_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-Wno-overloaded-virtual>")
endif()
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
if(QUOR_SANITIZE OR QUOR_FUZZ)
  target_compile_options(quor_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quor_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUOR_FUZZ)
  # The libraries carry libFuzzer's coverage hooks without its main(); only the programs of
  # fuzz/ link the fuzzer itself. The test programs leave the hooks out (QUOR_TEST_PROGRAM, set by
  # quor_tests): nothing fuzzes them, and the sanitizer runtime's empty hooks serve the libraries
  # they load. So one build serves the tests and the fuzz targets (scripts/test makes it).
  # Optimised a little, as a fuzzer's worth is runs per second, and with line tables for
  # readable reports.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUOR_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz does)")
  endif()
  target_compile_options(quor_options INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUOR_TEST_PROGRAM>>>:-fsanitize=fuzzer-no-link>"
    -O1 -gline-tables-only)
endif()

# The test programs' own sources (QUOR_TEST_PROGRAM) compiled without optimisation: their TEST
# bodies, long functions of expanded assertions, are where an optimising, instrumenting compiler
# spends most of a test build's time, and they run once each. The libraries they test stay
# optimised as the build says. Sanitizer reports keep their file and line.
option(QUOR_TEST_PROGRAMS_O0 "Compile the test programs' own sources without optimisation" OFF)
if(QUOR_TEST_PROGRAMS_O0)
  target_compile_options(quor_options INTERFACE "$<$<BOOL:$<TARGET_PROPERTY:QUOR_TEST_PROGRAM>>:-O0>")
endif()

# Unity builds (-DQUOR_UNITY=ON): the sources of each library and test program are compiled in
# batches of eight, one compiler run each, so that the inline code and templates that every
# source instantiates are optimised and instrumented once per batch rather than once per source
# (a batch takes a third to a half of the CPU time of its sources compiled apart). A source whose
# file-local names cannot share a batch carries SKIP_UNITY_BUILD_INCLUSION.
option(QUOR_UNITY "Compile the sources of each library and test program in batches of eight" OFF)
if(QUOR_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # GCC warns of a class derived from one in an anonymous namespace whenever the source that
  # holds them is included from another file, as a batch's source includes each of its own: a
  # test derived from its fixture, in every batch of tests.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quor_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>")
  endif()
endif()

# quor_unity_exclusions(TARGET): the sources of TARGET that include Xlib's headers (directly or
# through the test helpers that do, each named here) compile on their own: Xlib's macros (None, Above, Status...)
# would break the enumerations of the sources after them in a batch.
function(quor_unity_exclusions target)
  if(NOT QUOR_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    if(NOT source MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    file(STRINGS ${source} xlib
      REGEX "#include [<\"]([^\">]*/)?(X11/[^\">]*|gdkx\\.h|UITestSupport\\.h|ShownCursor\\.h|FileChooserDriving\\.h|PlayTestSupport\\.h|PlayedPackageFixture\\.h|WindowManagerProcess\\.h)[\">]")
    if(xlib)
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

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
  quor_unity_exclusions(${name})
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

# The shared libraries of this project that `target` needs at run time, itself excluded: every
# shared library target reached through its link libraries, directly or not.
function(quor_shared_library_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    # QUOR_BUNDLED_LIBRARIES: libraries a target's resources need beside it (a program it carries).
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES QUOR_BUNDLED_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link ${links})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT TARGET ${link} OR link IN_LIST seen)
          continue()
        endif()
        get_target_property(imported ${link} IMPORTED)
        if(imported)
          continue()
        endif()
        list(APPEND seen ${link})
        list(APPEND pending ${link})
      endforeach()
    endforeach()
  endwhile()
  set(libraries)
  foreach(candidate ${seen})
    get_target_property(type ${candidate} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND libraries ${candidate})
    endif()
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# quor_app_bundle(NAME EXECUTABLE target VERSION text [RESOURCES folder] [STACK_TARGET target])
# Lays a program out as an application bundle in the build folder, NAME.app/Contents:
#   Info.plist   RESOURCES/Info.plist.in configured (@QUOR_BUNDLE_EXECUTABLE@, @QUOR_BUNDLE_VERSION@)
#   MacOS/       the executable, which finds its libraries in ../Frameworks ($ORIGIN) only
#   Frameworks/  copies of the project's shared libraries it needs (each finding its siblings
#                beside itself) and their "<Name>.framework" resource folders, so that a bundle
#                moved elsewhere still runs
#   Resources/   the rest of RESOURCES
#   Stack/       what STACK_TARGET (a custom target) writes there
# The target NAME_bundle builds all of it; it is part of the default build.
function(quor_app_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXECUTABLE;VERSION;RESOURCES;STACK_TARGET" "")
  set(contents ${CMAKE_CURRENT_BINARY_DIR}/${name}.app/Contents)
  set_target_properties(${arg_EXECUTABLE} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS
    OUTPUT_NAME ${name}
    # The run path of the bundle even in the build folder: the program never loads the libraries
    # of the build tree, so what runs is what ships.
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../Frameworks")

  set(QUOR_BUNDLE_EXECUTABLE ${name})
  set(QUOR_BUNDLE_VERSION ${arg_VERSION})
  configure_file(${arg_RESOURCES}/Info.plist.in ${contents}/Info.plist @ONLY)

  # Resources: the folder copied again whenever a file of it changes.
  file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS ${arg_RESOURCES}/*)
  # The list of the files is a dependency too (rewritten only when it changes), so that a file
  # renamed or removed, whose own time does not move, is copied again.
  set(resources_list ${CMAKE_CURRENT_BINARY_DIR}/${name}.app.resources.list)
  file(CONFIGURE OUTPUT ${resources_list} CONTENT "${resource_files}")
  set(resources_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.app.resources.stamp)
  add_custom_command(OUTPUT ${resources_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${contents}/Resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${arg_RESOURCES} ${contents}/Resources
    COMMAND ${CMAKE_COMMAND} -E rm -f ${contents}/Resources/Info.plist.in
    COMMAND ${CMAKE_COMMAND} -E touch ${resources_stamp}
    DEPENDS ${resource_files} ${resources_list}
    COMMENT "Copying the resources of ${name}.app"
    VERBATIM)

  # Frameworks: each library and its resource folder, copied when it changed.
  quor_shared_library_closure(${arg_EXECUTABLE} libraries)
  set(copy_arguments)
  set(copy_depends)
  set(copy_file_depends)
  foreach(library ${libraries})
    list(APPEND copy_arguments -DLIBRARY_${library}=$<TARGET_FILE:${library}>)
    list(APPEND copy_depends ${library})
    if(TARGET ${library}_resources)
      list(APPEND copy_arguments -DRESOURCES_${library}=$<TARGET_FILE_DIR:${library}>/${library}.framework)
      list(APPEND copy_depends ${library}_resources)
    endif()
    # Files made into the library's resources after their copy (QUOR_BUNDLED_FILES).
    get_target_property(bundled_files ${library} QUOR_BUNDLED_FILES)
    if(bundled_files)
      list(APPEND copy_file_depends ${bundled_files})
    endif()
  endforeach()
  set(frameworks_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.app.frameworks.stamp)
  # A list would split the command line: the names go as one argument, joined by commas.
  string(REPLACE ";" "," library_names "${libraries}")
  add_custom_command(OUTPUT ${frameworks_stamp}
    COMMAND ${CMAKE_COMMAND} -DLIBRARIES=${library_names} ${copy_arguments}
      -DDESTINATION=${contents}/Frameworks -P ${PROJECT_SOURCE_DIR}/cmake/CopyFrameworks.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${frameworks_stamp}
    DEPENDS ${copy_depends} ${copy_file_depends} ${PROJECT_SOURCE_DIR}/cmake/CopyFrameworks.cmake
    COMMENT "Copying the libraries of ${name}.app"
    VERBATIM)

  add_custom_target(${name}_bundle ALL DEPENDS ${resources_stamp} ${frameworks_stamp})
  add_dependencies(${name}_bundle ${arg_EXECUTABLE} ${copy_depends})
  if(arg_STACK_TARGET)
    add_dependencies(${name}_bundle ${arg_STACK_TARGET})
  endif()
endfunction()
