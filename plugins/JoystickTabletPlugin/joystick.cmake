# Sources of the joystick module; the system's joysticks come through the
# host's joystick operations.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/joystickpacking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/joystickmodule.cpp
)
