# Sources of the sound module: the portable buffer rules, then one host's
# back ends (DirectSound and the wave devices on Windows, SDL2 elsewhere,
# loaded at run time; none when the SDL2 headers are missing).
target_sources(plovexcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/soundformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundexports.cpp
)
if(WIN32)
  target_sources(plovexcore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/soundwin32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/soundwaveout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sounddirect.cpp
  )
  target_link_libraries(plovexcore PUBLIC winmm ole32 dxguid)
else()
  include(CheckIncludeFileCXX)
  check_include_file_cxx(SDL2/SDL.h PLOVEX_HAVE_SDL2)
  if(PLOVEX_HAVE_SDL2)
    target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/soundsdl.cpp)
  else()
    target_sources(plovexcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/soundnone.cpp)
  endif()
endif()
