# Sources of the deflate module: the compressor's and decompressor's inner
# loops and the gzip checksum.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zipmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zipfields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zipcodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deflateblock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zipsendblock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflateblock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzipcrc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crcfold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zipexports.cpp
)
