# Sources of the sample codec module: the codec and its primitives.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adpcmcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adpcmprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adpcmexports.cpp
)
