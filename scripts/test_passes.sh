# Sourced by scripts/test.sh and scripts/test_repeat.sh (after
# test_timing.sh): the Linux test passes, each a build folder, its CMake
# options, its sanitizer settings and the tests it runs.
#   plain     build/        the whole tree, warnings as errors, every test
#   sanitize  build-asan/   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   tsan      build-tsan/   ThreadSanitizer, the threaded suites (ctest -L threads)
# Needs ROOT and JOBS.

zevrin_pass_title() {
  case $1 in
    plain) echo "plain build and tests" ;;
    sanitize) echo "AddressSanitizer + UndefinedBehaviorSanitizer build and tests" ;;
    tsan) echo "ThreadSanitizer build and the threaded suites" ;;
  esac
}

zevrin_pass_dir() {
  case $1 in
    plain) echo "$ROOT/build" ;;
    sanitize) echo "$ROOT/build-asan" ;;
    tsan) echo "$ROOT/build-tsan" ;;
  esac
}

# What every pass's build shares: line tables for debug information (file
# and line in every backtrace, a third less compile time than full debug
# information), and mold, which links the many test programs several times
# faster than ld, where it is installed (scripts/setup.sh installs it).
zevrin_common_cmake_args() {
  echo "-DZEVRIN_LINE_TABLES_ONLY=ON"
  if command -v mold >/dev/null 2>&1; then
    echo "-DZEVRIN_LINKER=mold"
  fi
}

zevrin_pass_cmake_args() {
  case $1 in
    # Installed under /usr, as a distribution does: the install and package
    # tests then see the multiarch library folder. A compiler warning fails
    # the build.
    plain) echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZEVRIN_WERROR=ON" ;;
    sanitize) echo "-DCMAKE_BUILD_TYPE=Debug -DZEVRIN_SANITIZE=ON -DZEVRIN_BUILD_BENCH=OFF" ;;
    tsan) echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRIN_TSAN=ON -DZEVRIN_BUILD_BENCH=OFF" ;;
  esac
  zevrin_common_cmake_args
}

# What the pass builds: everything, or only the programs its tests run.
zevrin_pass_targets() {
  case $1 in
    tsan) echo "zevrin_threaded_tests" ;;
    *) echo "all" ;;
  esac
}

zevrin_pass_ctest_args() {
  case $1 in
    tsan) echo "-L threads" ;;
  esac
}

# The sanitizers' settings, exported for the tests of the pass.
zevrin_pass_env() {
  case $1 in
    sanitize)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
      ;;
    tsan)
      # Interceptors called from libraries built without ThreadSanitizer (Qt,
      # glib, FFmpeg, SDL) are not checked: their own locks are invisible to
      # it, so their internal hand-overs would read as races. Our code is
      # checked.
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:ignore_noninstrumented_modules=1"
      TSAN_OPTIONS+=":suppressions=$ROOT/scripts/tsan.supp"
      ;;
  esac
}

zevrin_pass_build() {
  local pass=$1 dir
  dir=$(zevrin_pass_dir "$pass")
  # shellcheck disable=SC2046
  zevrin_timed "$pass: configure" cmake -S "$ROOT" -B "$dir" -G Ninja $(zevrin_pass_cmake_args "$pass")
  # shellcheck disable=SC2046
  zevrin_timed "$pass: build" cmake --build "$dir" -j "$JOBS" --target $(zevrin_pass_targets "$pass")
}

# zevrin_ctest DIR [CTEST_ARGS...]: the tests of one build folder, as every
# run of them is made (the full run's and the repeat mode's).
zevrin_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$JOBS" "$@"
}

# zevrin_pass_test PASS: the pass's tests with its sanitizer settings.
zevrin_pass_test() {
  local pass=$1
  (
    zevrin_pass_env "$pass"
    # shellcheck disable=SC2046
    zevrin_timed "$pass: tests" zevrin_ctest "$(zevrin_pass_dir "$pass")" $(zevrin_pass_ctest_args "$pass")
  )
}

# A display for the renderer and viewer tests: an X server of our own unless
# one is given (the caller stops XVFB_PID).
zevrin_pass_display() {
  source "$ROOT/scripts/display.sh"
  zevrin_ensure_display "/tmp/zevrin-xvfb-{n}.log" || {
    echo "test: no X server could be started" >&2
    return 1
  }
  echo "test: DISPLAY=$DISPLAY"
}
