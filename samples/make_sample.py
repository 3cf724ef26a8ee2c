#!/usr/bin/env python3
"""Writes sample.pdf: one small schematic-like page (a resistor, a capacitor, ground, labels) in
plain PDF operators with the standard Helvetica font, so the project ships a document of its own."""
import sys

W, H = 612, 396

def content():
    ops = ["1 w 0 0 0 RG"]
    # Wires, a resistor zig-zag between them, a capacitor and a ground symbol.
    ops += ["60 250 m 180 250 l S",
            "180 250 m 190 262 l 205 238 l 220 262 l 235 238 l 250 262 l 260 250 l S",
            "260 250 m 400 250 l S",
            "400 250 m 400 190 l S",
            "375 190 m 425 190 l S 375 178 m 425 178 l S",
            "400 178 m 400 110 l S",
            "370 110 m 430 110 l S 380 100 m 420 100 l S 390 90 m 410 90 l S",
            "60 250 m 60 110 l 370 110 l S",
            "0.2 0.2 0.8 RG 2 w 30 30 m 582 30 l 582 366 l 30 366 l h S"]
    texts = [(205, 275, 14, "R1"), (205, 215, 12, "10k"), (435, 180, 14, "C1"),
             (435, 160, 12, "100n"), (385, 70, 12, "GND"), (40, 340, 16, "quillon sample")]
    for x, y, size, s in texts:
        ops.append(f"BT /F1 {size} Tf {x} {y} Td ({s}) Tj ET")
    return "\n".join(ops).encode("latin-1")

def write(path):
    body = content()
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {W} {H}] /Resources << /Font << /F1 5 0 R >> >> "
            f"/Contents 4 0 R >>".encode(),
            b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)

if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else "sample.pdf")
