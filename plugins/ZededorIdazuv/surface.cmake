# Sources of the surface registry module.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/surfaceregistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surfaceexports.cpp
)
