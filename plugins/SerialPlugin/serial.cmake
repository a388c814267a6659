# Sources of the serial port module: the line setting and the port table are
# shared, the system calls of each host live in a file of their own.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/serialline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialexports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialsystemposix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialsystemwin32.cpp
)
