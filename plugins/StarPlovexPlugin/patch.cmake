# Sources of the patch simulation module: diffusion, evaporation and colour
# mapping of grids of 32-bit patch values.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/patchgrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patchprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patchexports.cpp
)
