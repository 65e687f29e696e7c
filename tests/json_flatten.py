"""Reads JSON documents with Python's own parser, strictly, and prints each
as lines a test can compare: one line for every value, its path from the
root, and for a container how many members it holds.

  python3 json_flatten.py FILE...

For each FILE: a line "file N" (N counting from 0), then the document's
lines; or "error MESSAGE" when FILE is not strict UTF-8, not one JSON
document, holds a key twice or a constant JSON has not (NaN, Infinity).

  PATH {COUNT}        an object of COUNT members; PATH.KEY for each
  PATH [COUNT]        an array; PATH.INDEX for each member
  PATH = s:HEX        a string, HEX its UTF-8 bytes in lower-case hex
  PATH = n:NUMBER     an integer
  PATH = b:true|false, PATH = null
"""

import json
import sys


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key stored twice")
    return pairs


def flatten(value, path, out):
    if isinstance(value, PairList):
        out.append("%s {%d}" % (path, len(value.pairs)))
        for key, member in value.pairs:
            flatten(member, path + "." + key, out)
    elif isinstance(value, list):
        out.append("%s [%d]" % (path, len(value)))
        for index, member in enumerate(value):
            flatten(member, "%s.%d" % (path, index), out)
    elif isinstance(value, str):
        out.append("%s = s:%s" % (path, value.encode("utf-8").hex()))
    elif isinstance(value, bool):
        out.append("%s = b:%s" % (path, "true" if value else "false"))
    elif isinstance(value, int):
        out.append("%s = n:%d" % (path, value))
    elif value is None:
        out.append("%s = null" % path)
    else:
        raise ValueError("a number that is not an integer: %r" % (value,))


class PairList:
    def __init__(self, pairs):
        self.pairs = unique_keys(pairs)


def main():
    for index, name in enumerate(sys.argv[1:]):
        print("file %d" % index)
        try:
            with open(name, "rb") as f:
                text = f.read().decode("utf-8", errors="strict")
            document = json.loads(text, object_pairs_hook=PairList, parse_constant=reject_constant)
            lines = []
            flatten(document, "", lines)
            print("\n".join(lines))
        except (ValueError, UnicodeDecodeError) as error:
            print("error " + str(error).replace("\n", " "))


main()
