# cmake -DSCRIPT=<scripts/play> -P PlayWithoutDisplay.cmake
# scripts/play without an X display says so and ends with status 2 before it installs or builds
# anything (it would print the package check's or the build's lines otherwise).
foreach(display "" ":1097" "localhost:1097")
  execute_process(COMMAND env -u WAYLAND_DISPLAY DISPLAY=${display} QUOR_PLAY_BUILD_DIR=/nonexistent/build-play
    ${SCRIPT} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 2 OR NOT err MATCHES "no X display" OR NOT out STREQUAL "")
    message(FATAL_ERROR "DISPLAY=\"${display}\": status ${status}, output \"${out}\", errors \"${err}\"")
  endif()
endforeach()
