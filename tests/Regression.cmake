# tests/Regression.cmake - RegressionTest also keeps the cases the scenario
# fuzzer found in the intfvlan command's loader, when the command is built.
if(TARGET intfvlan_core)
  target_link_libraries(RegressionTest PRIVATE intfvlan_core)
  target_compile_definitions(RegressionTest PRIVATE INTFVLAN_REGRESSION_TOOLS)
endif()
