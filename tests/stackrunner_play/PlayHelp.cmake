# cmake -DSCRIPT=<scripts/play> -P PlayHelp.cmake
# scripts/play --help (or -h) prints the usage and the keys and ends with status 0, with no display
# and before it installs or builds anything; an unknown option is refused with status 2 instead of
# being opened as a stack.
foreach(option "--help" "-h")
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QUOR_PLAY_BUILD_DIR=/nonexistent/build-play
    ${SCRIPT} ${option} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "^usage: scripts/play "
     OR NOT out MATCHES "Page Down" OR NOT out MATCHES "Command-Q")
    message(FATAL_ERROR "${option}: status ${status}, output \"${out}\", errors \"${err}\"")
  endif()
endforeach()
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QUOR_PLAY_BUILD_DIR=/nonexistent/build-play
  ${SCRIPT} --version OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "unknown option \"--version\"")
  message(FATAL_ERROR "--version: status ${status}, output \"${out}\", errors \"${err}\"")
endif()
