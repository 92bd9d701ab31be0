# Runs the API generator (tools/apigen) on the description in api/ at build time. Its output goes
# to ${PROJECT_BINARY_DIR}/generated and is never committed; files whose text is unchanged are
# left alone, so a change to one part of api/ recompiles only what depends on it.

if(EXISTS /usr/bin/python3)
  # Debian's interpreter: the one that has python3-yaml and python3-jinja2.
  set(VORN_PYTHON /usr/bin/python3)
else()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(VORN_PYTHON ${Python3_EXECUTABLE})
endif()

set(VORN_APIGEN ${PROJECT_SOURCE_DIR}/tools/apigen/apigen.py)
set(VORN_GENERATED ${PROJECT_BINARY_DIR}/generated)

# vorn_apigen_models(<sources-var>): generates the model types; sets <sources-var> to the
# generated sources.
function(vorn_apigen_models out_var)
  file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/components/*.yaml)
  # The operations (api/paths) are checked and bundled with the schemas.
  file(GLOB paths CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/paths/*.yaml)
  file(GLOB tool CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/apigen/*.py
    ${PROJECT_SOURCE_DIR}/tools/apigen/templates/*.j2)
  set(dir ${VORN_GENERATED}/pkg/models)
  set(sources ${dir}/enums.gen.cpp)
  set(headers ${dir}/enums.gen.hpp ${dir}/models.hpp)
  foreach(p ${parts})
    get_filename_component(stem ${p} NAME_WE)
    list(APPEND sources ${dir}/${stem}.gen.cpp)
    list(APPEND headers ${dir}/${stem}.gen.hpp)
  endforeach()
  add_custom_command(
    OUTPUT ${sources} ${headers} ${VORN_GENERATED}/api/openapi.yaml
    COMMAND ${VORN_PYTHON} ${VORN_APIGEN} --api ${PROJECT_SOURCE_DIR}/api --out ${VORN_GENERATED}
      models
    DEPENDS ${PROJECT_SOURCE_DIR}/api/openapi.yaml ${parts} ${paths} ${tool}
    COMMENT "Generating the API model types"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
