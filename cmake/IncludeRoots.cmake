# An include root is a folder in the build tree that holds only symbolic links to the source
# folders a target may include from, so an include across the grain fails to compile. Whoever
# links the target sees the same root and no more.
set(QUARNO_ROOMS_DIR ${CMAKE_BINARY_DIR}/rooms)

# quarno_include_root(<root> <source-folder>=<name> ...) or, for folders of the current source
# directory named as themselves, quarno_include_root(<root> <folder> ...). Links left from an
# earlier configure are removed first (never followed), so a folder dropped from the list
# disappears from the root, and a link whose folder moved is made again.
function(quarno_include_root root)
  set(_root ${QUARNO_ROOMS_DIR}/${root})
  file(GLOB _old LIST_DIRECTORIES true ${_root}/*)
  foreach(_link IN LISTS _old)
    if(IS_SYMLINK ${_link})
      file(REMOVE ${_link})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${_root})
  foreach(_entry IN LISTS ARGN)
    if(_entry MATCHES "^(.*)=(.*)$")
      set(_target ${CMAKE_MATCH_1})
      set(_name ${CMAKE_MATCH_2})
    else()
      set(_target ${CMAKE_CURRENT_SOURCE_DIR}/${_entry})
      set(_name ${_entry})
    endif()
    file(CREATE_LINK ${_target} ${_root}/${_name} SYMBOLIC)
  endforeach()
endfunction()
