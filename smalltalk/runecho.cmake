# Feeds a file to the image's echo option and compares what it writes with
# the expected text: line ends become LF, a last line without one gets one.
execute_process(
  COMMAND ${PLOVEX} -headless ${IMAGE} echo
  INPUT_FILE ${INPUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the image exited with status ${status}: ${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "standard output differs from ${EXPECTED}:\n${output}")
endif()
