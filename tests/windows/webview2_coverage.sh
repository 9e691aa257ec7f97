#!/usr/bin/env bash
# Runs the WebView2 scenarios and the start-up failures' test against the client whose WebView2
# layer counts its lines (gcov), then reports the layer's line coverage with gcovr: the table of its
# files (the shell and its event handlers) with the lines that never ran, and one last line "WebView2 layer line coverage: N%",
# also written to REPORT.
#   webview2_coverage.sh SOURCE_DIR OBJECT_DIR REPORT CLOSER_EXE
# OBJECT_DIR holds the layer's objects, where the client writes its counters (.gcda) under Wine.
# CTest sets what the scenarios need (QUORVALE_CLIENT_EXE names the counting client).
#
# What stays unrun, and why:
# - Win32Shell's destructor: the client ends through _exit once run() has closed the web views;
# - a WM_COMMAND in the permission prompt from no button of its own (permission_prompt.cpp): the
#   prompt has no other control that sends one, and Enter always finds a default (DM_GETDEFID);
# - a permission prompt that cannot be created: its owner is checked alive just before, so only a
#   system out of window resources refuses it;
# - the denial of a permission request whose decision threw (permissions.cpp, the barrier): the
#   policy, its texts and its file are read without exceptions;
set -euo pipefail
source_dir=$1 objects=$2 report=$3 closer=$4
rm -f "$report"
if ! command -v gcovr >/dev/null; then
  echo "webview2_coverage: gcovr is not installed (scripts/setup test installs it)" >&2
  exit 1
fi
# Counters of an earlier run would add to this one's.
find "$objects" -name '*.gcda' -delete

status=0
node --test --test-concurrency=1 "$source_dir"/tests/windows/webview2_scenarios/*.test.js || status=1
"$source_dir/tests/windows/startup_failure.sh" "$QUORVALE_CLIENT_EXE" "$closer" || status=1

layer='src/shell/win32/(win32_shell|web_view|navigation|page_loads|bridge_channel|downloads|permissions|profile_permissions|notifications|toasts|toast_content|crash_recovery|responsiveness|webview_loader|event_support|permission_prompt)\.cpp$'
gcov=(--gcov-executable x86_64-w64-mingw32-gcov-posix --root "$source_dir" --filter "$source_dir/$layer")
if ! find "$objects" -name '*.gcda' | grep -q .; then
  echo "webview2_coverage: the client wrote no line counters into $objects" >&2
  exit 1
fi
gcovr "${gcov[@]}" --txt - "$objects"
percent=$(gcovr "${gcov[@]}" --json-summary - "$objects" |
  node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    const { line_covered: covered, line_total: total } = JSON.parse(s);
    console.log(total ? Math.floor((100 * covered) / total) : 0);
  });')
echo "WebView2 layer line coverage: $percent%" | tee "$report"
exit $status
