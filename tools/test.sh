#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once plainly (warnings as errors),
# once under AddressSanitizer and UndefinedBehaviorSanitizer. CTest runs each window test on an
# Xvfb of its own (tests/common/with_xvfb.sh), whatever display the caller has; nothing else
# needs one. Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tools/packages.sh"

install_packages "${TROVEK_BUILD_PACKAGES[@]}" "${TROVEK_TEST_PACKAGES[@]}"
jobs=$(nproc)
# Where the builds go; another folder for a run beside a build tree in use.
build_root=${TROVEK_BUILD_ROOT:-$root/build}

run_suite()
{
  local name=$1
  shift
  local build="$build_root/$name"
  echo "== $name"
  cmake -S "$root" -B "$build" -DTROVEK_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVEK_SANITIZE=ON

# ---- Threads: the two-thread stress test under ThreadSanitizer; any report fails it ----
echo "== thread sanitizer"
cmake -S "$root" -B "$build_root/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVEK_TSAN=ON \
  -DTROVEK_BENCH=OFF >/dev/null
cmake --build "$build_root/tsan" -j"$jobs" --target trovek_stress_test
ctest --test-dir "$build_root/tsan" -R '^thread_stress$' --output-on-failure --timeout 900

# ---- Fuzzing: libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer (clang) ----
echo "== fuzzing"
install_packages "${TROVEK_FUZZ_PACKAGES[@]}"
fuzz="$build_root/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTROVEK_SANITIZE=ON -DTROVEK_FUZZ=ON -DTROVEK_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j"$jobs" --target trovek_fuzz_state_read trovek_fuzz_host_calls
# The committed corpus once through, then each target for a minute, side by side; new inputs
# go to the build tree, crashing ones are kept there as artifacts.
ctest --test-dir "$fuzz" -R '^fuzz_' --output-on-failure --timeout 600
fuzz_forks=$(( jobs / 2 > 1 ? jobs / 2 : 1 ))
fuzz_pids=()
for target in state_read:512 host_calls:1024; do
  max_len=${target#*:}
  target=${target%:*}
  mkdir -p "$fuzz/corpus-work/$target" "$fuzz/artifacts"
  "$fuzz/tests/fuzz/trovek_fuzz_$target" -fork="$fuzz_forks" -max_total_time=60 -timeout=30 \
    -max_len="$max_len" -len_control=0 -artifact_prefix="$fuzz/artifacts/$target-" \
    "$fuzz/corpus-work/$target" "$root/tests/fuzz/corpus/$target" >"$fuzz/$target.log" 2>&1 &
  fuzz_pids+=($!)
done
fuzz_status=0
for pid in "${fuzz_pids[@]}"; do
  wait "$pid" || fuzz_status=1
done
for target in state_read host_calls; do
  grep -E '^(INFO: exiting|#[0-9]+: cov)' "$fuzz/$target.log" | tail -n 2 | sed "s/^/$target: /"
done
if [ "$fuzz_status" -ne 0 ]; then
  tail -n 60 "$fuzz"/*.log
  ls -l "$fuzz/artifacts"
  exit 1
fi

# ---- Real hosts load the plain build's bundle ----
echo "== JUCE host"
install_packages "${TROVEK_JUCE_PACKAGES[@]}"
"$build_root/plain/tests/juce/reference/trovek_juce_reference" "$build_root/juce-reference.bin"
cmake -S "$root/tests/juce" -B "$build_root/juce" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_root/juce" -j"$jobs"
TROVEK_BUNDLE="$build_root/plain/TROVEK.vst3" TROVEK_JUCE_REFERENCE="$build_root/juce-reference.bin" \
  ctest --test-dir "$build_root/juce" --output-on-failure --timeout 600

echo "== Ardour"
install_packages "${TROVEK_ARDOUR_PACKAGES[@]}"
bash "$root/tests/ardour/run.sh" "$build_root/plain/TROVEK.vst3" "$build_root/ardour"
