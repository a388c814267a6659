# Sources of the mixing module: the synthesiser's inner loops, each mixing one
# sound object into a stereo buffer of 16-bit samples, and the reverb.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/synthoperands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixcurrent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixlooped.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixcompat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reverb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synthexports.cpp
)
