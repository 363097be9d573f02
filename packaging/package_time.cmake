# Read by cpack before it writes a package: unless SOURCE_DATE_EPOCH is
# already set, every file in the package is dated at the last commit, so that
# packaging the same commit twice gives the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}"
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()

# The Debian package alone also carries what only Debian's tools read.
if(CPACK_GENERATOR STREQUAL "DEB" AND DEFINED CPACK_CAP2BATCH_DEBIAN_FILES)
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_CAP2BATCH_DEBIAN_FILES};.")
endif()
# The tarball alone holds the README and the licence at its top, where one
# who unpacks it looks first.
if(CPACK_GENERATOR STREQUAL "TGZ" AND DEFINED CPACK_CAP2BATCH_TARBALL_FILES)
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_CAP2BATCH_TARBALL_FILES};.")
endif()
