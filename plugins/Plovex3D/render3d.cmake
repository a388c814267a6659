# Sources of the 3D module.
set(render3d_sources
  ${CMAKE_CURRENT_LIST_DIR}/render3dmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render3dargs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depthkeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitiveobject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rasterstate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rasterstart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rasterscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visiblefaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitblthooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render3dexports.cpp
)
target_sources(plovexcore PRIVATE ${render3d_sources})
float_rules(${render3d_sources})
