# Sources of the string and bitmap module: collated comparison, hashing,
# translation and searching of byte strings, 8-bit sample widening, and the
# run-length codec of word bitmaps.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/miscoperands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stringscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stringprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmapcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmapprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miscexports.cpp
)
