# Sources of the FFT module. The butterfly loops are worth vectorising: the
# float rules keep every lane's arithmetic the same as the scalar code's.
set(fft_sources
  ${CMAKE_CURRENT_LIST_DIR}/fftprimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fftkernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fftpermute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fftexports.cpp
)
target_sources(plovexcore PRIVATE ${fft_sources})
float_rules(${fft_sources})
vectorised(${CMAKE_CURRENT_LIST_DIR}/fftkernel.cpp)
