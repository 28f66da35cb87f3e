# tests/Tool.cmake - the intfvlan command's tests, which run the built command
# as a process. They live in tests/tool/ so that the *Test.cpp glob of
# tests/CMakeLists.txt does not take them up a second time.
if(TARGET intfvlan)
  add_subdirectory(tool)
endif()
