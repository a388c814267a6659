# Sources of the BitBlt module: the copy engine and the drawing built on it.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bitbltmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltrules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltcolor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltloops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltpixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltalpha.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltcopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltstring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltwarp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitbltexports.cpp
)
