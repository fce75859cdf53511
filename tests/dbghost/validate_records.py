#!/usr/bin/env python3
"""Validates every line of a dbghost --json output against the schema file.

Usage: validate_records.py <schema.json> <lines.jsonl>
Prints one line per record that fails, and exits 1 when any does (or when a
line is not JSON at all); exits 0 when every line is a valid record."""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    count = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            count += 1
            try:
                record = json.loads(line)
            except json.JSONDecodeError as e:
                print(f"line {number}: not JSON: {e}")
                failures += 1
                continue
            for error in validator.iter_errors(record):
                print(f"line {number}: {error.message}")
                failures += 1
    if count == 0:
        print("no records")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
