# Shows that a dropped result of a function marked [[nodiscard]] stops the
# build: the source builds when every result is used (case 0) and fails, on
# the ignored result, for each case that drops one. GCC 12 reports dropped
# results of plain functions only, so the calls of virtual functions are
# checked with Clang when it is installed.
# Arguments: -DCOMPILER= -DCLANG= (may be empty) -DSOURCE_DIR= -DTEST_SOURCE=
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${SOURCE_DIR}/src)

function(expect_build compiler case)
  execute_process(COMMAND ${compiler} ${flags} -DDROPPED_CASE=${case} ${TEST_SOURCE}
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${compiler}: the source with every result used does not build:\n${output}")
  endif()
endfunction()

function(expect_refusal compiler case)
  execute_process(COMMAND ${compiler} ${flags} -DDROPPED_CASE=${case} ${TEST_SOURCE}
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${compiler}, case ${case}: a dropped result builds")
  endif()
  if(NOT output MATCHES "nodiscard")
    message(FATAL_ERROR "${compiler}, case ${case}: the build fails for another reason:\n${output}")
  endif()
endfunction()

expect_build(${COMPILER} 0)
foreach(case 1 2 3)
  expect_refusal(${COMPILER} ${case})
endforeach()
if(CLANG)
  expect_build(${CLANG} 0)
  foreach(case 4 5 6)
    expect_refusal(${CLANG} ${case})
  endforeach()
endif()
