# Compiler settings shared by every target of the project.
add_library(quor_options INTERFACE)
target_compile_options(quor_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(quor_options INTERFACE ${PROJECT_SOURCE_DIR})
if(QUOR_SANITIZE)
  target_compile_options(quor_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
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
endfunction()
