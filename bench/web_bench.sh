#!/usr/bin/env bash
# The library's HTTP server against nginx, all on 127.0.0.1 serving the same
# small page ("hello, world" and a line end, text/plain, with its length), in
# one run: requests per second and the 99th percentile of latency measured by
# wrk at 64 connections with keep-alive and with a connection per request,
# and the ratio of the library's figures to nginx's; then the processor time
# that the library's server takes while 100 keep-alive connections stay open
# and idle, read from /proc.
#
# The library's server runs twice: "library" gives every connection a server
# thread of its own; "libhost" tells clients apart by host, as the program's
# web host does, so every connection of one host goes to that host's server.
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
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
awaitport() {  # file
  for _ in $(seq 100); do grep -q '^port' "$1" 2>/dev/null && break; sleep 0.1; done
  awk '/^port/ {print $2}' "$1"
}

# The library's servers, each kept alive by a pipe that stays open until the
# end.
mkfifo "$work/library.in" "$work/libhost.in"
"$server" 0 < "$work/library.in" > "$work/library.port" &
spid=$!
pids+=("$spid")
exec 3> "$work/library.in"
"$server" 0 host < "$work/libhost.in" > "$work/libhost.port" &
hpid=$!
pids+=("$hpid")
exec 4> "$work/libhost.in"
lport=$(awaitport "$work/library.port")
hport=$(awaitport "$work/libhost.port")
[ -n "$lport" ] && [ -n "$hport" ] || { echo "the library's server did not start"; exit 1; }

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

echo "== the page from each"
for port in "$lport" "$hport" "$nport"; do
  printf '%s: ' "$port"
  python3 -c "import urllib.request; print(repr(urllib.request.urlopen('http://127.0.0.1:$port/').read()))"
done

# wrk's requests per second, 99th percentile in milliseconds and errors.
measure() {  # port, extra wrk arguments...
  local port=$1; shift
  local out
  out=$(wrk -t4 -c64 -d"${seconds}s" --latency "$@" "http://127.0.0.1:$port/")
  local rps p99 notes
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
  notes=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  echo "$rps $p99 $notes"
}

declare -A rps p99
printf '\n== wrk, 4 threads, 64 connections, %s s each (load average before: %s)\n' "$seconds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-8s %12s %10s  %s\n' mode server "requests/s" "p99 ms" notes
for mode in keepalive close; do
  args=()
  [ "$mode" = close ] && args=(-H "Connection: close")
  for who in library libhost nginx; do
    case $who in library) port=$lport ;; libhost) port=$hport ;; nginx) port=$nport ;; esac
    read -r r p notes <<<"$(measure "$port" "${args[@]}")"
    rps[$mode,$who]=$r
    p99[$mode,$who]=$p
    printf '%-10s %-8s %12s %10s  %s\n' "$mode" "$who" "$r" "$p" "${notes:-}"
  done
done

echo
echo "== against nginx (library: a server per connection; libhost: a server per client host)"
for mode in keepalive close; do
  for who in library libhost; do
    python3 -c '
import sys
mode, who, lr, nr, lp, np = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:])
print("%-10s %-8s requests/s %.2f of nginx; p99 %.2f ms against %.2f ms" % (mode, who, lr / nr, lp, np))
' "$mode" "$who" "${rps[$mode,$who]}" "${rps[$mode,nginx]}" "${p99[$mode,$who]}" "${p99[$mode,nginx]}"
  done
done

# Each library server with 100 keep-alive connections open and idle: its
# processor time over a while, from /proc.
echo
echo "== idle: 100 keep-alive connections open after one request each, then nothing sent"
idle='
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
'
printf '%-8s ' library
python3 -c "$idle" "$lport" "$spid" "$seconds"
printf '%-8s ' libhost
python3 -c "$idle" "$hport" "$hpid" "$seconds"
