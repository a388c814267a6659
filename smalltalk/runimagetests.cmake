# Runs an image's tests; OPTION, when given, follows the word test. Without
# EXPECTED_FAILURES it passes only when the image exits with status 0 and
# reports no failure (when standard output is missing the status alone
# decides). With EXPECTED_FAILURES=n it passes only
# when the image exits with a failure status after reporting exactly n
# failures, each on a FAIL line.
# Each run in a directory of its own: the file tests of images run at the
# same time must not meet.
string(RANDOM LENGTH 12 suffix)
set(work "${CMAKE_CURRENT_BINARY_DIR}/imagetest-${suffix}")
file(MAKE_DIRECTORY "${work}")
execute_process(
  COMMAND ${PLOVEX} -headless ${IMAGE} test ${OPTION}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${work}")
message("${output}${errors}")
if(NOT DEFINED EXPECTED_FAILURES)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the image exited with status ${status}")
  endif()
  if(output MATCHES "passed, " AND NOT output MATCHES "(^|\n)[0-9]+ passed, 0 failed\n")
    message(FATAL_ERROR "the image reported failures")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "the image exited with status 0 although tests failed")
endif()
if(NOT output MATCHES "(^|\n)[0-9]+ passed, ${EXPECTED_FAILURES} failed\n")
  message(FATAL_ERROR "expected a report of ${EXPECTED_FAILURES} failures")
endif()
string(REGEX MATCHALL "(^|\n)FAIL [^\n]*" failLines "${output}")
list(LENGTH failLines failCount)
if(NOT failCount EQUAL EXPECTED_FAILURES)
  message(FATAL_ERROR "expected ${EXPECTED_FAILURES} FAIL lines, found ${failCount}")
endif()
