# tests/RunScript.cmake - the run_sh_clean_build test: ./run.sh --format json
# builds from an empty folder of its own and prints only JSON on stdout. Once,
# in the plain build: the build it makes is the same for every configuration.
if(TARGET intfvlan AND NOT INTFVLAN_SANITIZE)
  add_test(NAME run_sh_clean_build
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tool/run-sh-check.sh ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/run-sh-check)
  set_tests_properties(run_sh_clean_build PROPERTIES TIMEOUT 900)
endif()
