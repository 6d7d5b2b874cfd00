#!/usr/bin/env bash
# The render farm of docs/vantor-render.md in its local form: GNU parallel drives vantor-render
# over a folder in which one file is not audio. parallel reports the one
# failure in its exit status and job log; every other output equals that
# file's render alone, the failed one leaves no file, and a rerun with
# --resume-failed renders only the failed file once it is fixed. A job killed
# by parallel's --timeout leaves no output and no temporary file.
#   tests/render/parallel-farm-test.sh VANTOR_RENDER
set -euo pipefail

render=$(realpath "${1:?usage: parallel-farm-test.sh VANTOR_RENDER}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Short, distinct takes at 8 kHz: the farm's logic is what is tested, not the sound.
mkdir library printed
for note in A3 C4 E4; do
  sox -R -n -r 8000 -c 2 -b 16 "library/take-$note.wav" synth 0.5 pluck "$note"
done
printf 'not audio' >library/broken.wav

farm() { # extra parallel options...
  parallel --will-cite --jobs 2 --joblog jobs.log "$@" \
    "$render" --quiet --json --set loopTime=200 {} printed/{/} ::: library/*.wav >>results.jsonl 2>>errors.log
}

status=0
farm || status=$?
[ "$status" -eq 1 ] || fail "parallel exited with $status, not 1 for the one failed job"
# The job log's seventh column is each job's exit status.
[[ $(awk -F'\t' 'NR > 1 && $7 != 0 { print $NF }' jobs.log) == *library/broken.wav* ]] || fail "the job log does not show broken.wav failing"
[ "$(awk -F'\t' 'NR > 1 && $7 == 0' jobs.log | wc -l)" -eq 3 ] || fail "the job log does not show three successful renders"
[ "$(grep -c '"error"' results.jsonl)" -eq 1 ] || fail "the JSON lines do not hold exactly one error"
[ "$(grep -c '"realtimeFactor"' results.jsonl)" -eq 3 ] || fail "the JSON lines do not hold three results"

[ "$(ls -A printed | sort | tr '\n' ' ')" = "take-A3.wav take-C4.wav take-E4.wav " ] || fail "printed holds $(ls -A printed)"
for take in library/take-*.wav; do
  "$render" --quiet --set loopTime=200 "$take" alone.wav
  cmp -s alone.wav "printed/$(basename "$take")" || fail "the farm's render of $take differs from its render alone"
  rm alone.wav
done

# Fixed, the broken file alone renders on the rerun: a rerun of any other
# would fail, since its output exists and the farm does not overwrite.
cp library/take-A3.wav library/broken.wav
status=0
farm --resume-failed || status=$?
[ "$status" -eq 0 ] || fail "the rerun exited with $status"
[ -f printed/broken.wav ] || fail "the rerun did not render the fixed file"
[ "$(grep -c '"realtimeFactor"' results.jsonl)" -eq 4 ] || fail "the rerun rendered other than the one failed file"

# A day of tail cannot finish within the timeout; parallel ends the job.
mkdir killed
status=0
parallel --will-cite --timeout 1 "$render" --quiet --bits 16 --tail 86400 {} killed/{/} ::: library/take-A3.wav 2>/dev/null || status=$?
[ "$status" -ne 0 ] || fail "the job meant to time out finished"
[ -z "$(ls -A killed)" ] || fail "the killed job left $(ls -A killed)"
echo "parallel-farm: one failure reported and rerun alone; outputs equal single renders; a killed job leaves nothing"
