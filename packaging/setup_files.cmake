# Read by cpack once it has staged the files of a setup program, before
# makensis builds it: the names of the files the setup puts in the install
# folder, for its checks of that folder and the steps of its install
# (NSIS.template.in), and the licence's copyright line, for the setup's file
# properties.
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
  "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged_files)
set(CPACK_CAP2BATCH_EACH_STAGED_FILE "")
set(index 0)
foreach(file IN LISTS staged_files)
  # The setup renames each file into place beside the others.
  if(file MATCHES "/")
    message(FATAL_ERROR "The setup installs files at the top of its folder only, not ${file}")
  endif()
  string(APPEND CPACK_CAP2BATCH_EACH_STAGED_FILE "  !insertmacro \${STEP} ${index} \"${file}\"\n")
  math(EXPR index "${index} + 1")
endforeach()
file(STRINGS "${CPACK_TEMPORARY_DIRECTORY}/LICENSE.txt" CPACK_CAP2BATCH_COPYRIGHT
  REGEX "^Copyright " LIMIT_COUNT 1)
