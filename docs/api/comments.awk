# Turns the plain // comments of a public header into Doxygen comments, so that
# the headers keep the project's comment style. Doxygen runs it on each input
# file; it keeps every line where it is, so warnings name the header's lines.
# - The opening comment describes the file, and also the class the file is
#   named for (CString.h: CString, VeskDBARowset.h: CVeskDBARowset1), ahead of
#   that class's own comment.
# - A comment on lines of its own, at file or class level (indented by four
#   spaces at most), documents what follows it.
# - A comment after a declaration on its line documents that declaration.

FNR == 1 {
    release("")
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

function release(prefix, i) {
    for (i = 1; i <= held; i++) {
        print (i == 1 ? prefix : "") held_lines[i]
    }
    held = 0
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
    hold($0)
    next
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
    release("")
    if ($0 ~ /^ *[^ #}\/][^\/]*[;,}] *\/\/ /) sub(/ *\/\/ (NOLINT: )?/, "  ///< ")
    print
}

END {
    release("")
}
