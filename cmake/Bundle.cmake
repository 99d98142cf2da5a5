# The VST 3 bundle in the Linux layout, built in the build tree:
#   TROVEK.vst3/Contents/x86_64-linux/TROVEK.so
#   TROVEK.vst3/Contents/Resources/*.png
# The shared library exports exactly GetPluginFactory, ModuleEntry and ModuleExit.

set(TROVEK_BUNDLE_DIR "${CMAKE_BINARY_DIR}/TROVEK.vst3")
set(TROVEK_BUNDLE_BINARY_DIR "${TROVEK_BUNDLE_DIR}/Contents/x86_64-linux")
set(TROVEK_BUNDLE_RESOURCE_DIR "${TROVEK_BUNDLE_DIR}/Contents/Resources")
set(TROVEK_BUNDLE_EXPORTS GetPluginFactory ModuleEntry ModuleExit)

add_library(trovek_bundle MODULE "${CMAKE_SOURCE_DIR}/TROVEK/TROVEKFactory.cpp")
target_link_libraries(trovek_bundle PRIVATE trovek_plugin)
set_target_properties(trovek_bundle PROPERTIES
  OUTPUT_NAME TROVEK
  PREFIX ""
  SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${TROVEK_BUNDLE_BINARY_DIR}")

# Everything but the three entry points stays local, also what the static libraries bring
# (the SDK's classes are compiled with default visibility).
set(_exports_script "${CMAKE_BINARY_DIR}/TROVEK.exports.map")
list(JOIN TROVEK_BUNDLE_EXPORTS "; " _exports_list)
file(CONFIGURE OUTPUT "${_exports_script}"
     CONTENT "{\n  global: ${_exports_list};\n  local: *;\n};\n")
# ModuleEntry and ModuleExit live in the kit's static library, where nothing refers to them.
list(TRANSFORM TROVEK_BUNDLE_EXPORTS PREPEND "-Wl,--undefined=" OUTPUT_VARIABLE _undefined_flags)
target_link_options(trovek_bundle PRIVATE
  "-Wl,--version-script=${_exports_script}" -Wl,--no-undefined ${_undefined_flags})
set_property(TARGET trovek_bundle APPEND PROPERTY LINK_DEPENDS "${_exports_script}")

# The editor's images, copied at build time.
set(TROVEK_BUNDLE_IMAGES
  BG.png
  BYL.png
  BYR.png
  HFL.png
  HFR.png
  HGL.png
  HGR.png
  LFL.png
  LFR.png
  LGL.png
  LGR.png
  LINK.png
  MFL.png
  MFR.png
  MGL.png
  MGR.png
  MS.png
  OUTL.png
  OUTR.png)
set(_copied_images "")
foreach(_name IN LISTS TROVEK_BUNDLE_IMAGES)
  set(_image "${CMAKE_SOURCE_DIR}/TROVEK/resources/img/${_name}")
  set(_copy "${TROVEK_BUNDLE_RESOURCE_DIR}/${_name}")
  add_custom_command(OUTPUT "${_copy}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TROVEK_BUNDLE_RESOURCE_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_image}" "${_copy}"
    DEPENDS "${_image}"
    COMMENT "Copying ${_name} into the bundle"
    VERBATIM)
  list(APPEND _copied_images "${_copy}")
endforeach()
add_custom_target(trovek_bundle_resources
  COMMAND ${CMAKE_COMMAND} -E make_directory "${TROVEK_BUNDLE_RESOURCE_DIR}"
  DEPENDS ${_copied_images}
  VERBATIM)
add_dependencies(trovek_bundle trovek_bundle_resources)

install(DIRECTORY "${TROVEK_BUNDLE_DIR}" DESTINATION "${TROVEK_INSTALL_DIR}"
        USE_SOURCE_PERMISSIONS)
