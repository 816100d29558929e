#!/usr/bin/env bash
# The peer router: shortest path costs between the pairs of a directed graph, computed by pgRouting
# in a throw-away PostgreSQL cluster on a loopback port, stopped and removed whatever the result.
#   pgrouting_costs.sh DIR
# DIR holds edges.csv (id,source,target,cost) and pairs.csv (pair,source,target); the script writes
# costs.csv (pair,cost; unreachable pairs have no line), query_ms.txt (the cost query's time) and
# paths.csv (pair,step,vertex: the vertices of each best path in order) with paths_ms.txt (the path
# query's time).
set -euo pipefail
dir=$(cd "$1" && pwd)
bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL 15 is not installed (postgresql-15, postgresql-15-pgrouting)" >&2
  exit 1
fi
# PostgreSQL refuses to run as root: as root the cluster belongs to the postgres user.
as=()
if [ "$(id -u)" = 0 ]; then as=(runuser -u postgres --); fi
work=$(mktemp -d /tmp/orvik-pgrouting.XXXXXX)
chmod 755 "$work" "$dir"
chmod 644 "$dir"/edges.csv "$dir"/pairs.csv
if [ "$(id -u)" = 0 ]; then chown postgres: "$work"; fi
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
# A free loopback port.
port=""
for _ in $(seq 1 50); do
  candidate=$(( 20000 + RANDOM % 30000 ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free loopback port" >&2; exit 1; }
"${as[@]}" "$bin/initdb" -D "$work/data" -A trust -U postgres >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
"${as[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-p $port -k $work -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ||
  { cat "$work/server.log" >&2; exit 1; }
psql=("${as[@]}" psql -X -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q -At)
"${psql[@]}" -c "SET client_min_messages = warning" -c "CREATE EXTENSION pgrouting CASCADE" \
  -c "CREATE TABLE edges (id bigint, source bigint, target bigint, cost double precision)" \
  -c "CREATE TABLE pairs (pair integer, source bigint, target bigint)" \
  -c "\\copy edges FROM '$dir/edges.csv' WITH CSV" \
  -c "\\copy pairs FROM '$dir/pairs.csv' WITH CSV"
"${psql[@]}" -c "\\timing on" -c "CREATE TABLE costs AS
  SELECT p.pair, round(c.agg_cost)::bigint AS cost
  FROM pairs p JOIN pgr_dijkstraCost('SELECT id, source, target, cost FROM edges',
                                     'SELECT source, target FROM pairs') c
    ON c.start_vid = p.source AND c.end_vid = p.target" >"$work/timing.txt"
sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' "$work/timing.txt" | tail -1 >"$dir/query_ms.txt"
"${psql[@]}" -c "\\copy (SELECT pair, cost FROM costs ORDER BY pair) TO '$work/costs.csv' WITH CSV"
cp "$work/costs.csv" "$dir/costs.csv"
paths="SELECT p.pair, d.path_seq, d.node FROM pairs p JOIN pgr_dijkstra('SELECT id, source, target, cost FROM edges', 'SELECT source, target FROM pairs') d ON d.start_vid = p.source AND d.end_vid = p.target ORDER BY p.pair, d.path_seq"
"${psql[@]}" -c "\\timing on" -c "CREATE TABLE paths AS $paths" >"$work/paths_timing.txt"
sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' "$work/paths_timing.txt" | tail -1 >"$dir/paths_ms.txt"
"${psql[@]}" -c "\\copy (SELECT pair, path_seq, node FROM paths ORDER BY pair, path_seq) TO '$work/paths.csv' WITH CSV"
cp "$work/paths.csv" "$dir/paths.csv"
