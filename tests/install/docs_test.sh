#!/bin/sh
# The README and the manual of the script format, kem(5), tell the same
# format: the same directives, and the same examples, line for line.
#   docs_test.sh SOURCE_DIR
set -eu
source_dir=$1
readme=$source_dir/README.md
manual=$source_dir/man/kem.5.in
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The directives of the README's table, and of the manual's list.
sed -n '/^### Directives/,/^A location with/p' "$readme" | grep '^| `\.' |
    cut -d '|' -f 2 | grep -o '`\.[a-z]*' | tr -d '`' | sort -u >"$work/readme-directives"
sed -n '/^\.SH DIRECTIVES/,/^\.SS/p' "$manual" | sed -n '/^\.TP/{n;p}' |
    grep -o '\.[a-z][a-z]*' | grep -v '^\.B' | sort -u >"$work/manual-directives"
if [ "$(wc -l <"$work/readme-directives")" -lt 15 ] ||
    ! diff -u "$work/readme-directives" "$work/manual-directives"; then
    echo "the README and kem(5) list different directives" >&2
    failed=1
fi

# Each example script of the manual is in the README, indented as code.
sed -n '/^\.SH EXAMPLES/,/^\.SH FILES/p' "$manual" | awk -v dir="$work" '
    /^\.EX/ { n++; file = dir "/example-" n; inside = 1; next }
    /^\.EE/ { inside = 0; next }
    inside { sub(/^\\&/, ""); gsub(/\\e/, "\\"); gsub(/\\\(aq/, "\047"); gsub(/\\-/, "-"); print > file }'
for example in "$work"/example-*; do
    case $(head -n 1 "$example") in
    printf*) continue ;; # a command, not a script
    esac
    sed 's/^/    /' "$example" >"$work/indented"
    if ! grep -qxF "$(head -n 1 "$work/indented")" "$readme"; then
        echo "kem(5) has an example the README lacks: $(head -n 1 "$example")" >&2
        failed=1
        continue
    fi
    # The whole block, in order, somewhere in the README.
    if ! awk -v want="$work/indented" '
        BEGIN { while ((getline line < want) > 0) lines[++n] = line }
        { text[++m] = $0 }
        END {
            for (i = 1; i + n - 1 <= m; i++) {
                for (j = 1; j <= n && text[i + j - 1] == lines[j]; j++);
                if (j > n) exit 0
            }
            exit 1
        }' "$readme"; then
        echo "kem(5) and the README differ in the example starting $(head -n 1 "$example")" >&2
        failed=1
    fi
done
if [ "$(ls "$work"/example-* | wc -l)" -lt 3 ]; then
    echo "kem(5) lost its examples" >&2
    failed=1
fi
exit $failed
