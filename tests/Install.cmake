# tests/Install.cmake - the install_consumer test: installs this build into a
# prefix of its own and builds and runs the example against that copy, once
# through the CMake package and once through pkg-config; then moves the
# prefix and runs the installed intfvlan command from there. The steps live in a
# folder of their own, since tests/CMakeLists.txt includes every tests/*.cmake.

# The consumer is compiled as the library was: the sanitizers' runtime must be
# in the program as well, and their checks then reach the inline code too.
get_directory_property(intfvlan_compile_options COMPILE_OPTIONS)
get_directory_property(intfvlan_link_options LINK_OPTIONS)
list(JOIN intfvlan_compile_options " " intfvlan_consumer_cxx_flags)
list(JOIN intfvlan_link_options " " intfvlan_consumer_link_flags)

add_test(NAME install_consumer
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-check
          -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
          -DCONFIG=$<CONFIG>
          -DBINDIR=${CMAKE_INSTALL_BINDIR}
          -DCOMMAND=$<TARGET_EXISTS:intfvlan>
          -DGENERATOR=${CMAKE_GENERATOR}
          -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
          -DCXX=${CMAKE_CXX_COMPILER}
          "-DCXX_FLAGS=${CMAKE_CXX_FLAGS} ${intfvlan_consumer_cxx_flags}"
          "-DLINK_FLAGS=${CMAKE_EXE_LINKER_FLAGS} ${intfvlan_consumer_link_flags}"
          -P ${CMAKE_CURRENT_LIST_DIR}/install/InstallCheck.cmake)
set_tests_properties(install_consumer PROPERTIES TIMEOUT 300)
