#!/usr/bin/env bash
# Fails when a library under src/ holds a writable object (.data or .bss, not the read-only-
# after-relocation .data.rel.ro) other than those allowed below: the state a signal handler
# must reach without any argument. A new global, file static or function-local static then
# fails the suite; a constant table belongs in a const or constexpr object instead.
# Usage: check_globals.sh LIBRARY... (the built static libraries of src/).
set -uo pipefail

# object file: demangled name. Only the signal handler's own state (its flags, the targets it
# writes, the terminal modes it restores, the lock file it removes) may live outside an object
# passed in.
allowed=(
  "signals.cpp.o: brivet::(anonymous namespace)::interrupt_key_target"
  "signals.cpp.o: brivet::(anonymous namespace)::interrupt_state_target"
  "signals.cpp.o: brivet::(anonymous namespace)::saved_mode"
  "signals.cpp.o: brivet::(anonymous namespace)::saved_fd"
  "signals.cpp.o: brivet::(anonymous namespace)::program_mode"
  "signals.cpp.o: brivet::(anonymous namespace)::has_program_mode"
  "signals.cpp.o: brivet::(anonymous namespace)::has_saved_mode"
  "signals.cpp.o: brivet::(anonymous namespace)::is_continued"
  "signals.cpp.o: brivet::(anonymous namespace)::window_changes"
  "signals.cpp.o: brivet::(anonymous namespace)::interruptions"
  "signals.cpp.o: brivet::(anonymous namespace)::pending_signal"
  "signals.cpp.o: brivet::(anonymous namespace)::previous_actions"
  "signals.cpp.o: brivet::(anonymous namespace)::deferral_depth"
  "signals.cpp.o: brivet::(anonymous namespace)::lock_file_path"
  "signals.cpp.o: brivet::(anonymous namespace)::lock_file_owner"
  "signals.cpp.o: brivet::(anonymous namespace)::has_lock_file"
)

[ "$#" -gt 0 ] || { echo "usage: $0 LIBRARY..."; exit 2; }
found=$(for lib in "$@"; do
  objdump -t "$lib" | awk '
    /^[^ ]+\.o:/ { member = $1 }
    $0 ~ / O / {
      for (i = 1; i <= NF; ++i) if ($i == "O") { section = $(i + 1); break }
      if (section !~ /^\.(data|bss)/ || section ~ /^\.data\.rel\.ro/) next
      print member " " $NF
    }'
done | c++filt | grep -v -e ' __odr_asan' -e ' \.hidden' -e '__asan_' -e '__sancov' -e '__ubsan' \
  -e ' DW\.ref\.' -e ' guard variable for ' | sort -u)

status=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  is_allowed=0
  for a in "${allowed[@]}"; do [ "$line" = "$a" ] && is_allowed=1 && break; done
  if [ "$is_allowed" -eq 0 ]; then
    echo "writable object outside the allowed list: $line"
    status=1
  fi
done <<< "$found"
[ "$status" -eq 0 ] && echo "no writable objects besides the allowed ones"
exit "$status"
