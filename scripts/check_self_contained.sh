#!/usr/bin/env bash
# Fails when a tracked file reaches outside the repository: a user's clone has
# nothing beside it, so every file a test, a benchmark or the build reads must
# be inside. Looks for the neighbouring shared/ folder, absolute paths into a
# work folder, and a project-root variable followed by "/..".
set -uo pipefail
cd "$(dirname "$0")/.."
pattern='\.\./shared|/work/|(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR|\$root|\$\{root\}|\$src|\$\{src\})/\.\.(/|"|$)'
hits=$(git grep -nIE "$pattern" -- . ':!scripts/check_self_contained.sh')
if [ -n "$hits" ]; then
  echo "These lines refer to paths outside the repository:" >&2
  echo "$hits" >&2
  exit 1
fi
