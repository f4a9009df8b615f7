# Doxygen's input filter for the library's headers: their own comments, written as plain //
# comments, become the reference's text without changing the headers.
# - The comment block that opens a header describes the file.
# - A comment on the lines before a declaration describes it, and every declaration after it up
#   to the next blank line or comment: the headers' way of describing a few routines at once
#   ("// Clock." over Ticks, WaitTicks, TicksFor). So does it each name of a declaration of
#   several ("int16_t BoxRow = 0, BoxColumn = 0;").
# - A comment after a member on its line describes that member.
function depth_change(line,    t, opens, closes) {
    t = line
    sub(/\/\/.*/, "", t)
    opens = gsub(/\{/, "{", t)
    closes = gsub(/\}/, "}", t)
    return opens - closes
}
function end_group() {
    if (grouping) print "///@}"
    grouping = 0
}
BEGIN { at_top = 1; n = 0; grouping = 0; depth = 0 }
at_top && /^\/\/( |$)/ {
    if (!opened) { print "/** @file"; opened = 1 }
    line = $0; sub(/^\/\/ ?/, "", line); print " * " line; next
}
at_top {
    at_top = 0
    if (opened) print " */"
}
{
    blank = $0 ~ /^[ \t]*$/
    comment = $0 ~ /^[ \t]*\/\/( |$)/
    access = $0 ~ /^[ \t]*(public|private|protected):/
    closing = $0 ~ /^[ \t]*\}/
}
# The end of a group: at its own depth, a blank line, a comment, an access label or a brace
# that closes what holds it.
grouping && depth == group_depth && (blank || comment || access) { end_group() }
grouping && closing && depth + depth_change($0) < group_depth { end_group() }
ns && depth == ns_depth && !blank && !comment && !closing {
    for (i = 1; i <= ns; i++) pending[i] = ns_doc[i]
    n = ns
}
ns && (comment || depth != ns_depth) { ns = 0 }
comment && !grouping {
    line = $0; sub(/\/\//, "///", line); pending[++n] = line; next
}
# A comment over a class, a struct, an enum or a namespace describes it alone; over a namespace
# of constants ("namespace op {") it describes the first declaration inside too.
n > 0 && depth_change($0) > 0 && $0 ~ /(class|struct|union|enum|namespace)[ \t]/ {
    ns = 0
    if ($0 ~ /^[ \t]*namespace[ \t]/) { ns = n; ns_depth = depth + 1 }
    for (i = 1; i <= n; i++) { print pending[i]; ns_doc[i] = pending[i] }
    n = 0
    print
    depth += depth_change($0)
    next
}
n > 0 && !blank && !access && !closing {
    # A declaration under a comment: it and the ones after it share the comment.
    print "///@{"
    for (i = 1; i <= n; i++) print pending[i]
    n = 0
    grouping = 1
    group_depth = depth
    line = $0
    if (line ~ /[;,}][ \t]*\/\/ / && line !~ /^[ \t]*\}/) sub(/[ \t]*\/\/ /, " ///< ", line)
    print line
    depth += depth_change($0)
    next
}
n > 0 { for (i = 1; i <= n; i++) print pending[i]; n = 0 }
comment { line = $0; sub(/\/\//, "///", line); print line; next }
/[;,}][ \t]*\/\/ / && !/^[ \t]*\}/ { line = $0; sub(/[ \t]*\/\/ /, " ///< ", line); print line; depth += depth_change($0); next }
{ print; depth += depth_change($0) }
END { end_group() }
