#!/usr/bin/env python3
"""Prints an ImageMagick draw string (MVG) of a street scene, the same for the same seed:
house fronts with windows, trees, wires and signs.  Usage: scene.py SEED WIDTH HEIGHT"""
import random
import sys

seed, width, height = (int(a) for a in sys.argv[1:4])
rnd = random.Random(seed)
# Scale from the 4000 x 3000 picture the proportions were chosen for.
k = min(width / 4000, height / 3000)


def colour(alpha=None):
    r, g, b = (rnd.randint(0, 255) for _ in range(3))
    return "rgb(%d,%d,%d)" % (r, g, b) if alpha is None else "rgba(%d,%d,%d,%.2f)" % (r, g, b, alpha)


def n(v):
    return max(1, int(v * k))


draw = []
for _ in range(rnd.randint(8, 14)):  # house fronts, standing on the lower edge
    w, h = n(rnd.randint(150, 700)), n(rnd.randint(400, 1800))
    x = rnd.randint(0, max(0, width - w))
    y = height - h - n(rnd.randint(0, 600))
    draw.append("fill %s stroke %s stroke-width %d rectangle %d,%d %d,%d"
                % (colour(0.85), colour(), n(rnd.randint(1, 6)), x, y, x + w, y + h))
    pane = colour(0.9)
    for wy in range(y + n(30), y + h - n(40), n(rnd.randint(45, 90))):
        for wx in range(x + n(20), x + w - n(30), n(rnd.randint(40, 80))):
            if rnd.random() < 0.7:
                draw.append("fill %s stroke none rectangle %d,%d %d,%d"
                            % (pane, wx, wy, wx + n(rnd.randint(12, 30)), wy + n(rnd.randint(15, 35))))
for _ in range(rnd.randint(20, 40)):  # tree tops
    draw.append("fill %s stroke %s stroke-width %d ellipse %d,%d %d,%d 0,360"
                % (colour(rnd.uniform(0.3, 0.9)), colour(0.8), rnd.randint(0, 4), rnd.randint(0, width),
                   rnd.randint(0, height), n(rnd.randint(20, 300)), n(rnd.randint(20, 300))))
for _ in range(rnd.randint(15, 30)):  # wires and branches
    x, y = rnd.randint(0, width), rnd.randint(0, height)
    points = []
    for _ in range(rnd.randint(4, 12)):
        x += n(rnd.randint(-250, 250))
        y += n(rnd.randint(-250, 250))
        points.append("%d,%d" % (x, y))
    draw.append("fill none stroke %s stroke-width %d polyline %s"
                % (colour(), n(rnd.randint(2, 14)), " ".join(points)))
signs = ["BAKERY", "hotel", "No. 17", "tram stop", "OPEN", "garage", "1964", "post office", "EXIT",
         "river walk", "pharmacy", "24h", "old town", "market hall"]
for _ in range(rnd.randint(10, 20)):  # signs
    draw.append("fill %s stroke none font-size %d text %d,%d '%s'"
                % (colour(), n(rnd.randint(40, 220)), rnd.randint(0, width), rnd.randint(0, height),
                   rnd.choice(signs)))
print(" ".join(draw))
