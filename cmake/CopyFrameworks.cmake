# Run by quor_app_bundle at build time: cmake -DLIBRARIES=<names, comma-separated> -DLIBRARY_<name>=<file>
# [-DRESOURCES_<name>=<folder>] -DDESTINATION=<Frameworks folder> -P CopyFrameworks.cmake
# Copies each library under its own file name and its "<Name>.framework" resource folder into the
# destination, only what changed, and gives each copy the run path "$ORIGIN": the libraries find
# each other beside themselves, never in the build tree they came from.
string(REPLACE "," ";" LIBRARIES "${LIBRARIES}")
file(MAKE_DIRECTORY ${DESTINATION})
foreach(library ${LIBRARIES})
  set(source ${LIBRARY_${library}})
  get_filename_component(file_name ${source} NAME)
  set(copy ${DESTINATION}/${file_name})
  # The copy differs from its source in its run path, so "changed" is told by time.
  if(NOT EXISTS ${copy} OR ${source} IS_NEWER_THAN ${copy})
    file(COPY_FILE ${source} ${copy}.partial)
    # A library that needs none of the others carries no run path to replace.
    # (READ_ELF leaves the variables alone when the entry is absent.)
    unset(runpath)
    unset(rpath)
    file(READ_ELF ${copy}.partial RUNPATH runpath RPATH rpath)
    if(runpath OR rpath)
      file(RPATH_SET FILE ${copy}.partial NEW_RPATH "$ORIGIN")
    endif()
    file(RENAME ${copy}.partial ${copy})
  endif()
  if(DEFINED RESOURCES_${library})
    set(folder ${RESOURCES_${library}})
    get_filename_component(folder_name ${folder} NAME)
    file(REMOVE_RECURSE ${DESTINATION}/${folder_name})
    file(COPY ${folder} DESTINATION ${DESTINATION})
  endif()
endforeach()
