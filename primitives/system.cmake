# Sources of the system primitives.
target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system.cpp)
