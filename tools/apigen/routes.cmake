# Generates the route table and the request binding (pkg/api) from the description in api/.
# Included after apigen.cmake, which sets VORN_PYTHON, VORN_APIGEN and VORN_GENERATED.

# vorn_api_parts(<var>): the parts of api/paths/ that declare operations (their file stems). Each
# part has its own generated headers and sources, so that a change to one part recompiles only
# what includes that part.
function(vorn_api_parts out_var)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  set(parts)
  foreach(f ${files})
    file(STRINGS ${f} ids REGEX "operationId:" LIMIT_COUNT 1)
    if(ids)
      get_filename_component(stem ${f} NAME_WE)
      list(APPEND parts ${stem})
    endif()
  endforeach()
  set(${out_var} ${parts} PARENT_SCOPE)
endfunction()

# vorn_apigen_routes(<sources-var>): sets <sources-var> to the generated sources.
function(vorn_apigen_routes out_var)
  file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/components/*.yaml
    ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  file(GLOB tool CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/apigen/*.py
    ${PROJECT_SOURCE_DIR}/tools/apigen/templates/*.j2)
  set(dir ${VORN_GENERATED}/pkg/api)
  set(sources ${dir}/routes.gen.cpp)
  set(headers ${dir}/operations.gen.hpp ${dir}/api_fwd.gen.hpp ${dir}/server_interface.gen.hpp
    ${dir}/server.gen.hpp)
  add_custom_command(
    OUTPUT ${sources} ${headers}
    COMMAND ${VORN_PYTHON} ${VORN_APIGEN} --api ${PROJECT_SOURCE_DIR}/api --out ${VORN_GENERATED}
      routes
    DEPENDS ${PROJECT_SOURCE_DIR}/api/openapi.yaml ${parts} ${tool}
    COMMENT "Generating the route table and the request binding"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
