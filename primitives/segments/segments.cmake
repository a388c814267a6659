# Sources of the segments primitives.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/segmentstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segmentload.cpp
)
