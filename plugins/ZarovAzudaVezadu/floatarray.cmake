# Sources of the float-array module.
set(floatarray_sources
  ${CMAKE_CURRENT_LIST_DIR}/floatarraymodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/floatarrayarith.cpp
  ${CMAKE_CURRENT_LIST_DIR}/floatarrayaccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/floatarrayexports.cpp
)
target_sources(plovexcore PRIVATE ${floatarray_sources})
float_rules(${floatarray_sources})
vectorised(${CMAKE_CURRENT_LIST_DIR}/floatarrayarith.cpp ${CMAKE_CURRENT_LIST_DIR}/floatarrayaccess.cpp)
