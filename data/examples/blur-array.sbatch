#!/bin/bash
# Slurm job array: blurs the tree /shared/photos into /shared/blurred, task K taking shard K of 16.
#   sbatch blur-array.sbatch             all 16 tasks; task K logs to blur-K.log in this folder
#   sbatch --array=8 blur-array.sbatch   task 8 again: it resumes from its report
#   hazewright-cli --summary /shared/reports/*.jsonl   what became of every photo
#SBATCH --job-name=blur
#SBATCH --array=0-15
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --open-mode=append
# Slurm opens the log before the script could make a folder, so it goes where sbatch was run.
#SBATCH --output=blur-%a.log
set -eu
# Fixed, and equal to the --array range's size: a task's shard must not depend on how many tasks
# a submission names, or a rerun of one task would take other photos than the first run.
shards=16
photos=/shared/photos
blurred=/shared/blurred
reports=/shared/reports
mkdir -p "$blurred" "$reports"
exec hazewright-cli -k -j "$SLURM_CPUS_PER_TASK" -r --mirror --mirror-root "$photos" \
  -o "$blurred" --shard "$SLURM_ARRAY_TASK_ID/$shards" \
  --resume "$reports/blur-$SLURM_ARRAY_TASK_ID.jsonl" "$photos"
