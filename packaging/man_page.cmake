# Writes the manual page orvanex.1.gz from the program's own help texts:
# `orvanex --help`, then `orvanex NAME --help` for every subcommand that
# text names, each as a section the formatter fits to the terminal (80
# columns too), then EXIT STATUS (each help's "Exit status:" paragraph),
# ENVIRONMENT and FILES. Run at build time with the built executable:
#   cmake -DORVANEX=path/to/orvanex -DOUT=orvanex.1.gz -DVERSION=x.y.z -P man_page.cmake
cmake_minimum_required(VERSION 3.25)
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

# Text in roff: backslashes and minus signs escaped, and no line read as a
# request.
function(roff_escape out_var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# A help text as roff that the formatter fits to the page's width: an
# indented line "TAG  description" (an option, a subcommand) becomes a tagged
# paragraph, its deeper-indented lines continuing the description; other
# indented lines (usage lines) stay as they are; every other line is
# running text, paragraphs parted at blank lines. The lines are split with
# the list's separators and brackets masked, which the texts contain.
string(ASCII 1 semicolon_mask)
string(ASCII 2 open_mask)
string(ASCII 3 close_mask)
function(roff_of_help out_var text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE ";" "${semicolon_mask}" text "${text}")
  string(REPLACE "[" "${open_mask}" text "${text}")
  string(REPLACE "]" "${close_mask}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff "")
  set(state none) # none, text, entry, verbatim
  set(entry_indent 0)
  foreach(line IN LISTS lines)
    # "usage:" is read as indentation, so the lines under it line up.
    string(REGEX REPLACE "^usage:" "      " line "${line}")
    set(indent 0)
    if(line MATCHES "^( +)")
      string(LENGTH "${CMAKE_MATCH_1}" indent)
    endif()
    string(STRIP "${line}" body)
    roff_escape(body "${body}")
    if(body STREQUAL "")
      if(state STREQUAL "verbatim")
        string(APPEND roff ".fi\n")
      endif()
      set(state none)
    elseif(state STREQUAL "entry" AND indent GREATER entry_indent
           AND NOT line MATCHES "^ +[^ ]+( [^ ]+)*  +[^ ]")
      string(APPEND roff "${body}\n")
    elseif(indent GREATER 0 AND line MATCHES "^ +([^ ]+( [^ ]+)*)  +([^ ].*)$")
      set(tag "${CMAKE_MATCH_1}")
      set(description "${CMAKE_MATCH_3}")
      roff_escape(tag "${tag}")
      roff_escape(description "${description}")
      if(state STREQUAL "verbatim")
        string(APPEND roff ".fi\n")
      endif()
      string(APPEND roff ".TP\n.B ${tag}\n${description}\n")
      set(state entry)
      set(entry_indent ${indent})
    elseif(indent GREATER 0)
      if(NOT state STREQUAL "verbatim")
        string(APPEND roff ".PP\n.nf\n")
      endif()
      string(APPEND roff "${body}\n")
      set(state verbatim)
    else()
      if(state STREQUAL "verbatim")
        string(APPEND roff ".fi\n")
      endif()
      if(NOT state STREQUAL "text")
        string(APPEND roff ".PP\n")
      endif()
      string(APPEND roff "${body}\n")
      set(state text)
    endif()
  endforeach()
  if(state STREQUAL "verbatim")
    string(APPEND roff ".fi\n")
  endif()
  string(REPLACE ";" "\n" roff "${roff}")
  string(REPLACE "${semicolon_mask}" ";" roff "${roff}")
  string(REPLACE "${open_mask}" "[" roff "${roff}")
  string(REPLACE "${close_mask}" "]" roff "${roff}")
  set(${out_var} "${roff}" PARENT_SCOPE)
endfunction()

# The "Exit status:" paragraph of a help text, joined into one line; empty
# when it has none.
function(exit_status_of out_var text)
  set(found "")
  if(text MATCHES "(^|\n)Exit status:[ \n]+([^\n]+(\n[^\n]+)*)")
    set(found "${CMAKE_MATCH_2}")
    # A list, one status per indented line: "0 done; 1 ...", and a line of
    # its own after it a sentence of its own.
    if(found MATCHES "\n +[0-9]+  ")
      string(REGEX REPLACE "\n +([0-9]+)  +" "; \\1 " found "${found}")
      string(REGEX REPLACE "\n([^ ])" ". \\1" found "${found}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " found "${found}")
    roff_escape(found "${found}")
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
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

# The statuses of a subcommand whose help text does not list them.
set(exit_fallback_info "0 done, 1 the data file could not be read or the output could not be written, 2 a bad option")
set(exit_fallback_export "${exit_fallback_info}")

set(sections "")
set(names "")
set(statuses "")
foreach(name IN LISTS candidates)
  help_of(text rc ${name})
  if(rc EQUAL 0 AND NOT text STREQUAL "" AND NOT text STREQUAL main)
    roff_of_help(body "${text}")
    string(TOUPPER "${name}" upper)
    string(APPEND sections ".SH \"ORVANEX ${upper}\"\n${body}")
    list(APPEND names ${name})
    exit_status_of(status "${text}")
    if(status STREQUAL "" AND DEFINED exit_fallback_${name})
      roff_escape(status "${exit_fallback_${name}}")
    endif()
    if(NOT status STREQUAL "")
      string(APPEND statuses ".TP\n.B orvanex ${name}\n${status}\n")
    endif()
  endif()
endforeach()
if(names STREQUAL "")
  message(FATAL_ERROR "${ORVANEX} --help names no subcommand with a help text")
endif()

roff_of_help(overview "${main}")
string(REPLACE ";" ", " list "${names}")
set(page ".TH ORVANEX 1 \"\" \"orvanex ${VERSION}\" \"User Commands\"
.nh
.ad l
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
${overview}${sections}.SH \"EXIT STATUS\"
.TP
.B orvanex
(the window) 0 when the window was closed, 2 an option the window does not
take; \\-\\-help and \\-\\-version: 0, 141 when the reader of the standard
output left early, or 1 when it could not be written.
${statuses}.SH ENVIRONMENT
.TP
.B ORVANEX_SIMULATOR
the configuration file of the built\\-in simulated instrument (its cell, clock
and noise; see simulator/README.md and simulator/examples/ in
the documentation folder, see FILES)
.TP
.B ORVANEX_DRIVER
a driver library to load instead of the simulated instrument
.TP
.B XDG_STATE_HOME\\fR, \\fBHOME
where the journals of the runs are kept (see FILES)
.TP
.B XDG_CONFIG_HOME
where the window keeps its size and position (see FILES)
.TP
.B XDG_RUNTIME_DIR
where the simulated instrument's locks are kept (see FILES)
.TP
.B TMPDIR
the folder of the spool file while a report is sent to a printer
.TP
.B PRINTER\\fR, \\fBLPDEST\\fR, \\fBCUPS_SERVER
the default printer and the print server, as for every CUPS client
.TP
.B COLUMNS
the width of the progress line of orvanex run when the terminal does not
tell it
.TP
.B DISPLAY\\fR, \\fBWAYLAND_DISPLAY\\fR, \\fBQT_QPA_PLATFORM
the display the window opens on, as for every Qt program
.SH FILES
.TP
.I orvanex.ini
the methods and the report's page layout, in the folder the program was
started from
.TP
.I kvel.cal
the calibration table, in the same folder
.TP
.I ~/.config/orvanex/window.conf
the window's size and position at the last exit
(\\fI$XDG_CONFIG_HOME/orvanex/window.conf\\fR)
.TP
.I ~/.local/state/orvanex/
the journal folder: each run keeps a journal of its points there until they
are saved (\\fI$XDG_STATE_HOME/orvanex/\\fR); orvanex recover and the window's
next start offer a journal whose program ended first
.TP
.I $XDG_RUNTIME_DIR/orvanex\\-instrument/
the lock folder: a lock file per module of the simulated instrument, held
while a program uses it (\\fI/tmp/orvanex\\-instrument\\-UID/\\fR without
XDG_RUNTIME_DIR)
.TP
.I /usr/share/doc/orvanex/
(share/doc/orvanex/ of the installation) the README, the file formats (docs/file\\-formats.md) and their reader
(docs/orx_reader.py), the simulator's README and example configurations
.SH \"SEE ALSO\"
The help pages of the window (Help, Help index, F1).
")

get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(base "${OUT}" NAME)
string(REGEX REPLACE "\\.gz$" "" plain "${base}")
file(WRITE "${dir}/${plain}" "${page}")
file(REMOVE "${OUT}")
include(${CMAKE_CURRENT_LIST_DIR}/gzip_file.cmake)
gzip_file("${dir}/${plain}" "${OUT}")
