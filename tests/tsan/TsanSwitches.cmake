# tests/tsan/TsanSwitches.cmake - run with cmake -P; see tests/Tsan.cmake.
# Builds the whole library with ThreadSanitizer in a build tree of its own
# (kept between runs, so only what changed is rebuilt), then
# tests/tsan/SwitchThreads.cpp against it, and runs it.
# Inputs: SOURCE_DIR, WORK_DIR, CXX.
include(${CMAKE_CURRENT_LIST_DIR}/TsanCommon.cmake)
set(lib ${WORK_DIR}/lib)
list(JOIN tsan_flags " " flags)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${lib} -G Ninja
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=
          -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
          -DINTFVLAN_TESTS=OFF -DINTFVLAN_TOOLS=OFF -DINTFVLAN_BENCH=OFF
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
# INTFVLAN_JOBS caps the jobs on a shared machine, as for the other builds.
set(jobs 4)
if(DEFINED ENV{INTFVLAN_JOBS})
  set(jobs $ENV{INTFVLAN_JOBS})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${lib} --target intfvlanid -j ${jobs}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the ThreadSanitizer build of the library failed")
endif()
set(program ${WORK_DIR}/switch_threads)
execute_process(
  COMMAND ${CXX} -std=c++20 ${tsan_flags} ${tsan_warnings}
          -pthread -I${SOURCE_DIR} ${SOURCE_DIR}/tests/tsan/SwitchThreads.cpp
          -L${lib} -lintfvlanid -lzel -Wl,-rpath,${lib} -o ${program}
  RESULT_VARIABLE linked)
if(NOT linked EQUAL 0)
  message(FATAL_ERROR "building switch_threads failed")
endif()
tsan_run(${program} switch_threads)
