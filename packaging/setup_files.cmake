# Read by cpack once it has staged the files of a setup program, before
# makensis builds it: the names of the files the setup puts in the install
# folder, for its checks of that folder (NSIS.template.in), and the licence's
# copyright line, for the setup's file properties.
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
  "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged_files)
set(CPACK_CAP2BATCH_CHECK_STAGED_FILES "")
foreach(file IN LISTS staged_files)
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND CPACK_CAP2BATCH_CHECK_STAGED_FILES "  !insertmacro CHECK_INSTALLED_FILE \"${file}\"\n")
endforeach()
file(STRINGS "${CPACK_TEMPORARY_DIRECTORY}/LICENSE.txt" CPACK_CAP2BATCH_COPYRIGHT
  REGEX "^Copyright " LIMIT_COUNT 1)
