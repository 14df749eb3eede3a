# The Debian package (scripts/package-deb): install rules for the three
# programs, their images, icons, menu entry, AppStream data, manual pages and
# documents, and CPack's DEB generator. Off in normal builds, which then need
# none of the tools named here.
option(QWT_PACKAGE "Install rules and the Debian package" OFF)
if(NOT QWT_PACKAGE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

# Who ships the package: the same neutral placeholders as
# src/core/maker_info.h, which a branded build replaces together.
set(QWT_MAKER_NAME "Example Instruments Co., Ltd.")
set(QWT_MAKER_WEBSITE "https://www.example.com")
# Debian's Maintainer field takes no comma in the name.
set(QWT_MAINTAINER_NAME "Example Instruments")
set(QWT_MAINTAINER_MAIL "support@example.com")
# One name for the menu entry and the AppStream component.
set(QWT_APP_ID "com.example.qwt_host")

# Dates in the files come from the last commit, so that the same source
# gives the same package; SOURCE_DATE_EPOCH overrides it as usual.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _qwt_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_qwt_epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${_qwt_epoch})
  endif()
endif()
string(TIMESTAMP QWT_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QWT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

find_program(QWT_GZIP gzip REQUIRED)
find_program(QWT_RSVG rsvg-convert REQUIRED)

# Manual pages and the changelog, compressed as Debian wants them (-n: no
# time stamp inside).
set(_pkg_files)
foreach(page qwt-host qwt-modbus qwt-bus-sim)
  configure_file(${_pkg_src}/man/${page}.1.in ${_pkg_out}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${_pkg_out}/${page}.1.gz
                     COMMAND ${QWT_GZIP} -9nc ${page}.1 > ${page}.1.gz
                     DEPENDS ${_pkg_out}/${page}.1 WORKING_DIRECTORY ${_pkg_out} VERBATIM)
  list(APPEND _pkg_files ${_pkg_out}/${page}.1.gz)
  install(FILES ${_pkg_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz
                   COMMAND ${QWT_GZIP} -9nc changelog > changelog.gz
                   DEPENDS ${_pkg_out}/changelog WORKING_DIRECTORY ${_pkg_out} VERBATIM)
list(APPEND _pkg_files ${_pkg_out}/changelog.gz)

# The mark of the logo at the sizes launchers ask for, and scalable.
foreach(px 48 128 256)
  add_custom_command(OUTPUT ${_pkg_out}/icon-${px}.png
                     COMMAND ${QWT_RSVG} -w ${px} -h ${px} ${_pkg_src}/icons/qwt-host.svg -o icon-${px}.png
                     DEPENDS ${_pkg_src}/icons/qwt-host.svg WORKING_DIRECTORY ${_pkg_out} VERBATIM)
  list(APPEND _pkg_files ${_pkg_out}/icon-${px}.png)
  install(FILES ${_pkg_out}/icon-${px}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${px}x${px}/apps
          RENAME qwt-host.png)
endforeach()
install(FILES ${_pkg_src}/icons/qwt-host.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
add_custom_target(qwt_package_files ALL DEPENDS ${_pkg_files})

install(TARGETS qwt-host qwt-modbus qwt-bus-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed, the program looks for logo/ in <prefix>/share/qwt-host.
install(FILES "${CMAKE_SOURCE_DIR}/logo/LOGO白底.png" "${CMAKE_SOURCE_DIR}/logo/LOGO[32x32].png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qwt-host/logo)
install(FILES ${_pkg_src}/${QWT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_pkg_src}/${QWT_APP_ID}.metainfo.xml.in ${_pkg_out}/${QWT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg_out}/${QWT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${_pkg_src}/copyright.in ${_pkg_out}/copyright @ONLY)
install(FILES ${_pkg_out}/copyright ${_pkg_out}/changelog.gz ${_pkg_src}/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qwt-host)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qwt-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QWT_MAKER_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QWT_MAINTAINER_NAME} <${QWT_MAINTAINER_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QWT_MAKER_WEBSITE})
# Libraries from the binaries; what they load by name is listed here: Qt's
# own translations (read from Qt's translations folder) and a font with
# Chinese characters, the interface's language.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qttranslations5-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "host program for optical instruments on a Modbus RTU bus
Monitors and sets up transmittance testers, irradiance meters and luminance
meters that speak Modbus RTU over RS-485 (usually behind a USB adapter):
real-time values, curves and tables of up to 100 probes, statistics,
uniformity and over-limit alarms, CSV recording and printing, a command
console for the instruments' registers, and a log with frame tracing. The
interface is Chinese and switches to English at run time.
.
Also contains qwt-modbus, a command-line Modbus RTU master, and qwt-bus-sim,
a simulated instrument bus on a pseudo-terminal.")
include(CPack)
