# Sources of the file module.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fileexports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filemodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filerecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filepaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandboxedfiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileintegers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standardstreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directorysearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directoryprimitives.cpp
)
