# tests/Readme.cmake - the readme_samples test: every output README.md and
# docs/*.md quote is what the command prints now, their scenario examples
# run, and their relative links resolve.
if(TARGET intfvlan)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME readme_samples
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/readme-samples --check $<TARGET_FILE:intfvlan>)
endif()
