#!/usr/bin/env bash
# Fails (status 1) when a sanitized end-to-end run left a report of AddressSanitizer or
# UndefinedBehaviorSanitizer anywhere: a file in REPORT_DIR (the runtimes' log_path files, and what
# the harness kept of a program's standard error that held a report) or a report line in one of the
# run's LOG files (what the test runner printed, with the standard error of the programs the tests
# started themselves). Prints every report it found.
#
#   tests/e2e/sanitizer-verdict.sh REPORT_DIR [LOG]...
set -euo pipefail
reports=${1:?usage: sanitizer-verdict.sh REPORT_DIR [LOG]...}
shift
status=0
if [ -d "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "--- $report" >&2
    cat "$report" >&2
  done
  status=1
fi
# The same markers as tests/e2e/harness.js's sanitizerReport.
marker='runtime error: |==[0-9]+==ERROR: (Address|Leak)Sanitizer|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer'
for log in "$@"; do
  if grep -Eq "$marker" "$log"; then
    echo "--- sanitizer report lines in $log:" >&2
    grep -En "$marker" "$log" >&2
    status=1
  fi
done
exit $status
