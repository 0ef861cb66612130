#!/usr/bin/env bash
# Formats every C++ file of the tree to the root's .clang-format (the test Format.TreeIsFormatted
# fails while one is not).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format -i
