# Sources of the storage primitives.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/storagesupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indexedaccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fieldaccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instantiation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heapwalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bulkcopy.cpp
)
