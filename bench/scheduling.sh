#!/usr/bin/env bash
# The sampling thread's timing against other programs' load, as a table:
# runs run_bench's RunWithScheduling families RUNS times (10 by default) as
# the calling user (root) and as an unprivileged user (uid 65534) under each
# way a user is granted the raised timing:
#   none        nothing granted: normal priority
#   rtprio      a real-time limit of the user's own (as /etc/security/limits.d
#               grants a group), where this process may raise one
#   capability  CAP_SYS_NICE, as `setcap cap_sys_nice+ep` on the program gives
#   service     the desktop's real-time service, on a private system bus
#               started here (where rtkit-daemon, polkitd and dbus-daemon are)
# Prints, per family and user, the worst of the runs for each target:
# conversions (lowest %), lateness p99 and max (highest), windows more than
# 1 ms late (most, and the runs with more than one), the longest repaint
# gap, how long Escape took, the policy granted and the load average. With
# --keep FILE the runs' figures are kept there (JSON lines). Must run as root.
#
#   bench/scheduling.sh [--runs N] [--filter REGEX] [--bench PATH]
#                       [--grants "root none rtprio capability service"] [--keep FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
filter='RunWithScheduling/'
bench=$root/build/test-release/bench/run_bench
grants="root none rtprio capability service"
keep=
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    --grants) grants=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -e/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "scheduling.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "scheduling.sh: must run as root (it starts the user's runs)" >&2; exit 2; }
[ -x "$bench" ] || { echo "scheduling.sh: no benchmark at $bench (build the release preset)" >&2; exit 2; }

user=65534
work=$(mktemp -d /tmp/orvanex-scheduling-XXXXXX)
chmod 755 "$work"
cleanup() {
    [ -n "${bus_pids:-}" ] && { exec 7>&- || true; kill "$bus_pids" 2>/dev/null || true; }
    [ -n "${delegated:-}" ] && find "$delegated" -depth -type d -exec rmdir {} + 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A cpu cgroup folder the user may make groups in, as systemd delegates one
# to a user's manager; made for the first of the user's runs.
delegated=
delegate() {
    [ -n "$delegated" ] && return 0
    local v1
    for v1 in /sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct; do
        if [ -w "$v1/cpu.shares" ]; then
            # Left by a run that was killed: empty, it only holds a budget.
            find "$v1" -maxdepth 1 -name 'orvanex-bench-*' -type d \
                -exec sh -c 'find "$1" -depth -type d -exec rmdir {} + 2>/dev/null' _ {} \; || true
            delegated=$v1/orvanex-bench-user-$$
            mkdir "$delegated"
            # Kernels that budget real-time time per group: the whole of it.
            if [ -f "$v1/cpu.rt_runtime_us" ] &&
                ! cat "$v1/cpu.rt_runtime_us" >"$delegated/cpu.rt_runtime_us" 2>/dev/null; then
                echo "# no real-time budget for $delegated: the user's cgroup runs get none" >&2
            fi
            chown -R "$user:$user" "$delegated"
            return 0
        fi
    done
}

# The private system bus with the real-time service, for the `service` grant:
# the tests' own (tests/support), granting the user as a desktop session's
# polkit defaults would. It lives while descriptor 7 stays open.
bus_pids=
bus_address=
bus_tool=$(dirname "$bench")/../tests/support/private_system_bus
start_service() {
    [ -x "$bus_tool" ] || { echo "no $bus_tool" >"$work/bus.log"; return 1; }
    mkfifo "$work/bus.hold"
    "$bus_tool" --grant nobody <"$work/bus.hold" >"$work/bus.env" 2>"$work/bus.log" &
    bus_pids=$!
    exec 7>"$work/bus.hold"
    for _ in $(seq 100); do
        bus_address=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=//p' "$work/bus.env")
        [ -n "$bus_address" ] && return 0
        kill -0 "$bus_pids" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}
stop_service() {
    exec 7>&-
    [ -n "$bus_pids" ] && wait "$bus_pids" 2>/dev/null || true
    bus_pids=
    bus_address=
}

as_user() { # GRANT COMMAND...
    local grant=$1
    shift
    local env=(env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/rt-$user"
               QT_QPA_PLATFORM=offscreen DBUS_SYSTEM_BUS_ADDRESS="${bus_address:-unix:path=$work/none}"
               ORVANEX_BENCH_CGROUP="$delegated")
    mkdir -p -m 700 "$work/rt-$user" && chown "$user:$user" "$work/rt-$user"
    local priv=(setpriv --reuid="$user" --regid="$user" --clear-groups)
    case $grant in
    none) "${env[@]}" "${priv[@]}" --inh-caps=-all "$@" ;;
    rtprio) prlimit --rtprio=10:10 "${env[@]}" "${priv[@]}" --inh-caps=-all "$@" ;;
    capability) "${env[@]}" "${priv[@]}" --inh-caps=+sys_nice --ambient-caps=+sys_nice "$@" ;;
    service) "${env[@]}" "${priv[@]}" --inh-caps=-all "$@" ;;
    esac
}

results=$work/results.jsonl
: >"$results"
for grant in $grants; do
    case $grant in
    rtprio)
        if ! prlimit --rtprio=10:10 true 2>/dev/null; then
            echo "# rtprio: skipped, this process may not raise a real-time limit" >&2
            continue
        fi
        ;;
    service)
        if ! start_service; then
            echo "# service: skipped, no private bus with the real-time service ($(tail -1 "$work/bus.log"))" >&2
            continue
        fi
        ;;
    esac
    for ((k = 1; k <= runs; k++)); do
        out=$work/run.json
        if [ "$grant" = root ]; then
            ORVANEX_BENCH_CGROUP= "$bench" --benchmark_filter="$filter" --benchmark_format=json >"$out" 2>>"$work/err" || true
        else
            delegate
            as_user "$grant" "$bench" --benchmark_filter="$filter" --benchmark_format=json >"$out" 2>>"$work/err" || true
        fi
        python3 - "$out" "$grant" >>"$results" <<'PY'
import json, sys
try:
    data = json.load(open(sys.argv[1]))
except Exception as e:
    sys.exit(0)
for b in data.get("benchmarks", []):
    b["grant"] = sys.argv[2]
    print(json.dumps(b))
PY
    done
    [ "$grant" = service ] && stop_service
done

[ -n "$keep" ] && cp "$results" "$keep"
python3 - "$results" "$runs" <<'PY'
import json, sys, collections
rows = collections.OrderedDict()
for line in open(sys.argv[1]):
    b = json.loads(line)
    rows.setdefault((b["grant"], b["name"].split("/")[1]), []).append(b)
print(f"{'user/grant':<12} {'family':<15} {'runs':>4} {'conv% min':>9} {'p99 us max':>10} "
      f"{'max us':>9} {'>1ms max':>8} {'runs>1':>6} {'gap ms':>7} {'esc ms':>7} {'load':>5}  granted")
for (grant, family), bs in rows.items():
    ok = [b for b in bs if not b.get("error_occurred")]
    if not ok:
        print(f"{grant:<12} {family:<15} {len(bs):>4}  skipped: {bs[0].get('error_message', '')}")
        continue
    def worst(key, f=max):
        return f(b.get(key, 0) for b in ok)
    labels = sorted({b.get("label", "").rsplit(", uid", 1)[0] for b in ok})
    print(f"{grant:<12} {family:<15} {len(ok):>4} {worst('conv_pct', min):>9.1f} "
          f"{worst('late_p99_us'):>10.1f} {worst('late_max_us'):>9.0f} {worst('late_over_1ms'):>8.0f} "
          f"{sum(1 for b in ok if b.get('late_over_1ms', 0) > 1):>6} "
          f"{worst('repaint_gap_ms'):>7.1f} {worst('escape_ms'):>7.1f} {worst('loadavg_1m'):>5.1f}  "
          f"{' / '.join(labels)}")
PY
