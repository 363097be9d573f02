# Writes README.md as it is read where it is installed, beside files other
# than the source tree's: its links to the licence and the changelog lead to
# LICENSE_LINK and CHANGELOG_LINK, and a link into docs/, which only the
# source holds, becomes its text followed by where to find it.
# Usage: cmake -DINPUT=README.md -DOUTPUT=... -DLICENSE_LINK=...
#        -DCHANGELOG_LINK=... -P installed_readme.cmake
file(READ ${INPUT} text)
foreach(link LICENSE CHANGELOG.md)
  if(NOT text MATCHES "\\]\\(${link}\\)")
    message(FATAL_ERROR "${INPUT}: no link to ${link}")
  endif()
endforeach()
string(REPLACE "](LICENSE)" "](${LICENSE_LINK})" text "${text}")
string(REPLACE "](CHANGELOG.md)" "](${CHANGELOG_LINK})" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\((docs/[^)#]*)(#[^)]*)?\\)" "\\1 (\\2 in the source)"
  text "${text}")
file(WRITE ${OUTPUT} "${text}")
