# The configuration daemon stand-in serves the run root's tree file, first copied from the
# default tree; a tree file already there (with earlier changes) is kept.
. "$top/sim/config/tree.sh"
conf=$(tree_file "$PHONE_ROOT")
# The daemon keeps the modules' subscriptions beside the tree across its own restarts; a new
# run is a new boot, where every program asks for its subtrees afresh.
rm -f "$conf.subscriptions"
start_program sim-configd "$PHONE_BUILD/sim/configd/sim-configd" "$conf"
for _ in $(seq 50); do
  grep -q "configd: connected" "$log_dir/sim-configd.out" 2>/dev/null && break
  sleep 0.1
done
