# tests/install/InstallCheck.cmake - the install_consumer test's steps, run
# with `cmake -P` (see tests/Install.cmake for the variables). Any failing step fails it.
cmake_minimum_required(VERSION 3.22)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
# A stale copy from an earlier run would hide a file the install lost.
file(REMOVE_RECURSE ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args}
                COMMAND_ERROR_IS_FATAL ANY)

# The command's manual page and completion come with it.
if(EXISTS ${BUILD_DIR}/tools/intfvlan)
  foreach(file share/man/man1/intfvlan.1 share/bash-completion/completions/intfvlan)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the install lacks ${file}")
    endif()
  endforeach()
endif()

# Through the CMake package.
set(cmake_consumer ${WORK_DIR}/cmake-consumer)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${cmake_consumer}
                        -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${CONFIG}
                        -DCMAKE_PREFIX_PATH=${prefix} -DINTFVLAN_WERROR=ON
                        -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}
                COMMAND_ERROR_IS_FATAL ANY)
# CMAKE_PREFIX_PATH only comes first: make sure no other installed copy won.
file(STRINGS ${cmake_consumer}/CMakeCache.txt found REGEX "^IntfVlanId_DIR:")
if(NOT found STREQUAL "IntfVlanId_DIR:PATH=${libdir}/cmake/IntfVlanId")
  message(FATAL_ERROR "the example found another IntfVlanId package: ${found}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${cmake_consumer} ${config_args}
                COMMAND_ERROR_IS_FATAL ANY)
# The installed libraries come through the build RPATH CMake gives the example.
execute_process(COMMAND ${cmake_consumer}/embed COMMAND_ERROR_IS_FATAL ANY)

# Through pkg-config. The file finds its prefix from where it lies, so the
# copy installed here must answer with paths inside this prefix.
find_program(PKG_CONFIG pkg-config REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
                        ${PKG_CONFIG} --cflags --libs intfvlanid
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "pkg-config --cflags --libs intfvlanid: ${pc_flags}")
string(REGEX MATCH "-I([^ ]+)" include_flag "${pc_flags}")
get_filename_component(pc_include "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(expected_include "${prefix}/include/intfvlanid" REALPATH)
if(NOT pc_include STREQUAL expected_include)
  message(FATAL_ERROR "pkg-config gave flags of another copy: ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
set(pc_consumer ${WORK_DIR}/pkg-config-consumer)
file(MAKE_DIRECTORY ${pc_consumer})
# pkg-config hands out -I, not a system include: the headers must build clean
# under a consumer's warnings.
# The run path docs/embedding.md tells pkg-config users to give: the program starts
# without LD_LIBRARY_PATH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
                        ${PKG_CONFIG} --variable=libdir intfvlanid
                OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CXX} ${cxx_flags} -Wall -Wextra -Werror ${SOURCE_DIR}/examples/embed.cpp
                        -o ${pc_consumer}/embed ${pc_flags} -Wl,-rpath,${pc_libdir} ${link_flags}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${pc_consumer}/embed
                COMMAND_ERROR_IS_FATAL ANY)

# The installed command, once the prefix has moved: it must find the
# libraries beside it, not in the build tree nor through the environment.
if(COMMAND)
  set(moved ${WORK_DIR}/moved-prefix)
  file(RENAME ${prefix} ${moved})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                          ${moved}/${BINDIR}/intfvlan run --verify --format json
                  OUTPUT_VARIABLE command_out RESULT_VARIABLE command_status)
  if(NOT command_status EQUAL 0 OR NOT command_out MATCHES "\"routedPortName\"")
    message(FATAL_ERROR "the installed intfvlan failed (${command_status}): ${command_out}")
  endif()
  message(STATUS "the installed intfvlan ran from ${moved}/${BINDIR}")
endif()
