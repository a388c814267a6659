# Sources of the speech codec module: the full-rate codec's stages, the frame
# packing, the state the image keeps and the primitives.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gsmlpc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmltp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmrpe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmcoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmframe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmstate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsmexports.cpp
)
# The lag search, correlations and weighting are sums of 16-bit products.
vectorised(${CMAKE_CURRENT_LIST_DIR}/gsmlpc.cpp ${CMAKE_CURRENT_LIST_DIR}/gsmltp.cpp ${CMAKE_CURRENT_LIST_DIR}/gsmrpe.cpp)
