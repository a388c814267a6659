# Sources of the digital-signature module: in-place digit arithmetic and SHA-1.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dsaoperands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsaprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha1block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha1rounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsaexports.cpp
)
