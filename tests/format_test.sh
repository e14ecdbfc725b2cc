#!/bin/sh
# Every C++ source and header is laid out as .clang-format says, so that a
# change shows only what it changes. Prints the files that differ.
set -e
cd "$1"
status=0
for f in $(git ls-files '*.cpp' '*.hpp' 2>/dev/null || find src tests -name '*.[ch]pp'); do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f (clang-format -i $f)"
        status=1
    fi
done
exit $status
