# Generates the strict-handler layer (pkg/api/strict*.gen.*) and the composite strict handler
# (internal/common/vorn_strict_handler.gen.*) from the description in api/. Included after
# apigen.cmake, which sets VORN_PYTHON, VORN_APIGEN and VORN_GENERATED.

# The strict methods and writers are spread over this many files so that they compile in
# parallel.
set(VORN_STRICT_CHUNKS 8)

# vorn_apigen_strict(<sources-var>): sets <sources-var> to the generated sources.
function(vorn_apigen_strict out_var)
  file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/components/*.yaml
    ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  file(GLOB tool CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/apigen/*.py
    ${PROJECT_SOURCE_DIR}/tools/apigen/templates/*.j2)
  set(dir ${VORN_GENERATED}/pkg/api)
  set(common ${VORN_GENERATED}/internal/common)
  set(sources ${common}/vorn_strict_handler.gen.cpp)
  math(EXPR last "${VORN_STRICT_CHUNKS} - 1")
  foreach(i RANGE ${last})
    list(APPEND sources ${dir}/strict_${i}.gen.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${sources} ${dir}/strict.gen.hpp ${common}/vorn_strict_handler.gen.hpp
    COMMAND ${VORN_PYTHON} ${VORN_APIGEN} --api ${PROJECT_SOURCE_DIR}/api --out ${VORN_GENERATED}
      --chunks ${VORN_STRICT_CHUNKS} strict
    DEPENDS ${PROJECT_SOURCE_DIR}/api/openapi.yaml ${PROJECT_SOURCE_DIR}/api/composite.yaml ${parts}
      ${tool}
    COMMENT "Generating the strict-handler layer and the composite handler"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
