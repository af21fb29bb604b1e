# What an installed Tallivo is made of and the packages CPack builds from it:
#   Linux: `cpack -G DEB` (tallivo_<version>_amd64.deb) and `cpack -G TGZ`
#          (tallivo-<version>-linux-x86_64.tar.gz, the same tree under one top folder; the updater
#          installs from this archive, so its layout is part of the update format);
#   macOS: `cpack -G DragNDrop` (a disk image holding Tallivo.app).
# `cmake --build build --target package` builds whichever the platform makes.
include(GNUInstallDirs)

set(TALLIVO_PACKAGE_MAINTAINER "Norvane <tallivo@norvane.com>" CACHE STRING "Maintainer named in the packages")
set(TALLIVO_COPYRIGHT "Copyright 2026 Norvane. All rights reserved.")
# A user's umask must not leak into the packages' directory modes.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- Icon: one SVG, rendered to the theme sizes at build time. ---------------------------------
set(TALLIVO_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/tallivo.svg)
set(TALLIVO_ICON_SIZES 16 24 32 48 64 128 256 512)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TALLIVO_ICON_PNGS "")
foreach(size IN LISTS TALLIVO_ICON_SIZES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${dir}/tallivo.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/tallivo.png ${TALLIVO_ICON_SVG}
    DEPENDS ${TALLIVO_ICON_SVG}
    COMMENT "Rendering the ${size}px icon" VERBATIM)
  list(APPEND TALLIVO_ICON_PNGS ${dir}/tallivo.png)
endforeach()
# The window icon travels inside the program, so a moved or unpacked copy still shows it.
qt_add_resources(tallivo_host tallivo_icons PREFIX /icons BASE ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor
  FILES ${TALLIVO_ICON_PNGS})

# --- macOS bundle: icon and the Info.plist keys a Mac user expects. -----------------------------
if(APPLE)
  set(iconset ${CMAKE_CURRENT_BINARY_DIR}/tallivo.iconset)
  set(icns ${CMAKE_CURRENT_BINARY_DIR}/tallivo.icns)
  set(px 16 32 32 64 128 256 256 512 512 1024)
  set(names 16x16 16x16@2x 32x32 32x32@2x 128x128 128x128@2x 256x256 256x256@2x 512x512 512x512@2x)
  set(render "")
  foreach(p n IN ZIP_LISTS px names)
    list(APPEND render COMMAND ${RSVG_CONVERT} -w ${p} -h ${p} -o ${iconset}/icon_${n}.png ${TALLIVO_ICON_SVG})
  endforeach()
  add_custom_command(OUTPUT ${icns}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${iconset}
    ${render}
    COMMAND iconutil -c icns -o ${icns} ${iconset}
    DEPENDS ${TALLIVO_ICON_SVG} VERBATIM)
  target_sources(tallivo PRIVATE ${icns})
  set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(tallivo PROPERTIES
    OUTPUT_NAME Tallivo
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Info.plist.in
    MACOSX_BUNDLE_ICON_FILE tallivo.icns
    MACOSX_BUNDLE_COPYRIGHT "${TALLIVO_COPYRIGHT}")
else()
  add_custom_target(tallivo_icons DEPENDS ${TALLIVO_ICON_PNGS})
  add_dependencies(tallivo tallivo_icons)
endif()

# --- Installed tree. ---------------------------------------------------------------------------
install(TARGETS tallivo BUNDLE DESTINATION . RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The command-line companion sits beside the app: in bin/ (finding share/tallivo as the app
# does) or inside the bundle next to the app's own executable (finding ../Resources).
if(APPLE)
  install(TARGETS tallivo-cli RUNTIME DESTINATION Tallivo.app/Contents/MacOS)
else()
  install(TARGETS tallivo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(APPLE)
  # Copies Qt and the other non-system libraries into the bundle, so the disk image runs on a Mac
  # that has none of them.
  qt_generate_deploy_app_script(TARGET tallivo OUTPUT_SCRIPT deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${deploy_script})
else()
  # The MICR font, and any other font of resources/fonts but DejaVu Sans.
  install(DIRECTORY resources/fonts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tallivo/resources/fonts
    FILES_MATCHING PATTERN "*.ttf" PATTERN "*-LICENSE.txt" PATTERN "DejaVu*" EXCLUDE)
  # DejaVu Sans and DejaVu Sans Bold, the text faces, only for the portable archive: the .deb
  # depends on Debian's fonts-dejavu-core, which owns those files (a copy would duplicate them),
  # and the program reads them from there (cpack_options.cmake leaves this part out of it).
  install(DIRECTORY resources/fonts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tallivo/resources/fonts
    COMPONENT textfonts FILES_MATCHING PATTERN "DejaVu*.ttf" PATTERN "DejaVu*-LICENSE.txt")
  install(FILES resources/tallivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size IN LISTS TALLIVO_ICON_SIZES)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/tallivo.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${TALLIVO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # Documents a Debian package must carry: copyright, a compressed changelog, a manual page.
  # gzip -n leaves the time stamp out, so the same sources give the same package.
  set(docdir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  configure_file(resources/packaging/changelog.in ${docdir}/changelog @ONLY)
  configure_file(resources/packaging/tallivo.1.in ${docdir}/tallivo.1 @ONLY)
  configure_file(resources/packaging/tallivo-cli.1.in ${docdir}/tallivo-cli.1 @ONLY)
  find_program(GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${docdir}/changelog.gz ${docdir}/tallivo.1.gz ${docdir}/tallivo-cli.1.gz
    COMMAND ${GZIP} -9nf -k ${docdir}/changelog ${docdir}/tallivo.1 ${docdir}/tallivo-cli.1
    DEPENDS ${docdir}/changelog ${docdir}/tallivo.1 ${docdir}/tallivo-cli.1 VERBATIM)
  add_custom_target(tallivo_docs DEPENDS ${docdir}/changelog.gz ${docdir}/tallivo.1.gz
    ${docdir}/tallivo-cli.1.gz)
  add_dependencies(tallivo tallivo_docs)  # so whatever built the program can install it
  install(FILES resources/packaging/copyright ${docdir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallivo)
  install(FILES ${docdir}/tallivo.1.gz ${docdir}/tallivo-cli.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# --- Packages. ---------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tallivo)
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TALLIVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://norvane.com/tallivo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local check printing, check register and loan servicing")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallivo prints checks on blank check stock with an E-13B MICR line, keeps a\n"
  "check register with running balances, and services private loans: schedules,\n"
  "payments, escrow, statements and receipts. All data stays in one SQLite file\n"
  "on this computer, and account numbers are encrypted with a key kept in the\n"
  "desktop's Secret Service.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

# Debian: libraries come from the binary itself; what the linker cannot see is named here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# macOS disk image.
set(CPACK_DMG_VOLUME_NAME Tallivo)

# Per-generator file names: the archive's name is also its top folder.
set(CPACK_TALLIVO_ARCHIVE_NAME "tallivo-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_TALLIVO_DMG_NAME "Tallivo-${PROJECT_VERSION}-macos")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_options.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_options.cmake)

if(APPLE)
  set(CPACK_GENERATOR DragNDrop)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
include(CPack)
