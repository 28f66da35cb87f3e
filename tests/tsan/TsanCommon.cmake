# tests/tsan/TsanCommon.cmake - what the ThreadSanitizer checks share:
# included by TsanCheck.cmake and TsanSwitches.cmake.
set(tsan_flags -fsanitize=thread -O1 -g -fno-omit-frame-pointer)
set(tsan_warnings -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Werror)

# Runs `program`; the first report ends the run with exitcode 66 and the
# check with a message naming `name`.
function(tsan_run program name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 ${program}
    RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "${name} failed under ThreadSanitizer (status ${ran})")
  endif()
endfunction()
