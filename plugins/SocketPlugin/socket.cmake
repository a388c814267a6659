# Sources of the socket module: one watcher thread over the system's poll,
# with the system calls of each host in a file of its own.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/socketmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sockettable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketwatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketexports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketsystemposix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketsystemwin32.cpp
)
if(WIN32)
  target_link_libraries(plovexcore PUBLIC ws2_32)
endif()
