#!/usr/bin/env bash
# Prints the python3 that imports the modules named (numpy, scipy...):
# Debian's own first, then the one on the PATH. Exit 1, printing nothing,
# when neither does.
#   tools/numpy_python.sh MODULE...
imports=$(IFS=,; echo "$*")
for candidate in /usr/bin/python3 python3; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c "import $imports" 2>/dev/null; then
        echo "$candidate"
        exit 0
    fi
done
exit 1
