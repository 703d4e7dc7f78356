# Shared by the robustness end-to-end tests: CPU time of a running process,
# for telling a program that waits from one that spins.
#   source "$(dirname "$0")/robust_lib.sh"
#   used=$(cpu_over_window "$pid")   # hundredths of a second in WINDOW s

# CPU seconds the process may use in a window of WINDOW seconds while the
# line is dead: waiting costs nothing, spinning costs the whole window.
WINDOW=6
MAX_CPU_CENTISECONDS=30
# One pass on a line with neither echo nor ECU waits out 30 read time-outs
# of 2 s; the q is read at the start of the next pass.
QUIT_WITHIN=${ROBUST_QUIT_WITHIN:-90}

# User and system CPU time of a process so far, in clock ticks.
cpu_ticks()
{
    # Fields 14 and 15 of /proc/PID/stat, counted after the command name,
    # which is in parentheses and may hold spaces.
    sed -E 's/^.*\) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# CPU used by the process over the window, in hundredths of a second;
# fails when the process ends meanwhile.
cpu_over_window()
{
    local pid=$1 before after hz
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid") || return 1
    sleep "$WINDOW"
    after=$(cpu_ticks "$pid") || return 1
    echo $(((after - before) * 100 / hz))
}
