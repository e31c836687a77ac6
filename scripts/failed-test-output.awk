# Prints, for the test `name` in a ctest LastTest.log, the lines of its output that tell why it
# failed (each assertion with the lines after it, sanitizer and crash reports) and its last lines.
function flush(   i, shown) {
  shown = 0
  for (i = 0; i < n && shown < 40; i++)
    if (keep[i]) { print "  " out[i]; shown++ }
  print "  ..."
  for (i = (n > 8 ? n - 8 : 0); i < n; i++) print "  " out[i]
  n = 0
}
/^[0-9]+\/[0-9]+ Test: / {
  t = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", t); inside = (t == name); n = 0; after = 0; next
}
inside && /^<end of output>$/ { inside = 0; flush(); next }
inside {
  out[n] = $0
  keep[n] = 0
  if ($0 ~ /Failure$|\[  FAILED|Sanitizer|runtime error|SUMMARY:|Segmentation|Aborted|terminate called|Exception|Timeout/) after = 6
  if (after > 0) { keep[n] = 1; after-- }
  n++
}
