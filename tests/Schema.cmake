# tests/Schema.cmake - the schema test reads the .zel.type section of the
# library it runs against.
target_compile_definitions(SchemaTest PRIVATE INTFVLAN_LIBRARY_FILE="$<TARGET_FILE:intfvlanid>")
