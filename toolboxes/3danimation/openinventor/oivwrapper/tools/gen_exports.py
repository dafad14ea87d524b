#!/usr/bin/env python3
"""Generates the scene-graph bridge's export wrappers from the export table.

Usage: gen_exports.py [--name NAME] OUTDIR TABLE...

Each table file holds one row per export (see exports/README.md for the
format). For every table file this writes OUTDIR/gen_<stem>.cpp with the
wrapper bodies; for all tables together it writes (NAME is "scenebridge"
unless given)

  OUTDIR/NAME_api.h         prototypes of every export (hand-written bodies
                            include it, so their signatures are checked
                            against the table)
  OUTDIR/NAME.exports       the export list, one export per line: "name@N"
                            for a callee-pops export with N bytes of
                            arguments on 32-bit Windows, "name" for a
                            caller-pops one (format in cmake/ExportList.cmake)
  OUTDIR/NAME_manifest.tsv  one line per export for the generic tests

Files are only rewritten when their contents change, so an unchanged table
does not cause a rebuild.
"""

import os
import re
import shlex
import sys

SCALARS = {
    # code: (parameter type, expression passed on)
    "i32": ("int32_t", "{a}"),
    "u32": ("uint32_t", "{a}"),
    "f32": ("float", "{a}"),
    "f64": ("double", "{a}"),
    "bool": ("int32_t", "{a}"),
    "i16": ("int32_t", "static_cast<short>({a})"),
    "u16": ("int32_t", "static_cast<unsigned short>({a})"),
    "char": ("int32_t", "static_cast<char>({a})"),
    "ign": ("int32_t", None),
    "str": ("const char*", "{a}"),
}

RESULTS = {
    # code: (return type, default value returned by a failed check)
    "void": ("void", None),
    "i32": ("int32_t", "0"),
    "u32": ("uint32_t", "0"),
    "f32": ("float", "0.0f"),
    "f64": ("double", "0.0"),
    "bool": ("int32_t", "0"),
    "i16": ("int32_t", "0"),
    "u16": ("int32_t", "0"),
    "ref": ("void*", "nullptr"),
    "ptr": ("void*", "nullptr"),
    "self": ("void*", "nullptr"),
    "new": ("void*", "nullptr"),
    "handle": ("void*", "nullptr"),
    "str": ("const char*", "nullptr"),
}

KINDS = {"create", "copy", "delete", "call", "static", "expr", "sexpr", "getfield", "setfield",
         "initclass", "classtype", "typeid", "custom"}
INSTANCE_KINDS = {"call", "copy", "expr", "getfield", "setfield", "typeid", "delete"}


class TableError(Exception):
    pass


class Arg:
    def __init__(self, code, index):
        self.code = code
        self.index = index
        self.name = "a%d" % index
        self.checked = code.endswith("!")
        base = code[:-1] if self.checked else code
        self.base = base
        if base in SCALARS:
            self.ctype, pattern = SCALARS[base]
            self.expr = None if pattern is None else pattern.format(a=self.name)
            self.pointer = base == "str"
        elif base.startswith("^"):
            target = base[1:].strip()
            if not target:
                raise TableError("argument code %r names no type" % code)
            self.ctype, self.expr, self.pointer = "void*", "reinterpret_cast<%s>(%s)" % (target, self.name), True
        elif base.startswith("="):
            target = base[1:].strip()
            if not target:
                raise TableError("argument code %r names no type" % code)
            self.ctype, self.expr, self.pointer = "int32_t", "static_cast<%s>(%s)" % (target, self.name), False
        elif base.startswith("&") or base.startswith("*"):
            target = base[1:].strip()
            if not target:
                raise TableError("argument code %r names no type" % code)
            self.ctype = target + "*"
            self.expr = ("*" + self.name) if base.startswith("&") else self.name
            self.pointer = True
        else:
            raise TableError("unknown argument code %r" % code)
        if self.checked and not self.pointer:
            raise TableError("only addresses and texts can be null-checked: %r" % code)

    def stack_bytes(self):
        """Bytes the argument takes on the 32-bit stack: a double 8, all else 4."""
        return 8 if self.base == "f64" else 4

    def param(self):
        unused = "[[maybe_unused]] " if self.expr is None else ""
        return "%s%s %s" % (unused, self.ctype, self.name)


class Row:
    def __init__(self, fields, where, unit, includes):
        if len(fields) < 7:
            raise TableError("%s: a row needs at least 7 columns" % where)
        fields = fields + [""] * (8 - len(fields))
        (self.name, self.pops, self.kind, self.cls, self.member,
         args, self.result, self.checks) = [f.strip() for f in fields[:8]]
        self.where = where
        self.unit = unit
        self.includes = includes
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", self.name):
            raise TableError("%s: bad export name %r" % (where, self.name))
        if self.pops not in ("callee", "caller"):
            raise TableError("%s: pops must be callee or caller" % where)
        if self.kind not in KINDS:
            raise TableError("%s: unknown kind %r" % (where, self.kind))
        self.result_code, _, self.result_type = self.result.partition(":")
        if self.result_code not in RESULTS:
            raise TableError("%s: unknown result %r" % (where, self.result))
        if self.result_code == "new" and not self.result_type and self.kind not in ("create", "copy"):
            raise TableError("%s: result new needs a type (new:T)" % where)
        codes = [c.strip() for c in args.split(",")] if args.strip() not in ("", "-") else []
        self.instance = self.kind in INSTANCE_KINDS
        self.args = []
        try:
            if self.instance:
                self.args.append(Arg("*" + self.cls, 0))
            for i, c in enumerate(codes, start=1):
                self.args.append(Arg(c, i))
        except TableError as e:
            raise TableError("%s: %s" % (where, e)) from None
        if self.kind in ("initclass", "classtype") and any(a.expr is not None for a in self.args):
            raise TableError("%s: %s takes only ignored arguments" % (where, self.kind))
        self.fail_value()  # rejects a malformed failure value early

    # -- code ---------------------------------------------------------------
    def ret_type(self):
        return RESULTS[self.result_code][0]

    def marker(self):
        return "CALLEE_POPS" if self.pops == "callee" else "CALLER_POPS"

    def list_entry(self):
        """The export-list entry: callee-pops exports carry their argument
        bytes, which the 32-bit Windows linker checks against the compiler's
        symbol of the function."""
        if self.pops == "caller":
            return self.name
        return "%s@%d" % (self.name, sum(a.stack_bytes() for a in self.args))

    def prototype(self):
        params = ", ".join(a.param() for a in self.args) or "void"
        return "%s %s %s(%s)" % (self.ret_type(), self.marker(), self.name, params)

    def passed(self):
        """Arguments after the object, in order, without ignored ones."""
        start = 1 if self.instance else 0
        return [a.expr for a in self.args[start:] if a.expr is not None]

    def arg(self, i):
        for a in self.args:
            if a.index == i:
                return a
        raise TableError("%s: $%d names no argument" % (self.where, i))

    def substitute(self, template):
        def repl(m):
            i = int(m.group(1))
            a = self.arg(i)
            if a.expr is None:
                raise TableError("%s: $%d is an ignored argument" % (self.where, i))
            return "self_" if i == 0 else "(%s)" % a.expr
        return re.sub(r"\$(\d+)", repl, template)

    def call_expr(self):
        k, c, m = self.kind, self.cls, self.member
        if k == "create":
            return "%s(%s)" % (c, ", ".join(self.passed()))
        if k == "call":
            return "self_->%s(%s)" % (m, ", ".join(self.passed()))
        if k == "static":
            return "%s::%s(%s)" % (c, m, ", ".join(self.passed()))
        if k in ("expr", "sexpr"):
            return self.substitute(m)
        if k == "getfield":
            return "self_->%s" % m
        if k == "setfield":
            if len(self.passed()) != 1:
                raise TableError("%s: setfield takes one value carrier" % self.where)
            return "self_->%s = %s" % (m, self.passed()[0])
        if k == "classtype":
            return "%s::getClassTypeId()" % c
        if k == "typeid":
            return "self_->getTypeId()"
        raise TableError("%s: no expression for kind %s" % (self.where, k))

    def fail_value(self):
        """What a failed check or null mark returns: the row's `failure` value,
        else the default of its result code."""
        for check in self.check_list():
            words = shlex.split(check)
            if words[0] == "failure":
                if len(words) != 2 or RESULTS[self.result_code][1] is None:
                    raise TableError("%s: failure takes one value, for a result" % self.where)
                return words[1]
        return RESULTS[self.result_code][1]

    def check_list(self):
        return [s for s in self.checks.split(";") if s.strip()]

    def ret_fail(self, value=None):
        v = value if value is not None else self.fail_value()
        return "return;" if v is None else "return %s;" % v

    def check_lines(self):
        lines = []
        for a in self.args:
            if a.checked:
                lines.append("if (%s == nullptr) %s" % (a.name, self.ret_fail()))
        for check in self.check_list():
            words = shlex.split(check)
            op = words[0]
            if op == "failure":
                continue  # read by fail_value
            if op == "require" and len(words) == 2:
                lines.append("if (!(%s)) %s" % (self.substitute(words[1]), self.ret_fail()))
                continue
            if op not in ("range", "oneof") or len(words) < 6:
                raise TableError("%s: bad check %r" % (self.where, check))
            idx = int(words[1].lstrip("$"))
            var = self.arg(idx).name
            if op == "range":
                lo, hi = words[2], words[3]
                if hi == "-":  # no upper bound
                    cond = "%s < %s" % (var, lo)
                else:
                    cond = "%s < %s || %s > %s" % (var, lo, var, hi)
                rest = words[4:]
            else:
                values = [v for v in words[2].split(",") if v]
                cond = " && ".join("%s != %s" % (var, v) for v in values)
                rest = words[3:]
            mode, first, second = rest[0], rest[1], rest[2]
            text = "%s, %s" % (cstr(first), cstr(second))
            if mode == "raise":
                lines.append("if (%s) scenebridge::raiseWrapperException(%s);" % (cond, text))
            elif mode == "message":
                value = rest[3] if len(rest) > 3 else None
                lines.append("if (%s) { WrapperException(%s); %s }"
                             % (cond, text, self.ret_fail(value)))
            else:
                raise TableError("%s: check mode must be raise or message" % self.where)
        return lines

    def body(self):
        lines = self.check_lines()
        k, rc, rt = self.kind, self.result_code, self.result_type
        if self.instance and k != "delete":
            lines.insert(0, "auto* self_ = a0;")
        if k == "delete":
            lines.append("scenebridge::release<%s>(a0);" % self.cls)
            return lines
        if k == "initclass":
            lines.append("if (%s::getClassTypeId() == SoType::badType()) %s::initClass();"
                         % (self.cls, self.cls))
            return lines
        if k == "copy":
            if rc != "new":
                raise TableError("%s: copy returns new" % self.where)
            lines.append("return scenebridge::makeCopy<%s>(*self_);" % self.cls)
            return lines
        expr = self.call_expr()
        if k == "create":
            if rc == "new":
                lines.append("return scenebridge::make<%s>(%s);"
                             % (self.cls, ", ".join(self.passed())))
            elif rc == "handle":
                lines.append("return new %s;" % expr)
            else:
                raise TableError("%s: create returns new or handle" % self.where)
            return lines
        if k in ("classtype", "typeid") and rc == "new":
            rt = rt or "SoType"
        if rc == "void":
            lines.append("%s;" % expr)
        elif rc in ("i32", "u32", "f32", "f64", "bool"):
            lines.append("return static_cast<%s>(%s);" % (self.ret_type(), expr))
        elif rc == "i16":
            lines.append("return static_cast<int32_t>(static_cast<int16_t>(%s));" % expr)
        elif rc == "u16":
            lines.append("return static_cast<int32_t>(static_cast<uint16_t>(%s));" % expr)
        elif rc == "ref":
            lines.append("return scenebridge::address(%s);" % expr)
        elif rc == "ptr":
            lines.append("return scenebridge::pointer(%s);" % expr)
        elif rc == "str":
            lines.append("return %s;" % expr)
        elif rc == "self":
            lines.append("%s;" % expr)
            lines.append("return self_;")
        elif rc == "new":
            lines.append("return scenebridge::give(new %s(%s));" % (rt, expr))
        else:
            raise TableError("%s: result %s does not fit kind %s" % (self.where, rc, k))
        return lines

    def guarded_body(self):
        """The body in the platform's armour (platform/host_call.h): the
        thread's runtime state claimed first; anything thrown but a raised
        WrapperException, which goes on to the host, answered with the failure
        result."""
        fail = self.fail_value()
        lines = ["return platform::hostCall<WrapperException>(",
                 "    [&]() -> %s {" % self.ret_type()]
        lines += ["      " + line for line in self.body()]
        lines.append("    }%s);" % ("" if fail is None else ", " + fail))
        return lines

    def signature(self):
        """Host-side shape for the generic tests: p address, i int, f float, d double."""
        def code(a):
            if a.pointer:
                return "p"
            return {"f32": "f", "f64": "d"}.get(a.base, "i")
        ret = {"void": "v", "f32": "f", "f64": "d", "i32": "i", "u32": "i", "bool": "i",
               "i16": "i", "u16": "i"}.get(self.result_code, "p")
        return ret + "(" + "".join(code(a) for a in self.args) + ")"


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_table(path):
    unit = os.path.splitext(os.path.basename(path))[0]
    includes = []
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, start=1):
            where = "%s:%d" % (os.path.basename(path), n)
            text = line.rstrip("\n")
            stripped = text.strip()
            if not stripped or stripped.startswith("#"):
                continue
            if stripped.startswith("@include"):
                includes.append(stripped.split(None, 1)[1])
                continue
            rows.append(Row(text.split("|", 7), where, unit, list(includes)))
    return unit, includes, rows


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


HEADER = "// Generated from the export table by gen_exports.py; do not edit.\n"


def main(argv):
    args = argv[1:]
    name = "scenebridge"
    if len(args) >= 2 and args[0] == "--name":
        name, args = args[1], args[2:]
    if not args:
        raise TableError("usage: gen_exports.py [--name NAME] OUTDIR TABLE...")
    outdir, tables = args[0], args[1:]
    units = []
    seen = {}
    for t in tables:
        unit, includes, rows = read_table(t)
        for r in rows:
            if r.name in seen:
                raise TableError("%s: %s already defined at %s" % (r.where, r.name, seen[r.name]))
            seen[r.name] = r.where
        units.append((unit, includes, rows))
    all_rows = [r for _, _, rs in units for r in rs]

    api = [HEADER, "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n#include <cstdio>\n\n#include <platform/export.h>\n\n",
           "// Every export of the bridge. Class arguments are declared with their\n",
           "// library types; the host passes them as plain addresses.\n"]
    classes = sorted({a.ctype[:-1] for r in all_rows for a in r.args
                      if a.ctype.endswith("*") and re.fullmatch(r"S[bo][A-Za-z0-9_]+", a.ctype[:-1])})
    api += ["class %s;\n" % c for c in classes]
    api.append('\nextern "C" {\n')
    api += ["SIM_EXPORT %s;\n" % r.prototype() for r in all_rows]
    api.append("}\n")
    write_if_changed(os.path.join(outdir, name + "_api.h"), "".join(api))

    for unit, includes, rows in units:
        src = [HEADER]
        src += ["#include %s\n" % inc for inc in includes]
        src.append('\n#include "%s_api.h"\n#include "wrapper_support.h"\n\n' % name)
        src.append("using scenebridge::WrapperException;\n\n")
        for r in rows:
            if r.kind == "custom":
                continue
            src.append("SIM_EXPORT %s {\n" % r.prototype())
            src += ["  %s\n" % line for line in r.guarded_body()]
            src.append("}\n\n")
        write_if_changed(os.path.join(outdir, "gen_%s.cpp" % unit), "".join(src))

    write_if_changed(os.path.join(outdir, name + ".exports"),
                     "# Generated from the export table; one export per line.\n"
                     + "".join(r.list_entry() + "\n" for r in all_rows))
    manifest = ["# name\tpops\tkind\tclass\tmember\targs\tresult\tsignature\n"]
    for r in all_rows:
        args = ",".join(a.code for a in (r.args[1:] if r.instance else r.args)) or "-"
        manifest.append("\t".join([r.name, r.pops, r.kind, r.cls, r.member or "-", args,
                                   r.result, r.signature()]) + "\n")
    write_if_changed(os.path.join(outdir, name + "_manifest.tsv"), "".join(manifest))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except TableError as e:
        sys.stderr.write("gen_exports.py: %s\n" % e)
        sys.exit(1)
