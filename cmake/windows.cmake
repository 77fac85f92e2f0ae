# The Windows program, Velquoran.exe: the program on the Win32 backend of the
# run time, with its icon and version information. Linked statically, so
# that it needs no DLL beyond the system's.
enable_language(RC)

# The entry and the exit status are shared with the other backend.
add_library(velq_forms_win32 STATIC forms/application.cpp forms/win32/win32_runtime.cpp)
target_link_libraries(velq_forms_win32 PUBLIC velq_forms user32 gdi32)

# The icon, drawn in resources/icon.txt, becomes the raw resources that
# resources/Velquoran.rc takes in, and an .ico file beside them.
set(VELQ_ICON_SOURCE ${PROJECT_SOURCE_DIR}/resources/icon.txt)
set(VELQ_RESOURCE_DIR ${CMAKE_BINARY_DIR}/generated/resources)
set(VELQ_ICON_OUTPUTS
  ${VELQ_RESOURCE_DIR}/Velquoran.ico
  ${VELQ_RESOURCE_DIR}/icon_group.bin
  ${VELQ_RESOURCE_DIR}/icon_30001.bin
  ${VELQ_RESOURCE_DIR}/icon_30002.bin
  ${VELQ_RESOURCE_DIR}/icon_30003.bin)
add_custom_command(
  OUTPUT ${VELQ_ICON_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELQ_RESOURCE_DIR}
  COMMAND velq-icon ${VELQ_ICON_SOURCE} --ico ${VELQ_RESOURCE_DIR}/Velquoran.ico
          --resources ${VELQ_RESOURCE_DIR}
  DEPENDS velq-icon ${VELQ_ICON_SOURCE}
  COMMENT "Building the icon"
  VERBATIM)

# The application manifest declares the programs DPI-aware (see
# resources/Velquoran.manifest); the resource compiler reads it, unseen by
# the build's dependency scan.
set(VELQ_MANIFEST_INPUTS ${PROJECT_SOURCE_DIR}/resources/manifest.rc ${PROJECT_SOURCE_DIR}/resources/Velquoran.manifest)
set_source_files_properties(resources/manifest.rc PROPERTIES OBJECT_DEPENDS "${VELQ_MANIFEST_INPUTS}")

add_executable(Velquoran WIN32 app/main.cpp resources/Velquoran.rc)
# The resource compiler finds the icon files through the include path.
set_source_files_properties(resources/Velquoran.rc PROPERTIES
                            OBJECT_DEPENDS "${VELQ_ICON_OUTPUTS};${VELQ_MANIFEST_INPUTS}")
target_include_directories(Velquoran PRIVATE ${VELQ_RESOURCE_DIR})
target_link_libraries(Velquoran PRIVATE velq_player velq_description velq_forms_win32)
target_link_options(Velquoran PRIVATE -static -static-libgcc -static-libstdc++)

# The event probe of the real-window tests on this backend: the tests that
# drive the Windows programs under wine read the events it reports. It
# carries the program's manifest, so that both run with the same settings.
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/window/probe/probe.cpp)
  add_executable(velq-window-probe WIN32 tests/window/probe/probe.cpp resources/manifest.rc)
  target_link_libraries(velq-window-probe PRIVATE velq_description velq_forms_win32)
  target_link_options(velq-window-probe PRIVATE -static -static-libgcc -static-libstdc++)
endif()

# The program telling what it shows, for the real-window tests under wine
# (tests/window/probe/reporting_player.cpp), with the program's manifest too.
add_executable(velq-reporting-player WIN32 tests/window/probe/reporting_player.cpp resources/manifest.rc)
target_link_libraries(velq-reporting-player PRIVATE velq_player velq_description velq_forms_win32)
target_link_options(velq-reporting-player PRIVATE -static -static-libgcc -static-libstdc++)
