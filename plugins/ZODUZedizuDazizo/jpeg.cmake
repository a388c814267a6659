# Sources of the JPEG module: block decoding, the inverse DCT and colour
# conversion, and the primitives that reach them from the image's objects.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jpegmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegdecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegidct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegcolour.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegexports.cpp
)
