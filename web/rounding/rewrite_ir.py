#!/usr/bin/env python3
"""Rewrites one module of LLVM IR text (clang 14) so that its floating-point operations follow
the emulated rounding mode of web/rounding/rounding.c: fadd, fsub, fmul, fdiv on float and
double (and on vectors of them, lane by lane), sitofp/uitofp to float (and from 64-bit integers
to double), fptrunc to float, llvm.sqrt, llvm.fmuladd (a product and a sum, as WebAssembly has
no fused form), llvm.rint/nearbyint/lrint/llrint and the libm calls of the same names become
calls of the zyn_fp_* functions; fesetround/fegetround become zyn_fesetround/zyn_fegetround.
Operations whose result is exact in every mode (fneg, fpext, frem, comparisons, fptosi, the
integer conversions to double from 32 bits) stay as they are. An operation of a kind it does
not know that depends on the rounding mode (llvm.fma, the constrained intrinsics) stops it with
an error rather than leave a result the native build would round differently.

  rewrite_ir.py IN.ll OUT.ll
"""
import re
import sys

FP = {"float": "f32", "double": "f64"}
INT = {"i1": 1, "i8": 8, "i16": 16, "i32": 32, "i64": 64}

declared = {}  # helper name -> declaration
counter = [0]


def fresh():
    counter[0] += 1
    return "%%zfp%d" % counter[0]


def helper(name, ret, params):
    declared[name] = "declare %s @%s(%s)" % (ret, name, ", ".join(params))
    return name


def split_top(s, sep=","):
    """Splits s at the separators outside brackets."""
    out, depth, cur, i = [], 0, [], 0
    while i < len(s):
        c = s[i]
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
        if depth == 0 and s.startswith(sep, i):
            out.append("".join(cur).strip())
            cur = []
            i += len(sep)
            continue
        cur.append(c)
        i += 1
    out.append("".join(cur).strip())
    return out


def split_type(s):
    """'<4 x float> %a' -> ('<4 x float>', '%a'); 'float %a' -> ('float', '%a')."""
    s = s.strip()
    if s.startswith("<"):
        end = s.index(">") + 1
        return s[:end], s[end:].strip()
    t, _, v = s.partition(" ")
    return t, v.strip()


def vector(t):
    m = re.fullmatch(r"<(\d+) x (\w+)>", t)
    return (int(m.group(1)), m.group(2)) if m else (None, t)


def lanes(indent, result, rtype, operands, scalar_call):
    """The lines computing result = scalar_call(lane...) for every lane of vector operands
    [(type, value)], or the single call for scalars."""
    n, elem = vector(rtype)
    if n is None:
        return ["%s%s = %s" % (indent, result, scalar_call([v for _, v in operands]))]
    lines, acc = [], "undef"
    for k in range(n):
        vals = []
        for t, v in operands:
            x = fresh()
            lines.append("%s%s = extractelement %s %s, i32 %d" % (indent, x, t, v, k))
            vals.append(x)
        r = fresh()
        lines.append("%s%s = %s" % (indent, r, scalar_call(vals)))
        dst = result if k == n - 1 else fresh()
        lines.append("%s%s = insertelement %s %s, %s %s, i32 %d" % (indent, dst, rtype, acc, elem, r, k))
        acc = dst
    return lines


def binary_call(op, elem):
    suffix = FP[elem]
    name = helper("zyn_fp_%s_%s" % (op, suffix), elem, [elem, elem])
    return lambda v: "call %s @%s(%s %s, %s %s)" % (elem, name, elem, v[0], elem, v[1])


def unary_call(name, ret, arg):
    helper(name, ret, [arg])
    return lambda v: "call %s @%s(%s %s)" % (ret, name, arg, v[0])


BINOP = re.compile(r"^(\s*)(%[-\w.$]+) = (fadd|fsub|fmul|fdiv)((?: (?:nnan|ninf|nsz|arcp|contract|afn|reassoc|fast))*) (.*)$")
CAST = re.compile(r"^(\s*)(%[-\w.$]+) = (sitofp|uitofp|fptrunc) (.*)$")
CALL = re.compile(r"^(\s*)(%[-\w.$]+) = (?:tail |musttail |notail )?call ((?:\w+ )*?)(\S+|<\d+ x \w+>) @([\w.]+)\((.*)\)(.*)$")
LIBM = {"sqrtf": "sqrt", "sqrt": "sqrt", "rintf": "rint", "rint": "rint", "nearbyintf": "rint",
        "nearbyint": "rint", "lrintf": "lrint", "lrint": "lrint", "llrintf": "lrint", "llrint": "lrint"}
UNSUPPORTED = re.compile(r"@(llvm\.fma\.|llvm\.experimental\.constrained\.|fmaf?\(|llvm\.wasm\.demote)")


def rewrite_binop(m):
    indent, result, op, _, rest = m.groups()
    t, tail = split_type(rest)
    _, elem = vector(t)
    if elem not in FP:
        return None
    ops = split_top(tail)
    return lanes(indent, result, t, [(t, ops[0]), (t, ops[1])], binary_call(op[1:], elem))


def rewrite_cast(m):
    indent, result, op, rest = m.groups()
    src, dst = split_top(rest, " to ")
    dst = split_top(dst)[0]  # without metadata
    stype, value = split_type(src)
    n, selem = vector(stype)
    _, delem = vector(dst)
    if op == "fptrunc":
        if delem != "float" or selem != "double":
            return None
        call = unary_call("zyn_fp_trunc_f64_f32", "float", "double")
        return lanes(indent, result, dst, [(stype, value)], call)
    if delem not in FP or selem not in INT:
        return None
    bits = INT[selem]
    if delem == "double" and bits <= 32:
        return None  # exact
    signed = op == "sitofp"
    wide = "i64" if bits == 64 else "i32"
    name = "zyn_fp_%s_%s_%s" % (op, FP[delem], wide)
    helper(name, delem, [wide])
    lines = []
    if bits not in (32, 64):
        # exact widening first; the helper rounds from 32 bits
        wtype = "<%d x i32>" % n if n else "i32"
        w = fresh()
        lines.append("%s%s = %s %s %s to %s" % (indent, w, "sext" if signed else "zext", stype, value, wtype))
        stype, value = wtype, w
    call = lambda v: "call %s @%s(%s %s)" % (delem, name, wide, v[0])
    return lines + lanes(indent, result, dst, [(stype, value)], call)


def rewrite_call(m):
    indent, result, _, rtype, callee, args, _ = m.groups()
    kind = None
    if callee.startswith("llvm."):
        base = callee.split(".")[1]
        if base in ("sqrt", "fmuladd", "rint", "nearbyint", "lrint", "llrint"):
            kind = "rint" if base == "nearbyint" else "lrint" if base == "llrint" else base
    elif callee in LIBM:
        kind = LIBM[callee]
    if kind is None:
        return None
    argv = [split_type(a) for a in split_top(args)]
    argv = [(t, re.sub(r"^((?:noundef|nonnull|signext|zeroext) )+", "", v)) for t, v in argv]
    _, relem = vector(rtype)
    _, aelem = vector(argv[0][0])
    if kind == "fmuladd":
        t = fresh()
        first = lanes(indent, t, rtype, argv[:2], binary_call("mul", relem))
        return first + lanes(indent, result, rtype, [(rtype, t), argv[2]], binary_call("add", relem))
    if kind == "sqrt":
        call = unary_call("zyn_fp_sqrt_%s" % FP[relem], relem, relem)
    elif kind == "rint":
        call = unary_call("zyn_fp_rint_%s" % FP[relem], relem, relem)
    else:
        call = unary_call("zyn_fp_lrint_%s_%s" % (relem, FP[aelem]), relem, aelem)
    return lanes(indent, result, rtype, argv[:1], call)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = []
    with open(src) as f:
        text = f.read()
    text = re.sub(r"@fesetround\b", "@zyn_fesetround", text)
    text = re.sub(r"@fegetround\b", "@zyn_fegetround", text)
    for line in text.split("\n"):
        if line.startswith("declare "):
            out.append(line)
            continue
        new = None
        m = BINOP.match(line)
        if m:
            new = rewrite_binop(m)
        else:
            m = CAST.match(line)
            if m:
                new = rewrite_cast(m)
            else:
                m = CALL.match(line)
                if m:
                    new = rewrite_call(m)
        if new is None:
            if UNSUPPORTED.search(line) and not line.startswith("declare"):
                sys.exit("rewrite_ir.py: %s: an operation whose rounding is not emulated: %s" % (src, line.strip()))
            out.append(line)
        else:
            out.extend(new)
    out.append("")
    out.extend(sorted(declared.values()))
    out.append("")
    with open(dst, "w") as f:
        f.write("\n".join(out))


main()
