# tests/Serve.cmake - the service's tests, against a real redis-server that
# each test starts itself. Built with the service (hiredis found).
if(TARGET intfvlan_serve)
  find_program(INTFVLAN_REDIS_SERVER redis-server)
  find_program(INTFVLAN_REDIS_CLI redis-cli)
  if(INTFVLAN_REDIS_SERVER AND INTFVLAN_REDIS_CLI)
    add_subdirectory(serve)
  else()
    message(STATUS "redis-server or redis-cli not found: the service's tests are left out")
  endif()
endif()
