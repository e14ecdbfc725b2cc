#!/bin/sh
# A manual page as man shows it: not one warning from man or groff, its
# sections there, and the project's version in its footer.
#   check_man.sh PAGE VERSION
set -eu
page=$1
version=$2
show() {
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page"
}
warnings=$(show 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    printf '%s: man warns:\n%s\n' "$page" "$warnings" >&2
    exit 1
fi
text=$(show 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -qx "$section"; then
        echo "$page: no $section section" >&2
        exit 1
    fi
done
if ! printf '%s\n' "$text" | tail -n 1 | grep -q "^kem $version "; then
    printf '%s: the footer does not name kem %s:\n%s\n' "$page" "$version" \
        "$(printf '%s\n' "$text" | tail -n 1)" >&2
    exit 1
fi
# A placeholder that configure_file did not fill.
if printf '%s\n' "$text" | grep -q '@[A-Z_]*@'; then
    echo "$page: an unfilled @PLACEHOLDER@" >&2
    exit 1
fi
