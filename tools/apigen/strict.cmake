# Generates, per part of api/paths/, the operations' types (pkg/api/<part>_operations.gen.hpp),
# the slots' interfaces (internal/common/<part>_slots.gen.hpp) and one source with the part's
# binding functions, strict methods, writers and composite methods (pkg/api/<part>.gen.cpp); and
# the strict layer's and the composite's interfaces and aggregating headers, from api/. Included after
# routes.cmake (vorn_api_parts) and apigen.cmake (VORN_PYTHON, VORN_APIGEN, VORN_GENERATED).

# vorn_apigen_strict(<sources-var>): sets <sources-var> to the generated sources.
function(vorn_apigen_strict out_var)
  file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/components/*.yaml
    ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  file(GLOB tool CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/apigen/*.py
    ${PROJECT_SOURCE_DIR}/tools/apigen/templates/*.j2)
  vorn_api_parts(api_parts)
  set(dir ${VORN_GENERATED}/pkg/api)
  set(common ${VORN_GENERATED}/internal/common)
  set(sources ${common}/composite.gen.cpp)
  set(headers ${dir}/strict_interface.gen.hpp ${dir}/strict.gen.hpp ${common}/composite.gen.hpp
    ${common}/vorn_strict_handler.gen.hpp)
  foreach(p ${api_parts})
    list(APPEND sources ${dir}/${p}.gen.cpp)
    list(APPEND headers ${dir}/${p}_operations.gen.hpp ${common}/${p}_slots.gen.hpp)
  endforeach()
  add_custom_command(
    OUTPUT ${sources} ${headers}
    COMMAND ${VORN_PYTHON} ${VORN_APIGEN} --api ${PROJECT_SOURCE_DIR}/api --out ${VORN_GENERATED}
      strict
    DEPENDS ${PROJECT_SOURCE_DIR}/api/openapi.yaml ${PROJECT_SOURCE_DIR}/api/composite.yaml ${parts}
      ${tool}
    COMMENT "Generating the strict-handler layer and the composite handler"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
