#!/bin/bash
# The web page's assembly (src/web/assemble.cmake) on small fixtures: the
# script is its frame with each marker line replaced by its part, in the
# frame's order, with the lines that hold only a comment left out and every
# other line whole; a part left out, named twice or missing, or a text that
# would make a comment of a line of code, stops the build with its reason.
#   assemble_test.sh SOURCE_DIR
set -u
assemble=$1/src/web/assemble.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '<style>@KEM_STYLE@</style><script>@KEM_SCRIPT@</script><script>@KEM_RUNTIME@</script>' \
    >"$work/page.html"
printf 'p{}' >"$work/style.css"
printf 'run();' >"$work/runtime.js"
failures=0

# assemble_case NAME FRAME EXPECTED PART=TEXT...: EXPECTED is the page's
# script, or "fails: " and a piece of the build's message.
assemble_case() {
    local name=$1 frame=$2 expected=$3
    shift 3
    rm -rf "$work/parts" "$work/out.html"
    mkdir "$work/parts"
    printf '%s' "$frame" >"$work/frame.js"
    local part
    for part in "$@"; do
        printf '%s' "${part#*=}" >"$work/parts/${part%%=*}"
    done
    local message status
    message=$(cmake -DPAGE="$work/page.html" -DSTYLE="$work/style.css" -DSCRIPT="$work/frame.js" \
        -DPARTS="$work/parts" -DRUNTIME="$work/runtime.js" -DOUT="$work/out.html" \
        -P "$assemble" 2>&1)
    status=$?
    if [[ $expected == "fails: "* ]]; then
        if [[ $status -eq 0 || $message != *"${expected#fails: }"* || -e $work/out.html ]]; then
            echo "FAIL: $name: expected the build to stop with \"${expected#fails: }\", got status $status: $message"
            failures=$((failures + 1))
        fi
        return
    fi
    local want got
    want="<style>p{}</style><script>$expected</script><script>run();</script>"
    got=$(cat "$work/out.html" 2>/dev/null)
    if [[ $status -ne 0 || $got != "$want" ]]; then
        echo "FAIL: $name: status $status ($message)"
        echo "  expected: $want"
        echo "  got:      $got"
        failures=$((failures + 1))
    fi
}

nl=$'\n'
assemble_case "parts in the frame's order, comment lines out" \
    "'use strict';$nl// the frame's own$nl@page/b.js@$nl{$nl@page/a.js@$nl}$nl" \
    "'use strict';${nl}const b = 2; // kept with its code${nl}${nl}{${nl}const url = 'http://x//y';${nl}const t = \`a // b\`;${nl}${nl}}$nl" \
    "a.js=  // indented, still a comment${nl}const url = 'http://x//y';${nl}const t = \`a // b\`;$nl" \
    "b.js=// opening rule${nl}const b = 2; // kept with its code$nl"
assemble_case "a part the frame leaves out" "@page/a.js@$nl" "fails: page.js must name @page/b.js@ once" \
    "a.js=a();$nl" "b.js=b();$nl"
assemble_case "a part named twice" "@page/a.js@$nl@page/a.js@$nl" "fails: page.js must name @page/a.js@ once" \
    "a.js=a();$nl"
assemble_case "a marker of no part" "@page/a.js@$nl@page/gone.js@$nl" "fails: names @page/gone.js@" \
    "a.js=a();$nl"
assemble_case "a template literal over lines, whose line of // is text" "@page/a.js@$nl" \
    "fails: spans lines" "a.js=const t = \`one$nl// two\`;$nl"
assemble_case "a text that closes the script's element" "@page/a.js@$nl" "fails: cannot be inlined" \
    "a.js=const t = '</script>';$nl"

exit $((failures > 0))
