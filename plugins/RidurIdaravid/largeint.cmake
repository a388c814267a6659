# Sources of the large-integer module: digit arithmetic and its primitives.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/digits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/limbdigits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/limbmultiply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/limbdivide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/largeintoperands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/largeintarith.cpp
  ${CMAKE_CURRENT_LIST_DIR}/largeintbits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/largeintcompare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/largeintexports.cpp
)
