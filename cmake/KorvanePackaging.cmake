# Debian packages, made by `cpack -G DEB` in the build directory:
# - korvane-plugins: the six plug-ins, the package tkVideoPlayer and their stubs in Debian's python3
#   module path; its library dependencies come from dpkg-shlibdeps. The plug-ins import korvane
#   when they load: a real host's package satisfies that by providing korvane-host. Pillow is only
#   recommended: the video imports it at its first current_img() and needs it for nothing else.
# - korvane-standin: the host stand-in package korvane, with the gallery.
# Each carries its copyright file and changelog in /usr/share/doc/<package>, and maintainer scripts
# that byte-compile its modules at install and remove the interpreter's files at removal.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
# The project has no mail host of its own. A name under .invalid (reserved never to resolve) says
# so plainly; lintian takes it, and refuses a host that is not globally routable, like localhost.
set(CPACK_PACKAGE_CONTACT "The korvane plug-ins authors <maintainers@korvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb_plugins deb_standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION python)
# Maintainer scripts 0755, control files 0644, whatever the build tree's permissions are.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package describes itself: its first line is its summary.

# The modules are built for this interpreter's ABI (their file names carry it).
set(python "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
set(python_abi "python3 (>= ${python}), python3 (<< ${Python_VERSION_MAJOR}.${next_minor})")

set(debian_sources ${CMAKE_CURRENT_LIST_DIR}/debian)
set(debian_out ${CMAKE_BINARY_DIR}/debian)
# 1.0.0 is a native version: the changelog is changelog.gz, compressed without a name or a time
# so that the package does not change from one build to the next.
file(MAKE_DIRECTORY ${debian_out})
execute_process(COMMAND gzip -9n -c ${debian_sources}/changelog
                OUTPUT_FILE ${debian_out}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_sources}/changelog)

# korvane_debian_package(<component> <package>): the package's copyright file and changelog, and
# its maintainer scripts in CPACK_DEBIAN_<COMPONENT>_PACKAGE_CONTROL_EXTRA.
function(korvane_debian_package component package)
  install(FILES ${debian_sources}/copyright ${debian_out}/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(PACKAGE ${package})
  set(TOOL py3compile)
  set(PURPOSE "At install: byte-compiles the package's modules, as Debian's Python packages do.")
  configure_file(${debian_sources}/maintscript.in ${debian_out}/${package}/postinst @ONLY)
  set(TOOL py3clean)
  set(PURPOSE "At removal: removes what the interpreter wrote beside the modules (__pycache__),\n\
# so that none of the package's directories is left behind.")
  configure_file(${debian_sources}/maintscript.in ${debian_out}/${package}/prerm @ONLY)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
      ${debian_out}/${package}/postinst ${debian_out}/${package}/prerm PARENT_SCOPE)
endfunction()

set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_NAME korvane-plugins)
korvane_debian_package(deb_plugins korvane-plugins)
set(CPACK_DEBIAN_DEB_PLUGINS_DESCRIPTION "Widget plug-ins of the korvane GUI host
RailSlider, BusySpinner, PlotPanel, ImageTile, SwatchPicker and ClipPlayer,
the Tk video component tkVideoPlayer, and their type stubs.")
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_DEPENDS
    "${python_abi}, python3-tk, python3-matplotlib, python3-pyqt5, korvane-standin | korvane-host")
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_RECOMMENDS python3-pil)

set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_NAME korvane-standin)
korvane_debian_package(deb_standin korvane-standin)
set(CPACK_DEBIAN_DEB_STANDIN_DESCRIPTION "Stand-in for the korvane GUI host
The package korvane that the plug-ins import (korvane.shared.utils), and a
gallery that builds a window from a description.")
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_DEPENDS "python3, python3-tk")
# The gallery shows the plug-ins.
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_RECOMMENDS korvane-plugins)

include(CPack)
