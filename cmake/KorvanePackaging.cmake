# Debian packages, made by `cpack -G DEB` in the build directory:
# - korvane-plugins: the six plug-ins, the package tkVideoPlayer and their stubs in Debian's python3
#   module path; its library dependencies come from dpkg-shlibdeps. The plug-ins import korvane
#   when they load: a real host's package satisfies that by providing korvane-host. Pillow is only
#   recommended: the video imports it at its first current_img() and needs it for nothing else.
# - korvane-standin: the host stand-in package korvane, with the gallery.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_CONTACT "korvane plug-in developers <korvane-plugins@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb_plugins deb_standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION python)
# Each package describes itself: its first line is its summary.

# The modules are built for this interpreter's ABI (their file names carry it).
set(python "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
set(python_abi "python3 (>= ${python}), python3 (<< ${Python_VERSION_MAJOR}.${next_minor})")

set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_NAME korvane-plugins)
set(CPACK_DEBIAN_DEB_PLUGINS_DESCRIPTION "Widget plug-ins of the korvane GUI host
RailSlider, BusySpinner, PlotPanel, ImageTile, SwatchPicker and ClipPlayer, the Tk video
component tkVideoPlayer, and their type stubs.")
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_DEPENDS
    "${python_abi}, python3-tk, python3-matplotlib, python3-pyqt5, korvane-standin | korvane-host")
set(CPACK_DEBIAN_DEB_PLUGINS_PACKAGE_RECOMMENDS python3-pil)

set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_NAME korvane-standin)
set(CPACK_DEBIAN_DEB_STANDIN_DESCRIPTION "Stand-in for the korvane GUI host
The package korvane that the plug-ins import (korvane.shared.utils), and a gallery that
builds a window from a description.")
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_DEPENDS "python3, python3-tk")
# The gallery shows the plug-ins.
set(CPACK_DEBIAN_DEB_STANDIN_PACKAGE_RECOMMENDS korvane-plugins)

include(CPack)
