# Generates the route table and the request binding (pkg/api) from the description in api/.
# Included after apigen.cmake, which sets VORN_PYTHON, VORN_APIGEN and VORN_GENERATED.

# The number of binding sources: the 386 binding functions are spread over this many files so
# that they compile in parallel.
set(VORN_ROUTE_CHUNKS 8)

# vorn_apigen_routes(<sources-var>): sets <sources-var> to the generated sources.
function(vorn_apigen_routes out_var)
  file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/components/*.yaml
    ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  file(GLOB tool CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/apigen/*.py
    ${PROJECT_SOURCE_DIR}/tools/apigen/templates/*.j2)
  set(dir ${VORN_GENERATED}/pkg/api)
  set(sources ${dir}/routes.gen.cpp)
  math(EXPR last "${VORN_ROUTE_CHUNKS} - 1")
  foreach(i RANGE ${last})
    list(APPEND sources ${dir}/server_${i}.gen.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${sources} ${dir}/server.gen.hpp
    COMMAND ${VORN_PYTHON} ${VORN_APIGEN} --api ${PROJECT_SOURCE_DIR}/api --out ${VORN_GENERATED}
      --chunks ${VORN_ROUTE_CHUNKS} routes
    DEPENDS ${PROJECT_SOURCE_DIR}/api/openapi.yaml ${parts} ${tool}
    COMMENT "Generating the route table and the request binding"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
