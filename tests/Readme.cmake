# tests/Readme.cmake - the readme_samples test: every output README.md quotes
# is what the command prints now, and its scenario example runs.
if(TARGET intfvlan)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME readme_samples
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/readme-samples --check $<TARGET_FILE:intfvlan>)
endif()
