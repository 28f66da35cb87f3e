# tests/Property.cmake - the property test links rapidcheck (Debian
# librapidcheck-dev, which ships a CMake package). Sanitizer builds run it
# about ten times slower, so they run fewer cases by default;
# INTFVLAN_PROPERTY_CASES overrides either (fuzz/property runs many more).
find_package(rapidcheck CONFIG REQUIRED)
target_link_libraries(PropertyTest PRIVATE rapidcheck)
if(INTFVLAN_SANITIZE)
  target_compile_definitions(PropertyTest PRIVATE INTFVLAN_PROPERTY_DEFAULT_CASES=1000)
endif()
