# What the programs are installed with, and the Debian package cpack builds of it (see
# scripts/package.sh): the programs, their man pages, the docs, the licence, the changelog; for the
# desktop, its entries, icons, MIME types and AppStream description; for a station, the systemd
# unit template, an example configuration and the receiver's udev rule. The package's
# dependencies are the runtime packages the programs link against, as dpkg-shlibdeps finds them.
include(GNUInstallDirs)

set(velk_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(velk_generated ${PROJECT_BINARY_DIR}/packaging)
set(velk_docdir ${CMAKE_INSTALL_DATADIR}/doc/velk)

# The maintainer is whoever builds the package, as Debian's own tools take it: DEBFULLNAME and
# DEBEMAIL, or -DVELK_PACKAGE_MAINTAINER="Name <address>". Without one, cpack refuses to build.
set(VELK_PACKAGE_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\" (empty: DEBFULLNAME <DEBEMAIL>)")
set(velk_maintainer "${VELK_PACKAGE_MAINTAINER}")
if(NOT velk_maintainer AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(velk_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()

# Where systemd and udev look: the system's own directories when installing into /usr, else under
# the prefix.
set(velk_unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
set(velk_udev_dir ${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  pkg_get_variable(velk_system_unit_dir systemd systemdsystemunitdir)
  if(velk_system_unit_dir)
    set(velk_unit_dir ${velk_system_unit_dir})
    string(REGEX REPLACE "/systemd/system$" "/udev/rules.d" velk_udev_dir ${velk_unit_dir})
  endif()
endif()
set(VELK_SYSTEMD_UNIT_DIR ${velk_unit_dir} CACHE PATH "Where the station's systemd unit goes")
set(VELK_UDEV_RULES_DIR ${velk_udev_dir} CACHE PATH "Where the receiver's udev rule goes")
set(VELK_CONF_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/velk)
set(VELK_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${velk_packaging}/systemd/velk-station@.service.in
               ${velk_generated}/velk-station@.service @ONLY)

# Debian wants man pages and changelogs compressed, without a name or time in the header so that
# the same sources give the same bytes. Done at configure time, so that installing never depends
# on which targets were built.
function(velk_gzip source destination)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${destination}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
file(MAKE_DIRECTORY ${velk_generated}/man)
set(velk_man_pages velk-cli.1 velk-cli-run.1)
if(VELK_BUILD_APP)
  list(APPEND velk_man_pages velk.1)
endif()
foreach(page ${velk_man_pages})
  velk_gzip(${velk_packaging}/man/${page} ${velk_generated}/man/${page}.gz)
  install(FILES ${velk_generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(TARGETS velk-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${velk_packaging}/velk-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velk-cli)
# zsh's completions of Debian's packages go to vendor-completions, on zsh's default fpath.
set(velk_zsh_completions ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${velk_packaging}/zsh/_velk-cli DESTINATION ${velk_zsh_completions})

# A station.
install(FILES ${velk_generated}/velk-station@.service DESTINATION ${VELK_SYSTEMD_UNIT_DIR})
install(FILES ${velk_packaging}/systemd/example.conf DESTINATION ${VELK_CONF_DIR})
install(FILES ${velk_packaging}/udev/70-velk-receiver.rules DESTINATION ${VELK_UDEV_RULES_DIR})

# The docs --help and the man pages point to, the licence and the changelogs.
install(FILES README.md CHANGELOG.md DESTINATION ${velk_docdir})
install(DIRECTORY docs/ DESTINATION ${velk_docdir}/docs)
install(FILES ${velk_packaging}/copyright DESTINATION ${velk_docdir})
install(FILES ${velk_packaging}/lintian/velk DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
if(velk_maintainer)
  configure_file(${velk_packaging}/changelog.in ${velk_generated}/changelog @ONLY)
  velk_gzip(${velk_generated}/changelog ${velk_generated}/changelog.gz)
  install(FILES ${velk_generated}/changelog.gz DESTINATION ${velk_docdir})
endif()

if(VELK_BUILD_APP)
  install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${velk_packaging}/zsh/_velk DESTINATION ${velk_zsh_completions})
  install(FILES ${velk_packaging}/velk.desktop ${velk_packaging}/velk-play.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${velk_packaging}/velk.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${velk_packaging}/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velk.png)
  endforeach()
  install(FILES ${velk_packaging}/mime/velk.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${velk_packaging}/velk.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VENDOR "The velk developers")
if(velk_maintainer)
  set(CPACK_PACKAGE_CONTACT "${velk_maintainer}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "workstation for an ultra-wideband indoor positioning system")
# The extended description; cpack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "velk reads the USB receiver of an indoor positioning system of fixed
anchors and moving tags, builds one measurement table from its stream of
type-length-value frames, surveys the anchors' layout from their ranges to
each other, positions every tag and smooths the tracks.

The desktop application shows it all live (a map with trails, zones, names
and alerts, a matrix of every measurement) and plays sessions back; velk-cli
replays captures, checks and exports sessions (the table, tracks, reports)
and runs a station without a screen, as the systemd service
velk-station@NAME. Live output goes to an MQTT broker.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The example configuration is the administrator's to edit: an upgrade keeps their changes.
file(WRITE ${velk_generated}/conffiles "${VELK_CONF_DIR}/example.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${velk_generated}/conffiles ${velk_packaging}/deb/postinst ${velk_packaging}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The test of these rules needs the directories above.
if(VELK_BUILD_TESTS)
  add_subdirectory(tests/packaging)
endif()
