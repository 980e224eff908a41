# Writes the manual page of veskdba from the tool's own help texts:
#   cmake -DTOOL=path/to/veskdba -DSECTIONS=ManPageSections.txt -DOUTPUT=veskdba.1
#         -DVERSION=x.y.z -P ManPage.cmake
# The overview gives NAME, SYNOPSIS and DESCRIPTION, each command's --help a
# subsection of COMMANDS, whole. In a help text a line indented by two spaces
# starts a list item, "TERM  description", and lines indented deeper go on with
# it; a line "$ COMMAND" is an example, shown as typed, and so are the lines
# that go on with it after a backslash at its end; other lines are prose,
# in paragraphs apart at blank lines. SECTIONS adds the sections that follow
# COMMANDS, each headed "[TITLE]" and written as a help text.
cmake_minimum_required(VERSION 3.25)

# Help texts are handled as CMake lists of lines: the characters that lists
# treat specially stand in for others until they are written out.
string(ASCII 1 SEMICOLON)
string(ASCII 2 OPEN_BRACKET)
string(ASCII 3 CLOSE_BRACKET)
string(ASCII 4 BACKSLASH)

# The lines that `TOOL ARGN` prints.
function(help_lines out)
  execute_process(COMMAND ${TOOL} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${TOOL} ${ARGN}' failed: ${status}")
  endif()
  text_lines(lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# `text` as a list of lines.
function(text_lines out text)
  string(REPLACE "\\" "${BACKSLASH}" text "${text}")
  string(REPLACE ";" "${SEMICOLON}" text "${text}")
  string(REPLACE "[" "${OPEN_BRACKET}" text "${text}")
  string(REPLACE "]" "${CLOSE_BRACKET}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `text` as one line of roff input.
function(roff out text)
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "${BACKSLASH}" "\\e" text "${text}")
  if(text MATCHES "^[.']")
    string(PREPEND text "\\&")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The roff of the help lines in the list `lines_var`, past its first `skip`.
function(render out lines_var skip)
  set(text "")
  set(state "none")
  list(SUBLIST ${lines_var} ${skip} -1 lines)
  foreach(line IN LISTS lines)
    if(state STREQUAL "continued")
      roff(example "${line}")
      string(APPEND text "${example}\n")
      if(NOT line MATCHES "${BACKSLASH}$")
        set(state "example")
      endif()
      continue()
    endif()
    if(state STREQUAL "example" AND NOT line MATCHES "^\\$ ")
      string(APPEND text ".fi\n")
    endif()
    if(line STREQUAL "")
      set(state "none")
    elseif(line MATCHES "^\\$ (.*)$")
      if(NOT state STREQUAL "example")
        string(APPEND text ".PP\n.nf\n")
      endif()
      roff(example "${CMAKE_MATCH_1}")
      string(APPEND text "${example}\n")
      set(state "example")
      if(line MATCHES "${BACKSLASH}$")
        set(state "continued")
      endif()
    elseif(line MATCHES "^  [^ ]")
      if(line MATCHES "^  ([^ ]+( [^ ]+)*)  +([^ ].*)$")
        set(term "${CMAKE_MATCH_1}")
        set(description "${CMAKE_MATCH_3}")
      else()
        string(STRIP "${line}" term)
        set(description "")
      endif()
      roff(term "${term}")
      string(APPEND text ".TP\n\\fB${term}\\fR\n")
      if(NOT description STREQUAL "")
        roff(description "${description}")
        string(APPEND text "${description}\n")
      endif()
      set(state "item")
    else()
      if(state STREQUAL "none")
        string(APPEND text ".PP\n")
        set(state "prose")
      endif()
      string(STRIP "${line}" line)
      roff(line "${line}")
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  if(state MATCHES "example|continued")
    string(APPEND text ".fi\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The roff of the sections in the file `path`, in their order: each is headed
# by a line "[TITLE]" and written as a help text.
function(sections_of out path)
  file(READ ${path} text)
  text_lines(lines "${text}")
  set(sections "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^${OPEN_BRACKET}(.+)${CLOSE_BRACKET}$")
      if(DEFINED title)
        render(body part 0)
        string(APPEND sections ".SH ${title}\n${body}")
      endif()
      set(title "${CMAKE_MATCH_1}")
      set(part "")
    else()
      list(APPEND part "${line}")
    endif()
  endforeach()
  render(body part 0)
  string(APPEND sections ".SH ${title}\n${body}")
  set(${out} "${sections}" PARENT_SCOPE)
endfunction()

# "veskdba ARGUMENTS" of a help text's first line, "usage: veskdba ARGUMENTS",
# in roff with the command in bold.
function(usage out line)
  if(NOT line MATCHES "^usage: (veskdba( [a-z0-9-]+)?)( (.*))?$")
    message(FATAL_ERROR "not a usage line: ${line}")
  endif()
  roff(command "${CMAKE_MATCH_1}")
  roff(arguments "${CMAKE_MATCH_4}")
  set(${out} "\\fB${command}\\fR ${arguments}" PARENT_SCOPE)
endfunction()

help_lines(overview --help)

# The commands: the first word of each item under "commands:".
set(commands "")
set(in_commands FALSE)
foreach(line IN LISTS overview)
  if(line STREQUAL "commands:")
    set(in_commands TRUE)
  elseif(line STREQUAL "")
    set(in_commands FALSE)
  elseif(in_commands AND line MATCHES "^  ([^ ]+)")
    list(APPEND commands "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(commands STREQUAL "")
  message(FATAL_ERROR "'${TOOL} --help' lists no commands")
endif()

# NAME: the overview's first sentence, which follows its usage line and a blank.
set(summary "")
list(SUBLIST overview 2 -1 paragraph)
foreach(line IN LISTS paragraph)
  if(line STREQUAL "")
    break()
  endif()
  string(APPEND summary " ${line}")
endforeach()
string(REGEX REPLACE "^ |\\. .*|\\.$" "" summary "${summary}")
string(SUBSTRING "${summary}" 0 1 initial)
string(SUBSTRING "${summary}" 1 -1 summary)
string(TOLOWER "${initial}" initial)
roff(summary "${initial}${summary}")

list(GET overview 0 line)
usage(synopsis "${line}")
set(sections "")
foreach(command IN LISTS commands)
  help_lines(help ${command} --help)
  list(GET help 0 line)
  usage(command_usage "${line}")
  string(APPEND synopsis "\n.br\n${command_usage}")
  render(details help 1)
  roff(title "${command}")
  string(APPEND sections ".SS ${title}\n${command_usage}\n${details}")
endforeach()
render(description overview 1)

sections_of(more_sections ${SECTIONS})

set(page "'\\\" -*- coding: UTF-8 -*-
.\\\" Made from the help texts of veskdba and ManPageSections.txt by ManPage.cmake: edit those.
.TH VESKDBA 1 \"\" \"veskdba ${VERSION}\" \"User Commands\"
.\\\" Names and options are not to be hyphenated, nor lines stretched.
.nh
.ad l
.SH NAME
veskdba \\- ${summary}
.SH SYNOPSIS
${synopsis}
.SH DESCRIPTION
${description}.SH COMMANDS
${sections}${more_sections}")
string(REPLACE "${SEMICOLON}" ";" page "${page}")
string(REPLACE "${OPEN_BRACKET}" "[" page "${page}")
string(REPLACE "${CLOSE_BRACKET}" "]" page "${page}")
file(WRITE ${OUTPUT} "${page}")
