#!/usr/bin/env bash
# The library's HTTP server against nginx, both on 127.0.0.1 serving the same
# small page ("hello, world" and a line end, text/plain, with its length), in
# one run: requests per second and the 99th percentile of latency measured by
# wrk at 64 connections with keep-alive and with a connection per request,
# and the ratio of the library's figures to nginx's; then the processor time
# that the library's server takes while 100 keep-alive connections stay open
# and idle, read from /proc.
#
#   bench/web_bench.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build) holds bench/web_server; SECONDS (default 10) is
# the length of each wrk run. wrk and nginx are system packages
# (apt-get install wrk nginx); not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
server="$build/bench/web_server"
for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install wrk nginx)"; exit 2; }
done
[ -x "$server" ] || { echo "$server is missing: build the target web_server"; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The library's server, kept alive by a pipe that stays open until the end.
mkfifo "$work/in"
"$server" < "$work/in" > "$work/port" &
spid=$!
pids+=("$spid")
exec 3> "$work/in"
for _ in $(seq 50); do grep -q port "$work/port" 2>/dev/null && break; sleep 0.1; done
lport=$(awk '/^port/ {print $2}' "$work/port")
[ -n "$lport" ] || { echo "the library's server did not start"; exit 1; }

# nginx with the same page.
nport=$(freeport)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nport;
    location / { default_type text/plain; return 200 "hello, world\n"; }
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$nport),1)" 2>/dev/null && break
  sleep 0.1
done

# The same bytes from both?
echo "== the page"
for port in "$lport" "$nport"; do
  printf '%s: ' "$port"
  python3 -c "import urllib.request; print(repr(urllib.request.urlopen('http://127.0.0.1:$port/').read()))"
done

# wrk's requests per second and 99th percentile in milliseconds.
measure() {  # port, extra wrk arguments...
  local port=$1; shift
  local out
  out=$(wrk -t4 -c64 -d"${seconds}s" --latency "$@" "http://127.0.0.1:$port/")
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
  local errors
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  echo "$rps $p99 $errors"
}

declare -A rps p99
printf '\n== wrk, 4 threads, 64 connections, %s s each\n' "$seconds"
printf '%-12s %-8s %12s %10s  %s\n' mode server "requests/s" "p99 ms" notes
for mode in keepalive close; do
  args=()
  [ "$mode" = close ] && args=(-H "Connection: close")
  for who in library nginx; do
    port=$lport
    [ "$who" = nginx ] && port=$nport
    read -r r p notes <<<"$(measure "$port" "${args[@]}")"
    rps[$mode,$who]=$r
    p99[$mode,$who]=$p
    printf '%-12s %-8s %12s %10s  %s\n' "$mode" "$who" "$r" "$p" "${notes:-}"
  done
done
echo
for mode in keepalive close; do
  python3 - "$mode" "${rps[$mode,library]}" "${rps[$mode,nginx]}" "${p99[$mode,library]}" "${p99[$mode,nginx]}" <<'EOF'
import sys
mode, lr, nr, lp, np = sys.argv[1], *map(float, sys.argv[2:])
print("%-10s library/nginx: requests/s %.2f, p99 %.2f (library p99 %.2f ms, nginx %.2f ms)"
      % (mode, lr / nr, lp / np if np else float("nan"), lp, np))
EOF
done

# The library's server with 100 idle keep-alive connections: its processor
# time over a while, from /proc.
echo
echo "== idle: 100 keep-alive connections open, nothing sent"
python3 - "$lport" "$spid" "$seconds" <<'EOF'
import os, socket, sys, time
port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
conns = []
for _ in range(100):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    got = b""
    while not got.endswith(b"hello, world\n"):
        got += s.recv(4096)
    conns.append(s)
time.sleep(1)
def ticks():
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
def threads():
    with open("/proc/%d/status" % pid) as f:
        return next(l.split()[1] for l in f if l.startswith("Threads:"))
hz = os.sysconf("SC_CLK_TCK")
t0, c0 = time.time(), ticks()
time.sleep(seconds)
t1, c1 = time.time(), ticks()
print("threads %s; processor time %.3f s in %.1f s: %.2f %% of a core"
      % (threads(), (c1 - c0) / hz, t1 - t0, 100.0 * (c1 - c0) / hz / (t1 - t0)))
for s in conns:
    s.close()
EOF
exec 3>&-
