# The security settings, the sandbox check and the SecurityPlugin module.
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pathcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/securitystate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/securitymodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/securityexports.cpp
)
