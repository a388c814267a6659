# Sources of the socket module (POSIX sockets; one watcher thread).
if(NOT WIN32)
  target_sources(plovexcore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/socketmodule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sockettable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/socketwatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/socketprimitives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resolver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/socketexports.cpp
  )
endif()
