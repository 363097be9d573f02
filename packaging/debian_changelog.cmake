# Writes the Debian package's changelog from CHANGELOG.md: one entry per
# release section, newest first, in the format Debian's tools read. The entry
# of the package's own version also takes the "Unreleased" items: they are in
# this build. A release heading may carry its date, "## 1.1.0 (2027-01-31)";
# without one, the entry is dated at the last commit (or SOURCE_DATE_EPOCH).
# Usage: cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DVERSION=1.0.0
#              -DMAINTAINER="name <address>" -P debian_changelog.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}"
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
string(TIMESTAMP build_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

file(STRINGS "${INPUT}" lines)
set(section "")
set(sections "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## (.*)$")
    set(section "${CMAKE_MATCH_1}")
    list(APPEND sections "${section}")
    set(items_${section} "")
  elseif(NOT section STREQUAL "" AND line MATCHES "^- (.*)$")
    string(APPEND items_${section} "  * ${CMAKE_MATCH_1}\n")
  elseif(NOT section STREQUAL "" AND line MATCHES "^  +(.*)$")
    string(APPEND items_${section} "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()

set(text "")
foreach(section IN LISTS sections)
  if(section STREQUAL "Unreleased")
    continue()
  endif()
  if(NOT section MATCHES "^([0-9][^ ]*)( \\(([0-9-]+)\\))?$")
    message(FATAL_ERROR "${INPUT}: a release heading is '## VERSION' or '## VERSION (YYYY-MM-DD)', not '## ${section}'")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(items "${items_${section}}")
  set(date "${build_date}")
  if(CMAKE_MATCH_3)
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_3}"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(version STREQUAL VERSION)
    set(items "${items_Unreleased}${items}")
  endif()
  string(APPEND text "cap2batch (${version}) unstable; urgency=medium\n\n${items}\n"
    " -- ${MAINTAINER}  ${date}\n\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
