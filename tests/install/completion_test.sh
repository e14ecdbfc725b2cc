#!/bin/bash
# The bash completion of kem, kem-play and kem-check, as bash runs it when
# Tab is pressed: each case is the words typed so far, the last one being
# completed, and the answers bash is given.
#   completion_test.sh SOURCE_DIR
set -u
source_dir=$1
for program in kem kem-play kem-check; do
    # shellcheck source=/dev/null
    source "$source_dir/packaging/completion/$program" || exit 1
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir game-one game-two other
touch walk.txt wall.kem page.html

failures=0

# complete EXPECTED WORD...: EXPECTED lists the answers, sorted, one a line
# (\n), or is empty.
complete_case() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function
    function=$(complete -p "$1" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    if [[ -z $function ]]; then
        echo "FAIL: no completion for $1"
        failures=$((failures + 1))
        return
    fi
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
    local want
    want=$(printf -- "$expected" | sort)
    if [[ $got != "$want" ]]; then
        echo "FAIL: $*"
        echo "  expected: $(echo "$want" | tr '\n' ' ')"
        echo "  got:      $(echo "$got" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

# kem: its options, folders for DIR.
complete_case '--new\n--no-save\n--load\n--transcript\n--help\n--version\n--' kem -
complete_case 'walk.txt\nwall.kem' kem --load wa
complete_case 'walk.txt\nwall.kem' kem --transcript wa
complete_case '--version' kem --v
complete_case 'game-one\ngame-two' kem game
complete_case 'other' kem -- o

# kem-play: every option; a file for --input, in either form; nothing to
# offer for a name, a seed or a count; folders for DIR.
complete_case '--json\n--name\n--input\n--random\n--max-steps\n--state\n--help\n--version\n--' kem-play -
complete_case '--max-steps' kem-play --json --ma
complete_case 'walk.txt\nwall.kem' kem-play --input wal
complete_case 'walk.txt\nwall.kem' kem-play --input = wal
complete_case '' kem-play --name ga
complete_case '' kem-play --random 1
complete_case '' kem-play --max-steps ''
complete_case 'game-one\ngame-two' kem-play --json game
complete_case 'game-one\ngame-two' kem-play -- game

# kem-check: the commands first, then each command's options; folders for
# --walkthroughs and DIR, web pages (and folders) for -o.
complete_case 'lint\nmap\nexplore\nstats\nexport\npreview\nlsp\ngame-one\ngame-two\nother' kem-check ''
complete_case 'explore\nexport' kem-check ex
complete_case '--json\n--fix\n--severity\n--ignore\n--help\n--version\n--' kem-check -
complete_case '--json\n--fix\n--severity\n--ignore\n--help\n--version\n--' kem-check lint -
complete_case 'warning' kem-check --severity w
complete_case '--fix' kem-check --json --f
complete_case '--explore\n--cluster\n--svg\n--help\n--version\n--' kem-check map -
complete_case '--json\n--max-states\n--walkthroughs\n--clean\n--to\n--help\n--version\n--' kem-check explore -
complete_case '--walkthroughs' kem-check explore --w
complete_case 'game-one\ngame-two\nother' kem-check explore --walkthroughs ''
complete_case '' kem-check explore --max-states 1
complete_case 'wall.kem' kem-check explore --to wal
complete_case '--json\n--max-states\n--help\n--version\n--' kem-check stats -
complete_case '--port\n--help\n--version\n--' kem-check preview -
complete_case '' kem-check preview --port 8
complete_case '--stdio\n--help\n--version\n--' kem-check lsp -
complete_case '' kem-check lsp ''
complete_case '-o\n--output\n--title\n--author\n--lang\n--font\n--help\n--version\n--' kem-check export -
complete_case 'serif\nsans' kem-check export --font s
complete_case '' kem-check export --title ''
complete_case '' kem-check export --author ''
complete_case '' kem-check export --lang ''
complete_case 'page.html\ngame-one\ngame-two\nother' kem-check export -o ''
complete_case 'page.html' kem-check export --output = pa
complete_case 'game-one\ngame-two' kem-check map game
complete_case 'game-one\ngame-two' kem-check lint --json game

if ((failures > 0)); then
    echo "$failures completion cases failed"
    exit 1
fi
