# tests/install/DocumentedPythonInstall.cmake - the python_documented_install
# test's steps, run with `cmake -P` (see tests/Install.cmake): the install as
# the docs write it, then examples/host.py against it as docs/python.md says.
cmake_minimum_required(VERSION 3.22)

set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                        -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
                        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${prefix} -DINTFVLAN_TESTS=OFF
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# A shared machine: as many jobs as test.sh is given.
set(jobs 4)
if(DEFINED ENV{INTFVLAN_JOBS})
  set(jobs $ENV{INTFVLAN_JOBS})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j${jobs} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Where the docs say: <prefix>/lib/python3.X/dist-packages, module and stubs.
execute_process(COMMAND ${PYTHON} -c "import sys; print(f'python{sys.version_info[0]}.{sys.version_info[1]}')"
                OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(packages ${prefix}/lib/${version}/dist-packages)
file(GLOB module ${packages}/intfvlanid*.so)
if(NOT module OR NOT EXISTS ${packages}/intfvlanid.pyi)
  message(FATAL_ERROR "the documented install put no module and stubs in ${packages}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${packages} --unset=LD_PRELOAD --unset=LD_LIBRARY_PATH
                        ${PYTHON} ${SOURCE_DIR}/examples/host.py
                WORKING_DIRECTORY ${prefix} OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "examples/host.py failed against the documented install: ${status}")
endif()
