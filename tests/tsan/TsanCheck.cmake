# tests/tsan/TsanCheck.cmake - run with cmake -P; see tests/Tsan.cmake.
# Inputs: SOURCE_DIR, WORK_DIR, CXX.
# Three programs, each with the few framework units it needs: counted objects
# (PtrThreads.cpp), interface ids made and dropped at once (IntfIdThreads.cpp)
# and the trace facility (TraceThreads.cpp).
include(${CMAKE_CURRENT_LIST_DIR}/TsanCommon.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})
set(framework ${SOURCE_DIR}/platform/ZelBase.cpp ${SOURCE_DIR}/platform/ZelRef.cpp)
set(ptr_threads_sources ${framework} ${SOURCE_DIR}/tests/tsan/PtrThreads.cpp)
set(intf_id_threads_sources ${framework} ${SOURCE_DIR}/platform/Norv.cpp
    ${SOURCE_DIR}/tests/tsan/IntfIdThreads.cpp)
set(trace_threads_sources ${framework} ${SOURCE_DIR}/platform/ZelTrace.cpp
    ${SOURCE_DIR}/tests/tsan/TraceThreads.cpp)
foreach(name ptr_threads intf_id_threads trace_threads)
  set(program ${WORK_DIR}/${name})
  execute_process(
    COMMAND ${CXX} -std=c++20 ${tsan_flags} ${tsan_warnings} -pthread -I${SOURCE_DIR}
            ${${name}_sources}
            -o ${program}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the ThreadSanitizer build of ${name} failed")
  endif()
  tsan_run(${program} ${name})
endforeach()
