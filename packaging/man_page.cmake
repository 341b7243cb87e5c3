# Writes the manual page orvanex.1.gz from the program's own help texts:
# `orvanex --help`, then `orvanex NAME --help` for every subcommand that
# text names. Run at build time with the built executable:
#   cmake -DORVANEX=path/to/orvanex -DOUT=orvanex.1.gz -DVERSION=x.y.z -P man_page.cmake
foreach(var ORVANEX OUT VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake needs -D${var}=...")
  endif()
endforeach()

function(help_of out_var rc_var)
  execute_process(COMMAND ${ORVANEX} ${ARGN} --help
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(${out_var} "${text}" PARENT_SCOPE)
  set(${rc_var} "${rc}" PARENT_SCOPE)
endfunction()

# Verbatim text in roff: backslashes and minus signs escaped, and no line
# read as a request.
function(roff_verbatim out_var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out_var} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_of(main rc)
if(NOT rc EQUAL 0 OR main STREQUAL "")
  message(FATAL_ERROR "${ORVANEX} --help failed (${rc})")
endif()

# Subcommands: the words after "orvanex " in the text, and the first word of
# indented lines; each one that answers --help with a text of its own.
set(candidates "")
string(REGEX MATCHALL "orvanex [a-z][a-z-]*" named "${main}")
foreach(n IN LISTS named)
  string(REGEX REPLACE "^orvanex " "" n "${n}")
  list(APPEND candidates ${n})
endforeach()
string(REGEX MATCHALL "\n  +[a-z][a-z-]*  " listed "${main}")
foreach(n IN LISTS listed)
  string(STRIP "${n}" n)
  list(APPEND candidates ${n})
endforeach()
list(REMOVE_DUPLICATES candidates)

set(sections "")
set(names "")
foreach(name IN LISTS candidates)
  help_of(text rc ${name})
  if(rc EQUAL 0 AND NOT text STREQUAL "" AND NOT text STREQUAL main)
    roff_verbatim(body "${text}")
    string(TOUPPER "${name}" upper)
    string(APPEND sections ".SH \"ORVANEX ${upper}\"\n${body}")
    list(APPEND names ${name})
  endif()
endforeach()
if(names STREQUAL "")
  message(FATAL_ERROR "${ORVANEX} --help names no subcommand with a help text")
endif()

roff_verbatim(overview "${main}")
string(REPLACE ";" ", " list "${names}")
set(page ".TH ORVANEX 1 \"\" \"orvanex ${VERSION}\" \"User Commands\"
.SH NAME
orvanex \\- galvanostatic measurements of an electrochemical cell
.SH SYNOPSIS
.B orvanex
[\\fIFILE.orx\\fR]
.br
.B orvanex
\\fISUBCOMMAND\\fR [\\fIoptions\\fR]
.SH DESCRIPTION
Without a subcommand, orvanex opens its measurement window (with the data
file named, if one is). The subcommands (${list}) measure, calibrate and
read data files without the window.
${overview}${sections}.SH FILES
.TP
.I orvanex.ini
the methods, in the folder the program was started from
.TP
.I kvel.cal
the calibration table, in the same folder
.TP
.I ~/.config/orvanex/window.conf
the window's size and position at the last exit
.SH \"SEE ALSO\"
The help pages of the window (Help, Help index, F1).
")

get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(base "${OUT}" NAME)
string(REGEX REPLACE "\\.gz$" "" plain "${base}")
file(WRITE "${dir}/${plain}" "${page}")
file(REMOVE "${OUT}")
# Compressed, as the distribution keeps its manual pages.
file(ARCHIVE_CREATE OUTPUT "${OUT}" PATHS "${dir}/${plain}" FORMAT raw COMPRESSION GZip)
