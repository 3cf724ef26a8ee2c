#!/usr/bin/env python3
"""Independent reading of a .kicad_sch file for the conversion tests: prints one line per text that
a viewer must show ("V <text>") or must not show ("H <text>"): placed symbols' Reference and Value
properties, global labels and labels. Written apart from the program's own parser on purpose."""
import re
import sys

TOKEN = re.compile(rb'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()"]+', re.S)


def unquote(tok):
    body = tok[1:-1]
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c == 0x5C and i + 1 < len(body):
            n = body[i + 1]
            out.append({ord('n'): 10, ord('r'): 13, ord('t'): 9}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def tree(data):
    """Lists as [name, items...]; atoms as bytes, quoted strings as ('s', bytes)."""
    stack = [[]]
    for m in TOKEN.finditer(data):
        t = m.group(0)
        if t == b'(':
            stack.append([])
        elif t == b')':
            if len(stack) == 1:
                break
            done = stack.pop()
            stack[-1].append(done)
            if len(stack) == 1:
                break
        elif t.startswith(b'"'):
            stack[-1].append(('s', unquote(t)))
        else:
            stack[-1].append(t)
    return stack[0][0]


def word(x):
    return x[1] if isinstance(x, tuple) else x if isinstance(x, bytes) else None


def lists(node, name):
    return [c for c in node[1:] if isinstance(c, list) and c and c[0] == name]


def hides(node):
    for c in node[1:]:
        if word(c) == b'hide':
            return True
        if isinstance(c, list) and c and c[0] == b'hide':
            if len(c) == 1 or word(c[1]) == b'yes':
                return True
    return False


def hidden(prop):
    return hides(prop) or any(hides(e) for e in lists(prop, b'effects'))


def main():
    root = tree(open(sys.argv[1], 'rb').read())
    out = sys.stdout.buffer
    for sym in lists(root, b'symbol'):
        if not lists(sym, b'lib_id'):
            continue
        for prop in lists(sym, b'property'):
            if len(prop) < 3:
                continue
            key, text = word(prop[1]), word(prop[2])
            if key in (b'Reference', b'Value') and text:
                out.write((b'H ' if hidden(prop) else b'V ') + text.replace(b'\n', b' ') + b'\n')
    for kind in (b'global_label', b'label'):
        for label in lists(root, kind):
            if len(label) > 1 and word(label[1]):
                out.write(b'V ' + word(label[1]).replace(b'\n', b' ') + b'\n')


main()
