# tests/Tsan.cmake - the tsan_ptr_threads test: builds the framework's counted
# objects and tests/tsan/PtrThreads.cpp alone with ThreadSanitizer and runs
# them; any report fails the test. Only in builds without the other
# sanitizers, whose flags cannot be mixed with -fsanitize=thread.
if(NOT INTFVLAN_SANITIZE)
  add_test(NAME tsan_ptr_threads
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/tsan
            -DCXX=${CMAKE_CXX_COMPILER}
            -P ${CMAKE_CURRENT_LIST_DIR}/tsan/TsanCheck.cmake)
  set_tests_properties(tsan_ptr_threads PROPERTIES TIMEOUT 300)
endif()
