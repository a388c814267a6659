# Sources of the drag-and-drop module; the drop target itself is the host's.
target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dropmodule.cpp)
