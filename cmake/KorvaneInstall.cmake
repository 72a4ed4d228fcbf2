# Desktop integration, the fleet timer and the Debian package. Included at the
# end of the top-level CMakeLists.txt, after every target exists.

set(KORVANE_PROJECT_URL "https://korvane.invalid" CACHE STRING
    "Homepage of the project; the metainfo's screenshot addresses start with it")
# Relative to the prefix: systemd reads /usr/lib and /usr/local/lib alike.
set(KORVANE_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd service and timer of korvane-report are installed")
# Paths written into installed files (the service's command, the polkit
# action's program) are those of the prefix configured, so configure with the
# prefix you install to.

set(korvane_data ${PROJECT_SOURCE_DIR}/data)
set(korvane_data_out ${PROJECT_BINARY_DIR}/data)

# The application (built in app/ when it is there).
if(TARGET korvane)
    install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Launcher entry, software-centre entry, man pages.
configure_file(${korvane_data}/io.korvane.Korvane.metainfo.xml.in
               ${korvane_data_out}/io.korvane.Korvane.metainfo.xml @ONLY)
install(FILES ${korvane_data}/io.korvane.Korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${korvane_data_out}/io.korvane.Korvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/korvane.1 ${PROJECT_SOURCE_DIR}/docs/man/korvane-report.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icon: the drawing itself, and the usual bitmap sizes made from it.
set(korvane_icon_svg ${korvane_data}/icons/io.korvane.Korvane.svg)
install(FILES ${korvane_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(KORVANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
    set(icon_pngs)
    foreach(size ${KORVANE_ICON_SIZES})
        set(png ${korvane_data_out}/icons/${size}x${size}/io.korvane.Korvane.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${korvane_data_out}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${korvane_icon_svg}
            DEPENDS ${korvane_icon_svg}
            COMMENT "Icon ${size}x${size}")
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(korvane_icons ALL DEPENDS ${icon_pngs})
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the icon is installed as SVG only")
endif()

# The fleet timer: installed, never enabled by the installation.
configure_file(${korvane_data}/systemd/korvane-report.service.in
               ${korvane_data_out}/systemd/korvane-report.service @ONLY)
install(FILES ${korvane_data_out}/systemd/korvane-report.service
              ${korvane_data}/systemd/korvane-report.timer
        DESTINATION ${KORVANE_SYSTEMD_UNITDIR})
install(FILES ${korvane_data}/prometheus/korvane-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane/examples)
# The licence, where Debian looks for every package's copyright.
install(FILES ${korvane_data}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane)

# The Debian package: scripts/package builds it from the release preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "The Korvane developers <korvane@korvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop disk-health viewer for NVMe, USB and SATA disks")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane lists the physical disks of the machine and shows their identity, volumes and usage;\n\
for NVMe disks it reads the SMART / health log and shows a verdict, the temperature and the\n\
attribute table. korvane-report prints the same as text, JSON or Prometheus metrics, and a\n\
systemd timer (not enabled) feeds node_exporter's textfile collector.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVANE_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The NVMe reader is started through pkexec, which asks polkitd; Qt's own texts
# (the save dialog, standard buttons, text fields' menus) speak the window's
# language with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd, pkexec, qt6-translations-l10n")
# smartmontools brings the drive database (what each drive model's attributes
# mean) and update-smart-drivedb. Only suggested: Debian's package also starts
# and enables smartd, a daemon Korvane does not need, and apt installs what is
# recommended; without it Korvane uses its own defaults and libatasmart's facts.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter, smartmontools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${korvane_data}/debian/postinst ${korvane_data}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
