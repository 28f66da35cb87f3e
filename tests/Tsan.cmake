# tests/Tsan.cmake - the ThreadSanitizer tests, each built apart from the
# rest and run by a cmake script; any report fails the test. Only in builds
# without the other sanitizers, whose flags cannot be mixed with
# -fsanitize=thread.
#   tsan_ptr_threads     the framework's counted objects alone, process-wide
#                        ones with the default settings and any with
#                        thread-safe pointers on (tests/tsan/PtrThreads.cpp),
#                        interface ids made, dropped and read on many threads
#                        (tests/tsan/IntfIdThreads.cpp), and the trace
#                        facility (tests/tsan/TraceThreads.cpp)
#   tsan_switch_threads  the whole library, default settings, one switch per
#                        thread, through the registry and the generic
#                        interface, traced (tests/tsan/SwitchThreads.cpp)
if(NOT INTFVLAN_SANITIZE)
  add_test(NAME tsan_ptr_threads
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/tsan
            -DCXX=${CMAKE_CXX_COMPILER}
            -P ${CMAKE_CURRENT_LIST_DIR}/tsan/TsanCheck.cmake)
  set_tests_properties(tsan_ptr_threads PROPERTIES TIMEOUT 300)
  add_test(NAME tsan_switch_threads
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/tsan-switches
            -DCXX=${CMAKE_CXX_COMPILER}
            -P ${CMAKE_CURRENT_LIST_DIR}/tsan/TsanSwitches.cmake)
  set_tests_properties(tsan_switch_threads PROPERTIES TIMEOUT 1200)
endif()
