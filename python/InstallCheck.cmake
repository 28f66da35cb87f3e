# python/InstallCheck.cmake - installs the build into PREFIX and runs the
# example host with only PYTHONPATH pointing at the installed module.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file intfvlanid.pyi)
  if(NOT EXISTS ${PREFIX}/${MODULE_DIR}/${file})
    message(FATAL_ERROR "${file} is not installed in ${PREFIX}/${MODULE_DIR}")
  endif()
endforeach()
set(ENV{PYTHONPATH} ${PREFIX}/${MODULE_DIR})
# The sanitizers' runtime, for python3 only (see python/CMakeLists.txt).
if(PRELOAD)
  set(ENV{LD_PRELOAD} ${PRELOAD})
endif()
# From the prefix: "python3 -c" looks in its working directory first.
execute_process(COMMAND ${PYTHON} -c "import intfvlanid, sys; sys.exit(0 if intfvlanid.__file__.startswith('${PREFIX}') else 1)"
                WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "python3 did not import the installed module from ${PREFIX}/${MODULE_DIR}")
endif()
execute_process(COMMAND ${PYTHON} ${HOST} WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "examples/host.py failed against the installed module: ${status}")
endif()
