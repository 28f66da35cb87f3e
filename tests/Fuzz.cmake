# tests/Fuzz.cmake - replays the kept corpus of each fuzz target with the
# build's own compiler and flags (the sanitizers too, in the sanitizer
# build): every input that once ran clean must still run clean. fuzz/run
# searches for new ones.
foreach(target library generic scenario)
  set(replay fuzz_replay_${target})
  if(target STREQUAL "library")
    add_executable(${replay} ${PROJECT_SOURCE_DIR}/fuzz/LibraryFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${replay} PRIVATE intfvlanid)
    target_include_directories(${replay} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  elseif(target STREQUAL "generic")
    add_executable(${replay} ${PROJECT_SOURCE_DIR}/fuzz/GenericFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${replay} PRIVATE intfvlanid)
  elseif(TARGET intfvlan_core)
    add_executable(${replay} ${PROJECT_SOURCE_DIR}/fuzz/ScenarioFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${replay} PRIVATE intfvlan_core)
  else()
    continue()
  endif()
  intfvlan_warnings(${replay})
  add_test(NAME ${replay} COMMAND ${replay} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(${replay} PROPERTIES TIMEOUT 300)
endforeach()
