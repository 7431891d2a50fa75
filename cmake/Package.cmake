# The Debian packages: `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr
# (scripts/package.sh does both). Two packages: zvk35, the desktop tool with the simulator, and
# zvk35-fleet, the headless fleet service, so a server takes no desktop libraries. The libraries
# each links are found by dpkg-shlibdeps; what is loaded at run time without being linked is named
# here.
set(CPACK_PACKAGE_NAME zvk35)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZVK-35 service tool developers")
set(CPACK_PACKAGE_CONTACT "ZVK-35 service tool developers <zvk35@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for ZVK-35 telecom-site controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "Сервер-конфигуратор модулей передачи данных ZVK-35: the desktop tool with which
a service engineer watches and configures a ZVK-35 telecom-site controller over
a serial cable (text protocol or Modbus RTU), a GSM modem data call, or TCP
connections that controllers open to the tool. Includes the controller
simulator zvk35-sim.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool fleet)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zvk35)
set(CPACK_DEBIAN_FLEET_PACKAGE_NAME zvk35-fleet)
set(CPACK_DEBIAN_FLEET_DESCRIPTION
    "fleet service for ZVK-35 telecom-site controllers
zvk35-fleet holds every ZVK-35 controller that connects to it over GPRS or
LAN, polls each on its own schedule and stores every status block in an
SQLite file or a PostgreSQL database. zvk35-fleet list and export read the
store. Runs as the systemd service zvk35-fleet under its own user; its
options are in /etc/zvk35/fleet.conf.")
set(CPACK_DEBIAN_FLEET_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FLEET_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_FLEET_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/fleet/debian/postinst;${PROJECT_SOURCE_DIR}/fleet/debian/prerm;${PROJECT_SOURCE_DIR}/fleet/debian/postrm;${PROJECT_SOURCE_DIR}/fleet/debian/conffiles")
set(CPACK_DEBIAN_FLEET_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/zvk35")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins are loaded, not linked: on Debian 12 the X11 one comes with libqt6gui6 (found
# above), the others with qt6-qpa-plugins.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's own dialogs in Russian; a native Wayland window instead of one through XWayland.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
include(CPack)
