# Turns the plain // comments of a public header into Doxygen comments, so that
# the headers keep the project's comment style. Doxygen runs it on each input
# file; it keeps every line where it is, so warnings name the header's lines.
# - The opening comment describes the file, and also the class the file is
#   named for (CString.h: CString, VeskDBARowset.h: CVeskDBARowset1), ahead of
#   that class's own comment.
# - A comment on lines of its own, at file or class level (indented by four
#   spaces at most), documents what follows it.
# - A comment after a declaration on its line documents that declaration.
# - A comment on a function declaration also documents the function's other
#   forms declared right below it: they form a member group, and each member
#   gets the comment.

FNR == 1 {
    release("")
    grouped = 0
    file = FILENAME
    sub(/.*\//, "", file)
    stem = file
    sub(/\.h$/, "", stem)
    own_class = "^(class|struct) C?" stem "1?([ :{]|$)"
    opening = 1
}

# Comments are held back until what they document shows.
function hold(line) {
    held_lines[++held] = line
}

function release(prefix, i, line) {
    for (i = 1; i <= held; i++) {
        line = held_lines[i]
        if (i == 1 && prefix != "") {
            # after the end of a group that the held comment closed
            if (index(line, "/** @} */ ") == 1) {
                line = "/** @} */ " prefix substr(line, 11)
            } else {
                line = prefix line
            }
        }
        print line
    }
    held = 0
}

# The text that ends an open member group, put before the line that ends it.
function close_group() {
    if (!grouped) return ""
    grouped = 0
    return "/** @} */ "
}

# The name of the function that `line` starts to declare at file or class
# level, or "".
function declared_function(line) {
    if (line !~ /^(    )?[A-Za-z_~]/ || line ~ /^ *(class|struct|enum|union|typedef|using|return)[ ;{]/) return ""
    if (!match(line, /[A-Za-z_~][A-Za-z_0-9]*\(/)) return ""
    return substr(line, RSTART, RLENGTH - 1)
}

# Whether the held lines hold a comment.
function holds_comment(i) {
    for (i = 1; i <= held; i++) {
        if (held_lines[i] ~ /^(\/\*\* @} \*\/ )? *\/\/\//) return 1
    }
    return 0
}

opening && /^\/\// {
    hold("/" $0)
    next
}

opening {
    opening = 0
    if (held > 0) held_lines[held] = held_lines[held] " \\file"
    release("")
}

match($0, /^ *\/\/ /) && RLENGTH <= 7 {
    sub(/\/\/ /, "/// ")
    if (held == 0) $0 = close_group() $0
    hold($0)
    next
}

/^ *$/ || /^ *(public|protected|private):/ || /^};/ {
    release("")
    $0 = close_group() $0
}

/^template </ {
    hold($0)
    next
}

$0 ~ own_class && !/;$/ {
    copy = "/** \\copydoc " file " */ "
    if (held > 0) {
        release(copy)
    } else {
        $0 = copy $0
    }
}

{
    if ($0 ~ /^ *[^ #}\/][^\/]*[;,}] *\/\/ /) sub(/ *\/\/ (NOLINT: )?/, "  ///< ")
    name = declared_function($0)
    if (grouped && name != "" && name != group_name && held == 0) $0 = close_group() $0
    if (name != "" && holds_comment()) {
        if (grouped) held_lines[1] = close_group() held_lines[1]
        grouped = 1
        group_name = name
        release("/** @{ */ ")
    } else {
        release("")
    }
    print
}

END {
    release("")
    if (grouped) print "/** @} */"
}
