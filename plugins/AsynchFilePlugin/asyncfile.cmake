# Sources of the asynchronous file module.
target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/asyncfile.cpp)
