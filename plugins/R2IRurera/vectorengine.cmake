# Sources of the vector engine module.
set(vectorengine_sources
  ${CMAKE_CURRENT_LIST_DIR}/vectormodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorsettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectoredges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorfillstack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorpasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorfills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorfilladd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorshapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorcompressed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorexports.cpp
)
target_sources(plovexcore PRIVATE ${vectorengine_sources})
float_rules(${vectorengine_sources})
