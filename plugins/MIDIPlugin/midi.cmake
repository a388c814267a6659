# Sources of the MIDI module: the ports, their parsing, schedule and input
# queue, and each host's devices.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/midiport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midiplugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midiexports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midihostposix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midihostwin32.cpp
)
