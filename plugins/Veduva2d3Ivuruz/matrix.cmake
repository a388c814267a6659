# Sources of the 2x3 matrix module.
set(matrix_sources
  ${CMAKE_CURRENT_LIST_DIR}/matrixmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrixmath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrixprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrixexports.cpp
)
target_sources(plovexcore PRIVATE ${matrix_sources})
float_rules(${matrix_sources})
