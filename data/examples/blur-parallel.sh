#!/bin/sh
# GNU parallel: blurs the tree photos/ below the current folder into blurred/, 4 workers each
# taking a fixed shard of 4, with its report in reports/blur-K.jsonl. Run it again after a crash
# or a kill and every worker resumes from its report; name shards to rerun only those.
#   sh blur-parallel.sh         all 4 shards
#   sh blur-parallel.sh 2       shard 2 again
#   BLUR_HOSTS=node1,node2 sh blur-parallel.sh   on machines (ssh logins) sharing this folder
#   hazewright-cli --summary reports/*.jsonl      what became of every photo
set -eu
[ $# -gt 0 ] || set -- 0 1 2 3
mkdir -p blurred reports
parallel ${BLUR_HOSTS:+-S "$BLUR_HOSTS" --workdir "$PWD"} --line-buffer --tag -j 4 \
  hazewright-cli -k -j 1 -r --mirror --mirror-root photos -o blurred \
  --shard {}/4 --resume reports/blur-{}.jsonl photos ::: "$@"
