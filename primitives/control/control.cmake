# Sources of the control primitives.
target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/control.cpp)
