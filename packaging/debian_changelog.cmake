# Writes the Debian package's changelog from CHANGELOG.md: one entry per
# release section, newest first, in the format Debian's tools read. Release
# headings may be written "## 1.1.0", "## 1.1.0 (2026-12-20)" or, in the Keep
# a Changelog form, "## [1.1.0] - 2026-12-20"; "## Unreleased" or
# "## [Unreleased]" holds what is in this build but in no release yet. Its
# items open the entry of the package's own version, which they make when
# no section has that version. A group ("### Added") heads its items as
# "[ Added ]", so that an item keeps the indent, and so the line length, it
# has without groups. An entry without a date of its own is dated RELEASE_DATE
# when it is the package's version, else at the last commit (or
# SOURCE_DATE_EPOCH). The text is copied byte for byte, UTF-8 included.
# Usage: cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DVERSION=1.1.0
#              [-DRELEASE_DATE=2026-12-20] -DMAINTAINER="name <address>"
#              -P debian_changelog.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}"
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
string(TIMESTAMP build_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# A day (YYYY-MM-DD) as Debian's changelog dates it, in `result`.
function(debian_date day)
  execute_process(COMMAND date -u -R -d "${day}"
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(result "${date}" PARENT_SCOPE)
endfunction()

# The file is read whole and cut into lines with string operations only:
# file(STRINGS) would cut lines at bytes outside ASCII, and a CMake list
# would take every ";" and "[" of the text for syntax.
file(READ "${INPUT}" remaining)
string(REPLACE "\r\n" "\n" remaining "${remaining}")
if(NOT remaining MATCHES "\n$")
  string(APPEND remaining "\n")
endif()
# Sections are numbered in the order of the file; `unreleased` is the
# number of the "Unreleased" one, if any.
set(count 0)
set(unreleased "")
while(NOT remaining STREQUAL "")
  string(FIND "${remaining}" "\n" end)
  string(SUBSTRING "${remaining}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${remaining}" ${next} -1 remaining)

  if(line MATCHES "^## +(.*[^ ])")
    set(heading "${CMAKE_MATCH_1}")
    set(section ${count})
    math(EXPR count "${count} + 1")
    set(items_${section} "")
    if(heading MATCHES "^\\[?Unreleased\\]?$")
      set(unreleased ${section})
      set(version_${section} "")
    elseif(heading MATCHES "^\\[?([0-9][0-9A-Za-z.+~-]*)\\]?( - ([0-9-]+)| \\(([0-9-]+)\\))?$")
      set(version_${section} "${CMAKE_MATCH_1}")
      set(day_${section} "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
    else()
      message(FATAL_ERROR "${INPUT}: a release heading is '## VERSION', "
        "'## VERSION (YYYY-MM-DD)' or '## [VERSION] - YYYY-MM-DD', not '## ${heading}'")
    endif()
  elseif(NOT DEFINED section)
    # The title and the text before the first section.
  elseif(line MATCHES "^### +(.*[^ ])")
    string(APPEND items_${section} "  [ ${CMAKE_MATCH_1} ]\n")
  elseif(line MATCHES "^\\[[^\n]*\\]: ")
    # A link's target, in the Keep a Changelog form; Debian's text has no links.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND items_${section} "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ +(.*)$")
    string(APPEND items_${section} "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    # Text outside a list is kept, as a paragraph of the entry.
    string(APPEND items_${section} "  ${line}\n")
  endif()
endwhile()

# The package's own version: its section, or else the Unreleased one.
set(own "")
set(index 0)
while(index LESS count)
  if(version_${index} STREQUAL VERSION)
    set(own ${index})
  endif()
  math(EXPR index "${index} + 1")
endwhile()
if(own STREQUAL "" AND NOT unreleased STREQUAL "")
  set(own ${unreleased})
  set(version_${own} "${VERSION}")
  set(day_${own} "")
elseif(NOT own STREQUAL "" AND NOT unreleased STREQUAL "")
  set(items_${own} "${items_${unreleased}}${items_${own}}")
endif()

set(text "")
set(index 0)
while(index LESS count)
  set(version "${version_${index}}")
  if(NOT version STREQUAL "")
    if(NOT day_${index} STREQUAL "")
      debian_date("${day_${index}}")
      set(date "${result}")
    elseif(index STREQUAL own AND DEFINED RELEASE_DATE)
      debian_date("${RELEASE_DATE}")
      set(date "${result}")
    else()
      set(date "${build_date}")
    endif()
    set(items "${items_${index}}")
    if(items STREQUAL "")
      set(items "  * No change of its own.\n")
    endif()
    string(APPEND text "cap2batch (${version}) unstable; urgency=medium\n\n${items}\n"
      " -- ${MAINTAINER}  ${date}\n\n")
  endif()
  math(EXPR index "${index} + 1")
endwhile()
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
