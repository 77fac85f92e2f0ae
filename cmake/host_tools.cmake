# When cross-compiling, the build-time programs must run on the build
# machine, not on the target: they come from a native build of this project
# (its tools/ directory), named with -DVELQ_HOST_TOOLS=<native build>/tools.
# They are imported under the same target names the native build uses, so
# every custom command that calls them reads the same either way.
set(VELQ_HOST_TOOLS "" CACHE PATH "Directory of velq-describe and velq-icon built for the build machine")
if(NOT VELQ_HOST_TOOLS)
  message(FATAL_ERROR "Cross-compiling needs the build-time tools of a native build: "
                      "build the targets velq-describe and velq-icon in a native build "
                      "and pass -DVELQ_HOST_TOOLS=<native build>/tools")
endif()
foreach(tool velq-describe velq-icon)
  set(path ${VELQ_HOST_TOOLS}/${tool})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} does not exist: build the target ${tool} in the native build first")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${path})
endforeach()
