#!/usr/bin/python3
"""Generates the setup structures and the schema's field tables.

Input (beside this script): structures.tsv, one row per schema row in line
order, and layout.txt, what the rows do not show (declaration order, spare
slots, unions, counted arrays, alias targets, records declared elsewhere).

Output: setup_structs.h (the plain records) and schema_tables.cpp (the rows
of every structure in the form of setup_schema.h).  Both are checked in
under lib/setup/ so the build needs no Python; the test
"setup_schema_generated" regenerates them and fails on any difference.

    generate.py [--out DIR] [--compare DIR]
"""

import argparse
import difflib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

NUMERIC = {
    "uint8": ("uint8_t", "SETUP_UINT8", 1),
    "int8": ("int8_t", "SETUP_INT8", 1),
    "uint16": ("uint16_t", "SETUP_UINT16", 2),
    "int16": ("int16_t", "SETUP_INT16", 2),
    "uint32": ("uint32_t", "SETUP_UINT32", 4),
    "int32": ("int32_t", "SETUP_INT32", 4),
    "float32": ("float", "SETUP_FLOAT32", 4),
}


class SchemaError(Exception):
    pass


def read_rows(path):
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    header = lines[0].split("\t")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        cells = line.split("\t")
        if len(cells) != len(header):
            raise SchemaError(f"structures.tsv:{number}: {len(cells)} cells, {len(header)} expected")
        row = dict(zip(header, cells))
        row["line"] = number
        rows.append(row)
    return rows


def read_layout(path):
    layout = {"order": {}, "place": {}, "spare": {}, "union": {}, "counted": {}, "alias": {}, "external": {}}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, start=1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            key, structure, rest = words[0], words[1], words[2:]
            if key == "order":
                layout["order"][structure] = rest
            elif key == "place":
                if len(rest) != 3 or rest[1] != "after":
                    raise SchemaError(f"layout.txt:{number}: place <structure> <field> after <field>")
                layout["place"].setdefault(structure, []).append((rest[0], rest[2]))
            elif key == "spare":
                layout["spare"].setdefault(structure, {})[rest[0]] = rest[1]
            elif key == "union":
                members = dict(word.split("=") for word in rest[2:])
                layout["union"].setdefault(structure, {})[rest[0]] = (rest[1], {k: int(v) for k, v in members.items()})
            elif key == "counted":
                layout["counted"].setdefault(structure, {})[rest[0]] = rest[1]
            elif key == "alias":
                layout["alias"].setdefault(structure, {})[rest[0]] = rest[1:]
            elif key == "external":
                layout["external"][structure] = rest[0]
            else:
                raise SchemaError(f"layout.txt:{number}: unknown keyword {key}")
    return layout


def structures_in_order(rows):
    order, by_name = [], {}
    for row in rows:
        name = row["structure"]
        if name not in by_name:
            by_name[name] = []
            order.append(name)
        by_name[name].append(row)
    return order, by_name


def dims_of(row):
    if not row["dims"]:
        return []
    return [int(d) for d in row["dims"].split("x")]


def is_member(row):
    return row["type"] not in NUMERIC and row["type"] != "char"


def union_of(layout, structure, field):
    """(union name, selector, value) of a union member row, or None."""
    if "." not in field:
        return None
    name, member = field.split(".", 1)
    union = layout["union"].get(structure, {}).get(name)
    if union is None:
        raise SchemaError(f"{structure}.{field}: no union {name} in layout.txt")
    selector, members = union
    if member not in members:
        raise SchemaError(f"{structure}.{field}: no selector value in layout.txt")
    return name, selector, members[member]


# ---- The structs header -----------------------------------------------------

def declaration(row):
    dims = "".join(f"[{d}]" for d in dims_of(row))
    if row["type"] == "char":
        return f"char {row['field']}{dims}[{row['width']}];"
    if row["type"] in NUMERIC:
        return f"{NUMERIC[row['type']][0]} {row['field']}{dims};"
    # "struct" keeps a field named after its record's type (customTrig) legal.
    prefix = "struct " if row["type"] == row["field"] else ""
    return f"{prefix}{row['type']} {row['field']}{dims};"


def declared_fields(structure, rows, layout):
    """The struct's declarations, in declaration order."""
    decls, seen = {}, []
    unions = {}
    for row in rows:
        if row["rule"] == "alias":
            continue
        union = union_of(layout, structure, row["field"]) if "." in row["field"] else None
        if union is not None:
            name = union[0]
            if name not in unions:
                unions[name] = []
                seen.append(name)
            unions[name].append(f"{row['type']} {row['field'].split('.', 1)[1]};")
            continue
        text = declaration(row)
        if row["field"] in decls:
            if decls[row["field"]] != text:
                raise SchemaError(f"{structure}.{row['field']}: rows of one name declare different fields")
            continue
        decls[row["field"]] = text
        seen.append(row["field"])
    for name, members in unions.items():
        decls[name] = "union {\n" + "".join(f"        {m}\n" for m in members) + f"    }} {name};"
    for name, kind in layout["spare"].get(structure, {}).items():
        decls[name] = f"{NUMERIC[kind][0] if kind in NUMERIC else kind} {name};  // no line names this slot"
    order = layout["order"].get(structure)
    if order is not None:
        if sorted(order) != sorted(decls):
            raise SchemaError(f"{structure}: declaration order does not name every field once")
        seen = order
    for field, after in layout["place"].get(structure, []):
        seen.remove(field)
        seen.insert(seen.index(after) + 1, field)
    return [decls[name] for name in seen]


def emit_structs(order, by_name, layout):
    emitted, out = set(), []

    def emit(name):
        if name in emitted or name in layout["external"]:
            return
        for row in by_name[name]:
            if is_member(row):
                emit(row["type"])
        emitted.add(name)
        out.append(f"struct {name} {{")
        for text in declared_fields(name, by_name[name], layout):
            out.append(f"    {text}")
        out.append("};")
        out.append("")

    for name in order:
        emit(name)
    includes = sorted(set(layout["external"].values()))
    head = [
        "// Generated by lib/setup/schema/generate.py from structures.tsv and layout.txt;",
        "// do not edit.  The setup records of the installation, declared in the order",
        "// of their fields (natural alignment).  The records are kept in files by field",
        "// name, never as bytes; only color_setup's layout is pinned (color_setup.h).",
        "//",
        "// one_web_user defaults to any host (\"*\") and web_setup to no login required;",
        "// the web server that applies them belongs to the wider installation.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
    ]
    head += [f'#include "{inc}"' for inc in includes]
    head.append("")
    return "\n".join(head + out)


# ---- The field tables -------------------------------------------------------

def c_number(text):
    if text == "":
        return "0"
    if "." in text or "e" in text:
        return text
    return text + ".0"


def c_string(text):
    if text == "":
        return "nullptr"
    if not (text.startswith('"') and text.endswith('"')):
        raise SchemaError(f"text default {text} not quoted")
    return text


def row_text(structure, rows, index, layout):
    row = rows[index]
    field, kind = row["field"], row["type"]
    dims = dims_of(row)
    index_of = {}
    for k, r in enumerate(rows):
        index_of.setdefault(r["field"], k)

    def earlier(name):
        k = index_of.get(name)
        if k is None or k >= index:
            raise SchemaError(f"{structure}.{field}: rule row {name} is not an earlier row")
        return k

    rule, rule_field, rule_count, rule_values = "SETUP_WALK_ALWAYS", -1, 0, "0"
    words = row["rule"].split()
    offset = f"offsetof({structure}, {field})"
    if not words:
        pass
    elif words[0] == "blank_led":
        rule, rule_field = "SETUP_WALK_NOT_BLANK_LED", earlier(words[1])
    elif words[0] == "named":
        rule, rule_field = "SETUP_WALK_NAMED", earlier(words[1])
    elif words[0] == "nonzero":
        rule, rule_field, rule_count = "SETUP_WALK_NONZERO", index_of[words[1]], int(words[2])
    elif words[0] == "counted":
        count = layout["counted"].get(structure, {}).get(field)
        if count is None:
            raise SchemaError(f"{structure}.{field}: counted, but no count field in layout.txt")
        rule, rule_field = "SETUP_WALK_COUNTED", earlier(count)
    elif words[0] == "when":
        mask = sum(1 << int(v) for v in words[2:])
        rule, rule_field, rule_values = "SETUP_WALK_WHEN", earlier(words[1]), f"0x{mask:X}u"
    elif words[0] == "union":
        _, selector, value = union_of(layout, structure, field)
        rule, rule_field, rule_values = "SETUP_WALK_WHEN", earlier(selector), f"0x{1 << value:X}u"
    elif words[0] == "alias":
        targets = layout["alias"].get(structure, {}).get(field)
        if not targets:
            raise SchemaError(f"{structure}.{field}: alias without targets in layout.txt")
        rule, rule_count = "SETUP_WALK_ALIAS", len(targets)
        offset = f"offsetof({structure}, {targets[0]})"
        if len(targets) > 1:
            rule_values = f"offsetof({structure}, {targets[1]}) - offsetof({structure}, {targets[0]})"
    else:
        raise SchemaError(f"{structure}.{field}: unknown rule {row['rule']}")

    dim1 = dims[0] if dims else 0
    dim2 = dims[1] if len(dims) > 1 else 0
    flags = {"0": "0", "1": "LIM_FLAG_RESTRICTED", "2": "LIM_FLAG_HIDDEN"}[row["flags"]]
    if kind == "char":
        name = field + ("[idim1]" if dims else "")
        width = int(row["width"])
        return (f'{{"{name}", SETUP_STRING, {offset}, {width}, {dim1}, {dim2}, {width}, 0, 0, 0, '
                f'{c_string(row["default"])}, {flags}, {rule}, {rule_field}, {rule_count}, {rule_values}, nullptr}}')
    if kind in NUMERIC:
        name = field + "".join(f"[idim{k + 1}]" for k in range(len(dims)))
        _, setup_kind, size = NUMERIC[kind]
        return (f'{{"{name}", {setup_kind}, {offset}, {size}, {dim1}, {dim2}, 0, {c_number(row["minimum"])}, '
                f'{c_number(row["maximum"])}, {c_number(row["default"])}, nullptr, {flags}, {rule}, {rule_field}, '
                f'{rule_count}, {rule_values}, nullptr}}')
    return (f'{{"{field}", SETUP_MEMBER, {offset}, sizeof({kind}), {dim1}, {dim2}, 0, 0, 0, 0, nullptr, 0, '
            f'{rule}, {rule_field}, {rule_count}, {rule_values}, "{kind}"}}')


def emit_tables(order, by_name, layout):
    out = [
        "// Generated by lib/setup/schema/generate.py from structures.tsv and layout.txt;",
        "// do not edit.  The rows of every setup structure, in line order.",
        '#include <cstddef>',
        '',
        '#include "setup/setup_schema.h"',
        '#include "setup/setup_structs.h"',
        "",
        "namespace {",
        "",
    ]
    checks = []
    for name in order:
        rows = by_name[name]
        out.append(f"constexpr setup_field {name.upper()}_ROWS[] = {{")
        for k in range(len(rows)):
            out.append(f"    {row_text(name, rows, k, layout)},")
        out.append("};")
        out.append("")
        for alias, targets in layout["alias"].get(name, {}).items():
            for k, target in enumerate(targets[2:], start=2):
                checks.append(f"static_assert(offsetof({name}, {target}) == offsetof({name}, {targets[0]}) + "
                              f"{k} * (offsetof({name}, {targets[1]}) - offsetof({name}, {targets[0]})), "
                              f"\"targets of {name}.{alias} are evenly spaced\");")
    out += checks
    if checks:
        out.append("")
    out.append("constexpr setup_structure STRUCTURES[] = {")
    for name in order:
        out.append(f'    {{"{name}", sizeof({name}), {name.upper()}_ROWS, '
                   f'static_cast<int>(sizeof {name.upper()}_ROWS / sizeof(setup_field))}},')
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const setup_schema_table* setup_builtin_schema() {")
    out.append("    static const setup_schema_table table{STRUCTURES, static_cast<int>(sizeof STRUCTURES / sizeof STRUCTURES[0])};")
    out.append("    return &table;")
    out.append("}")
    out.append("")
    return "\n".join(out)


def check_names(order, by_name):
    for name in order:
        for row in by_name[name]:
            if is_member(row) and row["type"] not in by_name:
                raise SchemaError(f"{name}.{row['field']}: no structure {row['type']}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.dirname(HERE))
    parser.add_argument("--compare", help="directory whose copies must be identical")
    args = parser.parse_args()
    try:
        rows = read_rows(os.path.join(HERE, "structures.tsv"))
        layout = read_layout(os.path.join(HERE, "layout.txt"))
        order, by_name = structures_in_order(rows)
        check_names(order, by_name)
        outputs = {
            "setup_structs.h": emit_structs(order, by_name, layout),
            "schema_tables.cpp": emit_tables(order, by_name, layout),
        }
    except SchemaError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    for name, text in outputs.items():
        with open(os.path.join(args.out, name), "w", encoding="ascii") as f:
            f.write(text)
    if args.compare:
        differ = False
        for name, text in outputs.items():
            with open(os.path.join(args.compare, name), encoding="ascii") as f:
                kept = f.read()
            if kept != text:
                differ = True
                sys.stdout.writelines(difflib.unified_diff(kept.splitlines(True), text.splitlines(True),
                                                           f"kept/{name}", f"generated/{name}"))
        if differ:
            print("generate.py: the checked-in outputs differ from the tables; run lib/setup/schema/generate.py")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
