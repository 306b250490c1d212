#!/usr/bin/python3
# Reads the Prometheus text exposition in the file named by the argument with the parser of
# the Prometheus Python client (Debian's python3-prometheus-client) and prints what it read:
# "family NAME TYPE HELP" per metric family, then "sample NAME LABELS VALUE" per sample,
# LABELS as k=v joined by commas (sorted), "-" when there are none. A text the parser
# refuses ends this script with a traceback and a non-zero status.
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
for family in text_string_to_metric_families(text):
    print("family", family.name, family.type, family.documentation)
    for s in family.samples:
        labels = ",".join(f"{k}={v}" for k, v in sorted(s.labels.items())) or "-"
        print("sample", s.name, labels, repr(s.value))
