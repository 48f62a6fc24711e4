#!/usr/bin/env bash
# Fails when the program's code starts a thread other than through StartThread
# (platform/thread_start.h), the one place where a thread that cannot be had
# becomes a failure its caller handles and a thread's exception stays in it.
set -uo pipefail
cd "$(dirname "$0")/.."
pattern='std::j?thread\b(?!::hardware_concurrency)|std::async\b|QtConcurrent|pthread_create|QThread::create|QThreadPool|public\s+QThread\b'
hits=$(git grep --untracked -nIP "$pattern" -- app core engine platform ui ':!platform/thread_start.h' ':!platform/thread_start.cpp')
if [ -n "$hits" ]; then
  echo "Start threads with StartThread (platform/thread_start.h), not here:" >&2
  echo "$hits" >&2
  exit 1
fi
