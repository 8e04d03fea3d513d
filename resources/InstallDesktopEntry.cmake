# Runs at `cmake --install`: puts the desktop entry and the icons of the installed bundle where the
# desktop looks for the user's own applications, so that Velmo shows among them and docks group its
# window under the entry. A staged install (DESTDIR) writes nothing outside its stage.
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Staged install: no desktop entry written")
  return()
endif()

set(data_home "$ENV{XDG_DATA_HOME}")
if(NOT IS_ABSOLUTE "${data_home}")
  if("$ENV{HOME}" STREQUAL "")
    message(WARNING "Neither XDG_DATA_HOME nor HOME is set: no desktop entry written")
    return()
  endif()
  set(data_home "$ENV{HOME}/.local/share")
endif()

set(bundle_share "${CMAKE_INSTALL_PREFIX}/Contents/share")
# The Exec value is one quoted argument: the desktop entry's own escapes for what quoting keeps.
set(exec "${CMAKE_INSTALL_PREFIX}/Contents/bin/velmo")
string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
foreach(character "\"" "`" "$")
  string(REPLACE "${character}" "\\\\${character}" exec "${exec}")
endforeach()
set(VELMO_EXEC "\"${exec}\"")

file(READ "${bundle_share}/applications/com.quintel.Velmo.desktop.in" template)
string(CONFIGURE "${template}" entry @ONLY)
set(entry_path "${data_home}/applications/com.quintel.Velmo.desktop")
file(MAKE_DIRECTORY "${data_home}/applications")
file(WRITE "${entry_path}.tmp" "${entry}")
file(CHMOD "${entry_path}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${entry_path}.tmp" "${entry_path}")
message(STATUS "Installing: ${entry_path}")

foreach(icon "scalable/apps/com.quintel.Velmo.svg" "48x48/apps/com.quintel.Velmo.png"
        "256x256/apps/com.quintel.Velmo.png")
  get_filename_component(folder "${data_home}/icons/hicolor/${icon}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${bundle_share}/icons/hicolor/${icon}" "${data_home}/icons/hicolor/${icon}")
  file(CHMOD "${data_home}/icons/hicolor/${icon}" PERMISSIONS OWNER_READ OWNER_WRITE)
  message(STATUS "Installing: ${data_home}/icons/hicolor/${icon}")
endforeach()
